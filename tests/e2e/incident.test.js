'use strict';
// An incident on the start page: many events at once, a stop in the
// fanfare, "Mark all read" while more arrive, and two browsers of one user.
// Real program, real Apache, headless Chromium with the stand-in voice of
// browser_trace.js. Every event is spoken or stays new on the page; nothing
// is reported heard that was not spoken.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {useSiteAndBrowser, said, saidInTurn, withoutTime, startIn, quietFor} = require('./fixture');
const {newUserContext, openTab, traceOf, only, spokenTexts, waitForTrace, kEngine} =
    require('./browser');

const kWait1 = 5;
const kWait2 = 6;
const kUndoMs = 5000;

let site;
let browser;
useSiteAndBrowser({users: ['ann:a', 'ben:b', 'cat:c', 'dan:d'],
  browserwait1: kWait1, browserwait2: kWait2}, {ready: (f) => ({site, browser} = f)});

// Adds `texts` at once; returns them as stored, oldest first.
function addAll(texts) {
  const before = new Set(site.messages().map((m) => m.time));
  for (const text of texts) site.heraldix('-addtext', text);
  return site.messages().filter((m) => !before.has(m.time));
}

const newRowCount = (page) => page.evaluate(() =>
  document.querySelectorAll('#hdx-rows tr.hdx-new').length);

test('a storm of 30: the count, the newest five, the rest waits with "Read them aloud"',
    {timeout: 180000}, async () => {
      await site.markAllRead('ann:a');
      const storm = addAll(Array.from({length: 30}, (_, i) => `Storm event ${i + 1}`));
      const context = await newUserContext(browser, 'ann:a', {ms: 50});
      const page = await startIn(context, site.url);
      await waitForTrace(page, 'spoken', 7, 30000);
      assert.deepEqual((await spokenTexts(page)).slice(1), [
        '30 new notifications, too many to read aloud. The newest 5:',
        ...saidInTurn(storm.slice(-5))]);
      // The rest is in view, counted, and offered to be read.
      await page.waitForFunction(() => document.title === '(25) Heraldix', null, {timeout: 15000});
      assert.equal(await page.isVisible('#hdx-readheld'), true);
      assert.match(await page.textContent('#hdx-waiting'), /25 notifications have not been read aloud/);
      assert.equal(await newRowCount(page), 25);
      assert.deepEqual(site.heardBy('CORP\\ann').slice(-5), storm.slice(-5).map((m) => m.time));
      await quietFor(page, (kWait2 + 1) * 1000);
      assert.equal((await spokenTexts(page)).length, 7, 'nothing more without a request');

      await page.click('#hdx-readheld');
      await waitForTrace(page, 'spoken', 7 + 26, 90000);
      assert.deepEqual((await spokenTexts(page)).slice(7), ['25 new notifications.',
        ...saidInTurn(storm.slice(0, 25))]);
      await page.waitForFunction(() => document.title === 'Heraldix', null, {timeout: 15000});
      assert.equal(await page.isVisible('#hdx-waiting'), false);
      assert.deepEqual(page.problems, []);
      await context.close();
    });

test('Mark all read marks what is on the screen after a moment to undo; a later event stays new',
    {timeout: 90000}, async () => {
      await site.markAllRead('ben:b');
      const context = await newUserContext(browser, 'ben:b');
      const page = await startIn(context, site.url);
      await page.click('#hdx-mute');
      const shown = addAll(['Shown one', 'Shown two', 'Shown three']);
      await page.waitForFunction(() => document.title === '(3) Heraldix', null,
          {timeout: (kWait1 + 5) * 1000});
      const heardBefore = site.heardBy('CORP\\ben');

      // Undone in time: nothing is marked.
      await page.click('#hdx-markall');
      assert.equal(await page.isVisible('#hdx-undo'), true);
      await page.click('#hdx-undo-button');
      await quietFor(page, kUndoMs + 2000);
      assert.deepEqual(site.heardBy('CORP\\ben'), heardBefore);
      assert.equal(await page.title(), '(3) Heraldix');

      // Not undone: exactly the three on the screen are marked, not the one
      // that arrived after the page's last look.
      await page.click('#hdx-markall');
      const later = addAll(['Arrived after the last look'])[0];
      await page.waitForFunction(() => document.title === '(1) Heraldix', null,
          {timeout: kUndoMs + (kWait1 + 5) * 1000});
      assert.deepEqual(site.heardBy('CORP\\ben'),
          [...heardBefore, ...shown.map((m) => m.time)].sort());
      assert.deepEqual((await spokenTexts(page)).filter((t) => !t.startsWith('Hello')), []);
      // Unmuted, the later one is read and only then heard.
      await page.click('#hdx-mute');
      await waitForTrace(page, 'spoken', 2, 20000);
      assert.deepEqual((await spokenTexts(page)).slice(-1), [said(later)]);
      assert.ok((await site.heardOnceAcknowledged('CORP\\ben', [later.time])).includes(later.time));
      assert.deepEqual(page.problems, []);
      await context.close();
    });

