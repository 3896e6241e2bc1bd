'use strict';
// A wall screen that comes back by itself: a page started once in a browser
// is reloaded. An ordinary browser wants a click before a page makes sound:
// the reloaded page says in its title and with a large prompt that the
// announcements are off, and says nothing until the click. A browser set up
// for kiosk use (Chromium's --autoplay-policy=no-user-gesture-required,
// Firefox's media.autoplay.default 0) lets it speak: the reloaded page starts
// by itself and reads a new event without a click, unless the user stopped
// it; muted, it comes back muted.
// The stand-in voice ('gated') asks the browser's own speechSynthesis before
// each page's first utterance and refuses where the browser would.

const {test, after, afterEach} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {useSiteAndBrowser, said, startIn, quietFor} = require('./fixture');
const {launch, newUserContext, traceOf, only, spokenTexts, waitForTrace,
  accessibilityViolations, kEngine} = require('./browser');

const kWait1 = 5;
const kGreeting = (user) => `Hello ${user} in domain CORP!`;

let site;
let browser;
let kioskBrowser = null;

useSiteAndBrowser({users: ['desk:d', 'wall:w'], browserwait1: kWait1, browserwait2: 6},
    {ready: (f) => ({site, browser} = f)});
after(() => kioskBrowser && kioskBrowser.close());

const opened = [];
afterEach(() => Promise.all(opened.splice(0).map((c) => c.close().catch(() => {}))));

// A page of `user` in `browserOf`, started by a click, that has greeted.
async function startedPage(browserOf, user) {
  await site.markAllRead(user);
  const context = await newUserContext(browserOf, user, {voice: 'gated'});
  opened.push(context);
  const page = await startIn(context, site.url);
  await waitForTrace(page, 'spoken', 1, 15000);
  return page;
}

// What the page shows of its start: the title, the start button's form and text.
const startShown = (page) => page.evaluate(() => {
  const button = document.getElementById('hdx-start');
  const box = button.getBoundingClientRect();
  return {title: document.title, hidden: button.hidden,
    prompt: button.classList.contains('hdx-prompt'),
    text: button.innerText.replace(/\s+/g, ' ').trim(), widthShare: box.width / innerWidth,
    fontPx: parseFloat(getComputedStyle(button).fontSize)};
});

test('reloaded in an ordinary browser, the page says that announcements are off until a click, ' +
    'and says nothing before it', {timeout: 60000}, async () => {
  const page = await startedPage(browser, 'desk:d');
  const plain = await startShown(page);
  await page.reload();
  await page.waitForFunction(() => /^Announcements off\b/.test(document.title), null,
      {timeout: 10000});
  const shown = await startShown(page);
  assert.equal(shown.hidden, false);
  assert.equal(shown.prompt, true);
  assert.equal(shown.text, 'Start announcements Announcements are off until a click.');
  assert.ok(shown.widthShare > 0.6, `the prompt spans the page: ${JSON.stringify(shown)}`);
  assert.ok(shown.fontPx >= 1.5 * plain.fontPx, `the prompt is large: ${JSON.stringify(shown)}`);
  const artifacts = path.join(__dirname, 'artifacts');
  fs.mkdirSync(artifacts, {recursive: true});
  await page.screenshot({path: path.join(artifacts, `reload-prompt-${kEngine}.png`)});
  assert.deepEqual(await accessibilityViolations(page), []);

  const event = site.addText('Disk D: on DB02 is 91% full');
  await page.waitForFunction(() => document.title === 'Announcements off (1) Heraldix', null,
      {timeout: (kWait1 + 5) * 1000});
  await quietFor(page, (kWait1 + 1) * 1000);
  const before = await traceOf(page);
  assert.deepEqual(only(before, 'speak'), [], 'nothing is said before the click');
  assert.deepEqual(only(before, 'refused'), [], 'nor tried');

  await page.click('#hdx-start');
  await page.waitForFunction((text) => (window.__hdxTrace || []).some((s) => {
    const e = JSON.parse(s);
    return e.what === 'spoken' && e.text === text;
  }), said(event), {timeout: 20000});
  assert.doesNotMatch(await page.title(), /Announcements off/);
  // The only tab of its browser never says that another one reads aloud.
  assert.deepEqual(only(await traceOf(page), 'status').filter((e) => /Another tab/.test(e.text)),
      []);
  assert.deepEqual(page.problems, []);
});

test('reloaded in a browser set up for kiosk use, the page starts by itself and reads a new ' +
    'event without a click; after "Stop now" it waits for one; muted, it comes back muted',
{timeout: 120000}, async () => {
  kioskBrowser = await launch({kiosk: true});
  const page = await startedPage(kioskBrowser, 'wall:w');
  await page.reload();
  await page.waitForFunction(() => document.getElementById('hdx-start').hidden, null,
      {timeout: 10000});
  const event = site.addText('Printer PRN02 is out of paper');
  await page.waitForFunction((text) => (window.__hdxTrace || []).some((s) => {
    const e = JSON.parse(s);
    return e.what === 'spoken' && e.text === text;
  }), said(event), {timeout: 20000}).catch(async (error) => {
    throw new Error(`${error.message}; the page's trace: ${JSON.stringify(await traceOf(page))}`);
  });
  const trace = await traceOf(page);
  assert.deepEqual(only(trace, 'refused'), [], 'the browser let the page speak');
  assert.deepEqual(only(trace, 'speak').map((e) => e.text), [kGreeting('wall'), said(event)]);
  assert.doesNotMatch(await page.title(), /Announcements off/);

  // "Stop now" is the user's word for quiet: the next reload waits for a click.
  await page.keyboard.press('Escape');
  await page.reload();
  await page.waitForFunction(() => /^Announcements off\b/.test(document.title), null,
      {timeout: 10000});
  const later = site.addText('Backup of FS01 finished');
  await page.waitForFunction(() => document.title === 'Announcements off (1) Heraldix', null,
      {timeout: (kWait1 + 5) * 1000});
  assert.deepEqual(await spokenTexts(page), []);
  await page.click('#hdx-start');
  await page.waitForFunction((text) => (window.__hdxTrace || []).some((s) =>
    JSON.parse(s).text === text && JSON.parse(s).what === 'spoken'), said(later), {timeout: 20000});

  // Muted, it starts by itself after a reload and stays muted: nothing is said.
  await page.click('#hdx-mute');
  await page.reload();
  await page.waitForFunction(() => document.getElementById('hdx-start').hidden, null,
      {timeout: 10000});
  assert.equal(await page.getAttribute('#hdx-mute', 'aria-pressed'), 'true');
  site.addText('Said to nobody');
  await page.waitForFunction(() => document.title === '(1) Heraldix', null,
      {timeout: (kWait1 + 5) * 1000});
  await quietFor(page, (kWait1 + 1) * 1000);
  assert.deepEqual(await spokenTexts(page), []);
  assert.deepEqual(page.problems, []);
});
