'use strict';
// The whole incident on the start page: a store of 350 notifications paged
// back to the oldest below the live table and searched by a word, nothing
// marked nor spoken by being shown; "Mark all N read" with the number as
// shown, undone (the messages are read aloud), then done in one request,
// the critical one left waiting. Real program, real Apache, both engines,
// the stand-in voice of browser_trace.js.

const {test, afterEach} = require('node:test');
const assert = require('node:assert/strict');
const {useSiteAndBrowser, withoutTime, startIn} = require('./fixture');
const fs = require('node:fs');
const path = require('node:path');
const {newUserContext, openTab, spokenTexts, accessibilityViolations, withTraceOnFailure, kEngine} =
    require('./browser');

const kArtifacts = path.join(__dirname, 'artifacts');
const kUndoMs = 5000;
const kOld = 50;  // heard by ann before the storm
const kStorm = 300;
const kCritical = 'CRITICAL: core switch CSW-01 down';
const kOldWord = 'zebrafish';

let site;
let browser;
let stored;  // every message, oldest first: [{time, text}]

useSiteAndBrowser({users: ['ann:a', 'ben:b'], browserwait1: 5, browserwait2: 6,
  registry: {critical: '^critical:', criticalrepeat: 3600}}, {
  ready: (f) => ({site, browser} = f),
  prepare: async (site) => {
    for (let i = 1; i <= kOld; i++) {
      site.heraldix('-addtext', i === 7 ? `Fan ${i} of rack R7 failed, ${kOldWord} noise` :
        `Earlier event ${i}`);
    }
    await site.markAllRead('ann:a');
    for (let i = 1; i <= kStorm; i++) {
      site.heraldix('-addtext', i === kStorm - 20 ? kCritical : `Storm event ${i}`);
    }
    stored = site.messages();
  },
});

const opened = [];
afterEach(() => Promise.all(opened.splice(0).map((c) => c.close().catch(() => {}))));

async function context(user, options) {
  const c = await newUserContext(browser, user, options);
  opened.push(c);
  return c;
}

// The texts of a table's rows, top down.
const texts = (page, tbody) => page.evaluate((id) => Array.from(
    document.getElementById(id).rows, (tr) => tr.cells[1].textContent.replace(/^(New|Seen|Critical) /, '')),
tbody);

const statusOf = (page) => page.textContent('#hdx-history-status');

async function waitForStatus(page, pattern) {
  await page.waitForFunction((source) => new RegExp(source).test(
      document.getElementById('hdx-history-status').textContent), pattern.source,
  {timeout: 20000});
}

async function search(page, text) {
  await page.evaluate((t) => {
    document.getElementById('hdx-find').value = t;
    document.querySelector('#hdx-search button').click();
  }, text);
}

test('older notifications page back to the oldest, each once, and a word finds an old one; ' +
    'showing them marks and says nothing', {timeout: 120000}, async () => {
  const page = await openTab(await context('ben:b'), site.url + '/');
  await page.waitForFunction(() => document.querySelectorAll('#hdx-rows tr').length >= 100,
      null, {timeout: 20000});
  const live = await texts(page, 'hdx-rows');
  let pages = 0;
  while (await page.isVisible('#hdx-older')) {
    const before = (await texts(page, 'hdx-history-rows')).length;
    await page.click('#hdx-older');
    await page.waitForFunction((n) => document.getElementById('hdx-history-rows').rows.length >
        n || document.getElementById('hdx-older').hidden, before, {timeout: 20000});
    pages++;
  }
  assert.equal(await statusOf(page), 'No older notifications.');
  const listed = await texts(page, 'hdx-history-rows');
  const all = stored.map((m) => m.text).reverse();
  assert.deepEqual([...live, ...listed], all);
  assert.equal(pages, Math.ceil((all.length - live.length) / 100));
  // New and heard as ben has them: all new (grey rows would be heard).
  assert.equal(await page.evaluate(() =>
    document.querySelectorAll('#hdx-history-rows tr.hdx-new').length), listed.length);

  await search(page, kOldWord.toUpperCase());
  await waitForStatus(page, /^1 found\.$/);
  assert.deepEqual(await texts(page, 'hdx-history-rows'), [stored[6].text]);
  await page.evaluate(() => document.getElementById('hdx-history').scrollIntoView());
  fs.mkdirSync(kArtifacts, {recursive: true});
  await page.screenshot({path: path.join(kArtifacts, `history-search-${kEngine}.png`)});
  assert.deepEqual(await accessibilityViolations(page), []);
  await search(page, 'no such word');
  await waitForStatus(page, /^No notification contains “no such word”\.$/);
  assert.deepEqual(await texts(page, 'hdx-history-rows'), []);

  assert.deepEqual(site.heardBy('CORP\\ben'), []);
  assert.deepEqual(await spokenTexts(page), []);
  assert.deepEqual(page.problems, []);
});