test('Escape during the fanfare stops the batch and the fanfare; its messages wait with ' +
    '"Read them aloud"',
    {timeout: 120000}, async () => {
      await site.markAllRead('cat:c');
      // Both in the store before the page's first view, so they are one
      // batch, read after the greeting, however slowly a busy machine adds.
      const messages = addAll(['Fanfare one', 'Fanfare two']);
      const context = await newUserContext(browser, 'cat:c');
      const page = await startIn(context, site.url);
      // The herald raises his trumpet (headless Firefox without a sound
      // device plays no tone, so the drawing tells).
      await page.waitForFunction(() => (window.__hdxTrace || []).some((s) =>
        JSON.parse(s).state === 'announce'), null, {timeout: 30000, polling: 100});
      assert.equal((await spokenTexts(page, 'spoken')).length, 1, 'the greeting came first');
      await page.keyboard.press('Escape');
      await quietFor(page, 3000 + (kWait2 + 1) * 1000);
      assert.deepEqual((await spokenTexts(page)).slice(1), [], 'no message after the stop');
      // Chromium plays the fanfare's notes; the stop cuts those still to sound.
      if (kEngine === 'chromium') {
        const trace = (await traceOf(page)).map((e) => e.what);
        assert.ok(trace.includes('tone') && trace.includes('toneCut'), 'the fanfare ends at once');
      }
      assert.equal(await page.title(), '(2) Heraldix');
      assert.equal(await page.isVisible('#hdx-readheld'), true);
      assert.deepEqual(site.heardBy('CORP\\cat').filter((t) => messages.some((m) => m.time === t)),
          []);
      await page.click('#hdx-readheld');
      await waitForTrace(page, 'spoken', 3, 20000);
      assert.deepEqual((await spokenTexts(page)).slice(1), saidInTurn(messages));
      assert.deepEqual(page.problems, []);
      await context.close();
    });

test('two browsers of one user: each message is spoken once, by one of them',
    {timeout: 120000}, async () => {
      await site.markAllRead('dan:d');
      // Two contexts: two browsers (their own storage, so their own claimer ids).
      const contexts = [await newUserContext(browser, 'dan:d', {ms: 800}),
        await newUserContext(browser, 'dan:d', {ms: 800})];
      const pages = [await startIn(contexts[0], site.url), await startIn(contexts[1], site.url)];
      for (const page of pages) await waitForTrace(page, 'spoken', 1, 15000);  // greetings
      const messages = addAll(['Desk or phone 1', 'Desk or phone 2', 'Desk or phone 3',
        'Desk or phone 4', 'Desk or phone 5', 'Desk or phone 6']);
      const times = messages.map((m) => m.time);
      const deadline = Date.now() + 60000;
      while (!times.every((t) => site.heardBy('CORP\\dan').includes(t)) && Date.now() < deadline) {
        await pages[0].waitForTimeout(500);
      }
      await quietFor(pages, (kWait2 + 1) * 1000);
      const spoken = [];
      for (const page of pages) {
        spoken.push(...only(await traceOf(page), 'spoken').map((e) => e.text)
            .filter((t) => !t.startsWith('Hello') && !/new notifications/.test(t)));
      }
      // Who said a message's time depends on how the two shared them.
      const heard = site.heardBy('CORP\\dan');
      assert.deepEqual(spoken.map(withoutTime).sort(), messages.map((m) => m.text).sort(),
          `said: ${JSON.stringify(spoken)}; heard on the server: ` +
          `${times.filter((t) => heard.includes(t)).length} of ${times.length}; the pages' ` +
          `traces: ${JSON.stringify(await Promise.all(pages.map(traceOf)))}`);
      for (const page of pages) assert.deepEqual(page.problems, []);
      for (const context of contexts) await context.close();
    });
