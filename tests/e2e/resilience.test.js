'use strict';
// The start page left on all day: a server that goes away and comes back,
// tabs that close or reload halfway through, two tabs of one browser, and
// the mute button. Real program, real Apache, headless Chromium with the
// stand-in voice of browser_trace.js.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {useSiteAndBrowser, said, saidInTurn, startIn, quietFor, countAttemptsWhileDown} =
    require('./fixture');
const {newUserContext, openTab, traceOf, only, spokenTexts, waitForTrace, rowsShown, kEngine} =
    require('./browser');

const kWait1 = 5;  // the page's interval while nothing is new (browserwait1; 5 s at least)
const kWait2 = 6;  // after a view with news (browserwait2)
// Long enough to act halfway through a backlog, also on a busy machine.
const kSlowSpeechMs = 3000;

let site;
let browser;

useSiteAndBrowser({users: ['alice:a', 'bob:b', 'carol:c', 'dave:d', 'erin:e'], browserwait1: kWait1,
    browserwait2: kWait2}, {ready: (f) => ({site, browser} = f)});

test('a server stopped for 30 s: the notice and the title show it at once, the herald says it ' +
    'once, and what came in meanwhile is spoken when it is back, without a reload',
{timeout: 120000}, async () => {
  const context = await newUserContext(browser, 'alice:a');
  const page = await startIn(context, site.url);
  await waitForTrace(page, 'spoken', 1, 15000);  // the greeting
  await site.stop();
  const attempts = await countAttemptsWhileDown(site.port);
  const status = page.locator('#hdx-status');
  await page.waitForFunction(() => /Connection lost since \d\d:\d\d:\d\d, retrying/.test(
      document.getElementById('hdx-status').textContent), null, {timeout: (kWait1 + 3) * 1000});
  assert.match(await page.title(), /^Contact lost Heraldix$/);
  const during = site.addText('Router R7 lost its uplink');
  const attemptsBefore = attempts.count();
  await page.waitForTimeout(30000);
  // It kept trying (every browserwait1 at the most: six times in 30 s) and
  // said it once.
  assert.ok(attempts.count() - attemptsBefore >= 4,
      `${attempts.count() - attemptsBefore} attempts in 30 s`);
  assert.match(await status.textContent(), /Connection lost since/);
  assert.deepEqual((await spokenTexts(page)).slice(1),
      ['Contact with the notification server is lost.']);
  await attempts.close();
  await site.start();
  // Back within one retry (never longer apart than browserwait1).
  await waitForTrace(page, 'spoken', 4, (kWait1 + 8) * 1000);
  assert.deepEqual((await spokenTexts(page)).slice(1), ['Contact with the notification server ' +
    'is lost.', 'Contact with the notification server is back.', said(during)]);
  await page.waitForFunction(() => document.title === 'Heraldix', null, {timeout: 10000});
  assert.match(await status.textContent(), /^Announcements are on\./);
  assert.deepEqual(await site.heardOnceAcknowledged('CORP\\alice', [during.time]), [during.time]);
  assert.deepEqual(page.problems, []);
  await context.close();
});

test('a reload or a closed tab halfway through a backlog greys nothing unheard, and the rest ' +
    'is spoken on return', {timeout: 90000}, async () => {
  await site.markAllRead('bob:b');
  const before = site.heardBy('CORP\\bob');
  const heard = () => site.heardBy('CORP\\bob').filter((t) => !before.includes(t));
  const backlog = ['Job A failed', 'Job B failed', 'Job C failed', 'Job D failed']
      .map((text) => site.addText(text));
  const context = await newUserContext(browser, 'bob:b', {ms: kSlowSpeechMs});
  let page = await startIn(context, site.url);
  // Reload while the second message is being read (after the greeting and
  // the count).
  await waitForTrace(page, 'speak', 4, 20000);
  await page.reload();
  // The first went out with the page as it left.
  await site.heardOnceAcknowledged('CORP\\bob', [backlog[0].time]);
  assert.deepEqual(heard(), [backlog[0].time]);
  await page.waitForFunction(() => document.querySelectorAll('#hdx-rows tr.hdx-new').length === 3);
  await page.click('#hdx-start');
  // Close the tab while the third is being read (greeting, 2nd, 3rd).
  await waitForTrace(page, 'speak', 3, 20000);
  const t = await traceOf(page);
  await page.close();
  await site.heardOnceAcknowledged('CORP\\bob', [backlog[1].time]);
  // Firefox, driven over WebDriver BiDi, may drop the beacon of a tab that
  // closes: then the second message is read again on return, never greyed.
  const acknowledged = kEngine === 'firefox' && heard().length === 1 ? 1 : 2;
  assert.deepEqual(heard(), backlog.slice(0, acknowledged).map((x) => x.time),
      JSON.stringify([backlog, only(t, 'speak')]));
  page = await startIn(context, site.url);
  await waitForTrace(page, 'spoken', 1 + backlog.length - acknowledged, 30000);
  assert.deepEqual((await spokenTexts(page)).slice(1), saidInTurn(backlog.slice(acknowledged)));
  await page.waitForTimeout(500);
  assert.deepEqual(heard(), backlog.map((x) => x.time));
  await context.close();
});