test('Mark all N read: undone, nothing is marked and the messages are read aloud; done, one ' +
    'request marks them all but the critical one', {timeout: 240000}, async () => {
  // Muted from the start, so that nothing of the storm is read before the
  // test unmutes, however slowly a busy machine clicks.
  const muted = await context('ann:a');
  await muted.addInitScript(() => localStorage.setItem('heraldix.settings',
      JSON.stringify({muted: true})));
  const page = await startIn(muted, site.url);
  assert.equal(await page.getAttribute('#hdx-mute', 'aria-pressed'), 'true');
  const ordinary = kStorm - 1;
  await page.waitForFunction((n) => document.getElementById('hdx-markall').textContent ===
      `Mark all ${n} read`, ordinary, {timeout: 20000});
  // Every request that carries a body, from here on.
  await page.evaluate(() => {
    const fetch = window.fetch;
    window.__hdxBodies = [];
    window.fetch = (url, init) => {
      if (init && init.body) window.__hdxBodies.push(String(init.body));
      return fetch.call(window, url, init);
    };
  });
  const bodies = () => page.evaluate(() => window.__hdxBodies);
  const heardBefore = site.heardBy('CORP\\ann');
  assert.equal(heardBefore.length, kOld);

  // Undone in the moment: nothing is marked; unmuted, they are read like
  // any storm (the count, the newest five), not held for "Read them aloud".
  await page.click('#hdx-markall');
  assert.equal(await page.textContent('#hdx-undo-text'),
      `${ordinary} notifications will be marked read.`);
  await page.click('#hdx-undo-button');
  await page.waitForTimeout(kUndoMs + 1000);
  assert.deepEqual((await bodies()).filter((b) => b.includes('ackupto')), []);
  assert.deepEqual(site.heardBy('CORP\\ann'), heardBefore);
  await page.click('#hdx-mute');
  const storm = stored.slice(kOld).filter((m) => m.text !== kCritical);
  // Which of them carry their time depends on where a reading begins: a busy
  // machine may split one; what is read, and in what order, is the matter here.
  const newest = storm.slice(-5).map((m) => m.text);
  const spokeLast = (last) => (window.__hdxTrace || []).some((s) => {
    const e = JSON.parse(s);
    return e.what === 'spoken' && e.text.endsWith(last);
  });
  await withTraceOnFailure(page,
      page.waitForFunction(spokeLast, newest.at(-1), {timeout: 120000}));
  const spoken = (await spokenTexts(page)).filter((t) => /Storm event|new notifications/.test(t))
      .map(withoutTime);
  assert.deepEqual(spoken, [
    `${kStorm} new notifications, too many to read aloud. The newest 5:`, ...newest]);

  // Done: the rest, as the button now counts them, in one request.
  await page.click('#hdx-mute');
  const left = ordinary - 5;
  await page.waitForFunction((n) => document.getElementById('hdx-markall').textContent ===
      `Mark all ${n} read`, left, {timeout: 20000});
  const sentBefore = (await bodies()).length;
  await page.click('#hdx-markall');
  await page.waitForFunction(() => document.querySelectorAll('#hdx-rows tr.hdx-new').length === 1,
      null, {timeout: kUndoMs + 15000});
  const sent = (await bodies()).slice(sentBefore);
  assert.equal(sent.filter((b) => b.includes('ackupto')).length, 1, sent.join('\n'));
  assert.deepEqual(sent.filter((b) => /(^|&)ack=/.test(b)), []);
  const heard = site.heardBy('CORP\\ann');
  assert.equal(heard.length, kOld + ordinary);
  const critical = stored.find((m) => m.text === kCritical);
  assert.ok(!heard.includes(critical.time), 'the critical one waits for Acknowledge');
  assert.deepEqual(await page.evaluate(() => Array.from(
      document.querySelectorAll('#hdx-rows tr.hdx-new'), (tr) => tr.cells[1].textContent)),
  [`Critical ${kCritical}`]);
  assert.equal(await page.textContent('#hdx-markall'), 'Mark all read');
  assert.deepEqual(page.problems, []);
});
