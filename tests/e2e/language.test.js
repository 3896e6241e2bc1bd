'use strict';
// The herald's own words follow the language of the chosen voice: a German
// voice greets and tells the time in German and reads the notification's
// text as stored. The page's controls stay English.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {useSiteAndBrowser} = require('./fixture');
const {newUserContext, openTab, spokenTexts, waitForTrace} = require('./browser');

let site;
let browser;

useSiteAndBrowser({users: ['demo:demo'], browserwait1: 5, browserwait2: 6},
    {ready: (f) => ({site, browser} = f)});

// "um 6:54 Uhr" for a list time of today (the browser shares the site's zone).
function gesagtUm(listTime) {
  const m = /^\d{4}\/\d{2}\/\d{2} (\d{2}):(\d{2})/.exec(listTime);
  return `um ${Number(m[1])}:${m[2]} Uhr`;
}

test('a German voice: greeting and time in German, the text as stored', {timeout: 120000},
    async () => {
      const message = site.addText('Printer PRN02 is out of paper');
      const context = await newUserContext(browser, 'demo:demo', {lang: 'de-DE'});
      const page = await openTab(context, site.url + '/');
      await page.click('#hdx-start');
      await waitForTrace(page, 'spoken', 2, 20000);
      assert.deepEqual(await spokenTexts(page), ['Hallo demo in der Domäne CORP!',
        `${gesagtUm(message.time)}. ${message.text}`]);
      assert.equal(await page.textContent('#hdx-stop'), 'Stop now');
      assert.deepEqual(page.problems, []);
      await context.close();
    });