test('two tabs of one browser: each message is spoken once, and the other tab takes over ' +
    'when the speaking one closes', {timeout: 90000}, async () => {
  await site.markAllRead('carol:c');
  const context = await newUserContext(browser, 'carol:c');
  const tabs = [await startIn(context, site.url), await startIn(context, site.url)];
  const first = site.addText('Two tabs, one voice');
  await waitForTrace(tabs[0], 'spoken', 2, 20000);
  await quietFor(tabs, (kWait2 + 1) * 1000);
  const texts = async (tab) => (await spokenTexts(tab));
  // One tab spoke (the greeting and the message); the other stayed silent
  // but shows the same rows.
  const spoke = await Promise.all(tabs.map(texts));
  const speaker = spoke[0].length > 0 ? 0 : 1;
  assert.deepEqual(spoke[speaker], ['Hello carol in domain CORP!', said(first)]);
  assert.deepEqual(spoke[1 - speaker], []);
  assert.match(await tabs[1 - speaker].textContent('#hdx-status'), /Another tab/);
  assert.deepEqual(await rowsShown(tabs[0]), await rowsShown(tabs[1]));

  const survivor = tabs[1 - speaker];
  await tabs[speaker].close();
  const second = site.addText('The survivor speaks');
  await waitForTrace(survivor, 'spoken', 1, (kWait1 + kWait2 + 6) * 1000);
  assert.deepEqual(await texts(survivor), [said(second)]);
  assert.deepEqual((await site.heardOnceAcknowledged('CORP\\carol', [second.time])).slice(-2),
      [first.time, second.time]);
  await context.close();
});

test('a storm (an event waiting all along) holds no view back for long: each gives way a ' +
    'moment, then is served; nothing is taken for a lost connection, and what came in is spoken',
{timeout: 120000}, async () => {
  await site.markAllRead('erin:e');
  const context = await newUserContext(browser, 'erin:e');
  const page = await startIn(context, site.url);
  await waitForTrace(page, 'spoken', 1, 15000);  // the greeting
  const viewsBefore = site.accessLog().length;
  const intent = await site.holdEventIntent();
  let during;
  try {  // a failure here must not leave the store in a storm for the next tests
    during = site.addText('Stored while events kept waiting');
    await waitForTrace(page, 'spoken', 2, 20000);
  } finally {
    await intent.release();
  }
  assert.deepEqual((await spokenTexts(page)).slice(1), [said(during)]);
  const views = site.accessLog().slice(viewsBefore).filter((r) => r.method === 'GET' ||
      r.method === 'POST');
  assert.deepEqual(views.filter((r) => r.status >= 500), [], 'no view was refused');
  assert.deepEqual(only(await traceOf(page), 'status').filter((e) => /lost/i.test(e.text)), []);
  assert.deepEqual((await site.heardOnceAcknowledged('CORP\\erin', [during.time])).slice(-1),
      [during.time]);
  assert.deepEqual(page.problems, []);
  await context.close();
});

