'use strict';
// An outage nobody can miss, and a slow answer that is none: the notice
// across the top of the page, the title and the spoken reminder while the
// server is away, all gone and "back" said once it answers again; a view
// held up past 15 s waited for, not taken for a lost contact. Real program,
// real Apache; the server keeps no request waiting (waitingviews 0), so the
// page looks at its interval with plain requests, the kind that used to be
// cut off.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {useSiteAndBrowser, said, startIn} = require('./fixture');
const {newUserContext, traceOf, only, spokenTexts, waitForTrace, accessibilityViolations} =
    require('./browser');

const kWait1 = 5;  // the page's interval while nothing is new (browserwait1)
const kWait2 = 6;
// The reminder's interval as the page keeps it (minutes): every 3 s, so
// that a test sees several.
const kReminderMinutes = 0.05;
const kLost = 'Contact with the notification server is lost.';
const kBack = 'Contact with the notification server is back.';
const kStill = /^Contact with the notification server is still lost, for \d+ seconds\.$/;
// The store is held this long: a look starts within browserwait1 of the
// hold, so it waits 18 s or more, past the 15 s after which a look was once
// given up, and less than the view's own deadline (25 s).
const kHeldMs = 23000;

let site;
let browser;

useSiteAndBrowser({users: ['alice:a', 'bob:b'], browserwait1: kWait1, browserwait2: kWait2,
  registry: {waitingviews: 0}}, {ready: (f) => ({site, browser} = f)});

// Keeps the reminder's interval among the page's settings before the page reads them.
function remindEvery(minutes) {
  const key = 'heraldix.settings';
  const settings = JSON.parse(localStorage.getItem(key) || '{}');
  settings.outageReminderMinutes = minutes;
  localStorage.setItem(key, JSON.stringify(settings));
}

test('the server away: a notice across the top says for how long, the title says so and a ' +
    'reminder is spoken at the chosen interval; back: the notice goes and "back" is said once',
{timeout: 90000}, async () => {
  const context = await newUserContext(browser, 'alice:a');
  await context.addInitScript(remindEvery, kReminderMinutes);
  const page = await startIn(context, site.url);
  await waitForTrace(page, 'spoken', 1, 15000);  // the greeting
  assert.equal(await page.evaluate(() => document.getElementById('hdx-outage-reminder').value),
      String(kReminderMinutes));
  assert.equal(await page.isVisible('#hdx-outage'), false);

  await site.stop();
  const stoppedAt = Date.now();
  await page.waitForSelector('#hdx-outage', {timeout: (kWait1 + 5) * 1000});
  const noticeMs = Date.now() - stoppedAt;
  assert.match(await page.textContent('#hdx-outage'), new RegExp('^Contact with the ' +
      'notification server is lost, for less than a minute \\(since \\d\\d:\\d\\d:\\d\\d\\)\\. ' +
      'New notifications cannot come in until it is back\\.$'));
  assert.equal(await page.title(), 'Contact lost Heraldix');
  // Across the whole page at its top, an alert for screen readers.
  const box = await page.evaluate(() => {
    const r = document.getElementById('hdx-outage').getBoundingClientRect();
    return {top: r.top, left: r.left, width: r.width, page: document.documentElement.clientWidth,
      role: document.getElementById('hdx-outage').getAttribute('role')};
  });
  assert.deepEqual(box, {top: 0, left: 0, width: box.page, page: box.page, role: 'alert'});
  assert.deepEqual(await accessibilityViolations(page), []);
  // The greeting, "lost", then two reminders 3 s apart.
  await waitForTrace(page, 'spoken', 4, 30000);
  const during = (await spokenTexts(page)).slice(1);
  assert.equal(during[0], kLost);
  for (const text of during.slice(1)) assert.match(text, kStill);

  await site.start();
  await page.waitForSelector('#hdx-outage', {state: 'hidden', timeout: (kWait1 + 8) * 1000});
  await page.waitForFunction((back) => (window.__hdxTrace || []).some((s) =>
    JSON.parse(s).text === back), kBack, {timeout: 10000});
  assert.equal(await page.title(), 'Heraldix');
  // No reminder after "back", which is said once.
  await page.waitForTimeout(kReminderMinutes * 60000 + 2000);
  const spoken = (await spokenTexts(page)).slice(1);
  assert.deepEqual(spoken.slice(-1), [kBack]);
  assert.equal(spoken.filter((t) => t === kBack).length, 1);
  assert.ok(spoken.slice(1, -1).every((t) => kStill.test(t)), JSON.stringify(spoken));
  const reminders = only(await traceOf(page), 'speak').filter((e) => kStill.test(e.text));
  console.log(`# notice shown ${noticeMs} ms after Apache stopped; ${reminders.length} ` +
      `reminders, ${reminders.slice(1).map((e, i) => e.t - reminders[i].t).join(', ')} ms ` +
      `apart (chosen: ${kReminderMinutes * 60000})`);
  assert.deepEqual(page.problems, []);
  await context.close();
});

test('a view held up for more than 15 s is waited for: no lost contact shown or said, and ' +
    'the page goes on reading', {timeout: 150000}, async () => {
  await site.markAllRead('bob:b');
  const context = await newUserContext(browser, 'bob:b');
  const page = await startIn(context, site.url);
  await waitForTrace(page, 'spoken', 1, 15000);  // the greeting
  const store = await site.holdStore();
  const heldAt = Date.now();
  await new Promise((resolve) => setTimeout(resolve, kHeldMs));
  await store.release();
  const heldFor = Date.now() - heldAt;
  // The fault landed: a request of the page ran for more than 15 s.
  await page.waitForFunction(() => performance.getEntriesByType('resource').some((e) =>
    e.name.includes('cgi-bin/heraldix') && e.duration > 15000), null, {timeout: 10000})
      .catch(() => assert.fail(`no request of the page took over 15 s while the store was ` +
          `held for ${heldFor} ms`));
  const longest = await page.evaluate(() => Math.max(...performance.getEntriesByType('resource')
      .filter((e) => e.name.includes('cgi-bin/heraldix')).map((e) => e.duration)));
  console.log(`# store held ${heldFor} ms; the page's longest request took ${Math.round(longest)} ms`);
  const later = site.addText('Read after a slow answer');
  // Going on reading is the claim here, not how soon: a busy machine gets time.
  await waitForTrace(page, 'spoken', 2, (kWait1 + 40) * 1000);
  assert.deepEqual((await spokenTexts(page)).slice(1), [said(later)]);
  assert.deepEqual(only(await traceOf(page), 'status').filter((e) => /lost/i.test(e.text)), []);
  assert.equal(await page.isVisible('#hdx-outage'), false);
  assert.doesNotMatch(await page.title(), /lost/i);
  assert.deepEqual(page.problems, []);
  await context.close();
});