test('stop now (Escape) ends the speech at once; what was not heard stays new',
    {timeout: 120000}, async () => {
      await site.markAllRead('bob:b');
      const before = site.heardBy('CORP\\bob');
      const messages = [site.addText('Stop me'), site.addText('And me')];
      const context = await newUserContext(browser, 'bob:b', {ms: 4000});
      const page = await startIn(context, site.url);
      await waitForTrace(page, 'speak', 2, 20000);  // the first message is being read
      await page.keyboard.press('Escape');
      await waitForTrace(page, 'cancel', 1, 2000);
      await quietFor(page, (kWait2 + 1) * 1000);
      const trace = await traceOf(page);
      assert.deepEqual(only(trace, 'speak').map((e) => e.text),
          ['Hello bob in domain CORP!', said(messages[0])]);
      assert.deepEqual(site.heardBy('CORP\\bob'), before);
      assert.equal(await page.title(), '(2) Heraldix');
      await context.close();
    });

test('muted or snoozed: nothing reaches speechSynthesis, the count grows, and unmuting or the ' +
    'snooze\'s end reads them',
    {timeout: 120000}, async () => {
      const context = await newUserContext(browser, 'dave:d');
      const page = await startIn(context, site.url);
      const before = site.messages().length;
      await page.waitForFunction((n) => document.title === `(${n}) Heraldix` ||
          document.title === 'Heraldix', before, {timeout: 10000});
      await page.click('#hdx-mute');
      await page.click('#hdx-markall');
      await page.waitForFunction(() => document.title === 'Heraldix', null, {timeout: 10000});
      const calls = (await traceOf(page)).length;
      const added = [site.addText('Muted one'), site.addText('Muted two')];
      await page.waitForFunction(() => document.title === '(2) Heraldix', null,
          {timeout: (kWait1 + 5) * 1000});
      assert.match(await page.textContent('#hdx-status'), /^Muted\. 2 new notifications\./);
      await quietFor(page, (kWait1 + 1) * 1000);
      const quiet = (await traceOf(page)).slice(calls);
      assert.deepEqual(only(quiet, 'speak'), []);
      assert.deepEqual(site.heardBy('CORP\\dave').filter((t) => added.some((a) => a.time === t)), []);
      // Reloaded, the page is still muted (kept per browser).
      await page.reload();
      await page.click('#hdx-start');
      assert.equal(await page.getAttribute('#hdx-mute', 'aria-pressed'), 'true');
      await quietFor(page, (kWait1 + 1) * 1000);
      assert.deepEqual(await spokenTexts(page), []);
      await page.click('#hdx-mute');
      await waitForTrace(page, 'spoken', 3, 20000);  // the greeting, then both
      assert.deepEqual((await spokenTexts(page)).filter((t) => !t.startsWith('Hello')),
          saidInTurn(added));

      // Snoozed: the same, until the snooze ends.
      await page.click('#hdx-snooze15');
      assert.match(await page.textContent('#hdx-status'), /^Snoozed until \d\d:\d\d:\d\d\./);
      const spokenBefore = (await spokenTexts(page)).length;
      const later = site.addText('Snoozed one');
      await page.waitForFunction(() => document.title === '(1) Heraldix', null,
          {timeout: (kWait1 + 5) * 1000});
      assert.equal((await spokenTexts(page)).length, spokenBefore);
      await page.click('#hdx-wake');
      await waitForTrace(page, 'spoken', 4, 15000);
      assert.deepEqual((await spokenTexts(page)).slice(spokenBefore), [said(later)]);
      assert.deepEqual(page.problems, []);
      await context.close();
    });

test('desktop notifications, once chosen, tell of new messages while the tab is hidden',
    {timeout: 120000}, async () => {
      await site.markAllRead('erin:e');
      const context = await newUserContext(browser, 'erin:e');
      await context.grantPermissions(['notifications'], {origin: site.url});
      const page = await startIn(context, site.url);
      await page.click('summary');
      await page.check('#hdx-desktop');
      await waitForTrace(page, 'spoken', 1, 10000);  // the greeting
      await page.evaluate(() => (window.__hdxHidden = true));
      const added = site.addText('Seen on the desktop');
      await waitForTrace(page, 'notification', 1, (kWait1 + 5) * 1000);
      assert.deepEqual(only(await traceOf(page), 'notification').map((e) => [e.title, e.body]),
          [['Heraldix: 1 new notification', added.text]]);
      assert.equal(await page.isChecked('#hdx-desktop'), true);
      await context.close();
    });
