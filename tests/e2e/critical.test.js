'use strict';
// Critical notifications end to end: the installation names them with its
// `critical` expression and repeats them every `criticalrepeat` seconds
// (30, the least it takes). Two browsers of one user (two contexts: their
// own storage and locks) both repeat until a person acknowledges on one of
// them; then both stop. A flood of them is said in turns; a person's
// acknowledgement holds for the team (the installation's default), so
// another user's browser stops too.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {useSiteAndBrowser, startIn, quietFor} = require('./fixture');
const {newUserContext, openTab, traceOf, only, rowsShown, kEngine} = require('./browser');
const {shownTime} = require('./site');

const kWait1 = 5;
const kWait2 = 6;
const kRepeatSeconds = 30;
// Headless Firefox without a sound device starts no audio: no tones to count.
const kTonesPerCall = kEngine === 'firefox' ? 0 : 6;

let site;
let browser;

useSiteAndBrowser({users: ['ops:ops', 'noc:noc'], browserwait1: kWait1, browserwait2: kWait2,
    registry: {critical: '^critical:', criticalrepeat: kRepeatSeconds}},
    {ready: (f) => ({site, browser} = f)});

// The times at which `page` handed a text holding `text` to the voice.
async function sayings(page, text) {
  return only(await traceOf(page), 'speak').filter((e) => e.text.includes(text)).map((e) => e.t);
}

// When each saying of `text` began: the first tone of the call right before
// its words (the call is part of the saying, and the words follow it by its
// length), or the words where the browser plays no tones (headless Firefox).
async function callsBefore(page, text) {
  const trace = await traceOf(page);
  const tones = only(trace, 'tone');
  return only(trace, 'speak').filter((e) => e.text.includes(text)).map((words) => {
    const before = tones.filter((tone) => tone.t <= words.t && tone.t > words.t - 10000);
    if (before.length === 0) return words.t;
    const burst = before.filter((tone) => tone.t >= before.at(-1).t - 200);
    return burst[0].t;
  });
}

async function waitForSayings(page, text, count, timeout) {
  await page.waitForFunction(([t, n]) => (window.__hdxTrace || []).filter((s) => {
    const e = JSON.parse(s);
    return e.what === 'speak' && e.text.includes(t);
  }).length >= n, [text, count], {timeout, polling: 200});
}

test('a critical notification: its own sound, a banner, repeated in every browser of the user ' +
    'through mute until a person acknowledges it; then every browser stops', {timeout: 240000},
async (t) => {
  const ordinary = site.addText('Backup of FS01 finished');
  const critical = site.addText('CRITICAL: core switch CSW-01 down');
  const desk = await newUserContext(browser, 'ops:ops');
  const phone = await newUserContext(browser, 'ops:ops');
  // Closed also when the test fails: a browser left open would read what the next test adds.
  t.after(() => Promise.all([desk.close(), phone.close()]));
  // The phone's tab is hidden and may show desktop notifications.
  await phone.grantPermissions(['notifications'], {origin: site.url});
  await phone.addInitScript(() => {
    window.__hdxHidden = true;
    localStorage.setItem('heraldix.settings', JSON.stringify({desktop: true}));
  });
  const pages = [];
  for (const context of [desk, phone]) {
    const page = await openTab(context, site.url + '/');
    await page.click('#hdx-start');
    pages.push(page);
  }
  const [deskPage, phonePage] = pages;

  // Shown on a banner screen readers announce, said at once with its own
  // sound (six tones; the fanfare has four) and its heading.
  for (const page of pages) {
    const banner = page.locator('#hdx-critical');
    await banner.waitFor({state: 'visible', timeout: 20000});
    assert.equal(await banner.getAttribute('role'), 'alert');
    assert.match(await banner.textContent(), /core switch CSW-01 down/);
    await waitForSayings(page, critical.text, 1, 20000);
  }
  const deskTrace = await traceOf(deskPage);
  const firstSaying = only(deskTrace, 'speak').find((e) => e.text.includes(critical.text));
  assert.match(firstSaying.text, /^Critical notification at \d+:\d\d\. CRITICAL: core switch/);
  // A sound's tones are all scheduled at its start: the last burst of tones
  // before the words is the sound they came with.
  const tonesBefore = only(deskTrace, 'tone').filter((e) => e.t <= firstSaying.t);
  const lastSound = tonesBefore.filter((e) => e.t >= tonesBefore.at(-1).t - 200);
  assert.equal(tonesBefore.length ? lastSound.length : 0, kTonesPerCall, JSON.stringify(deskTrace));
  // The hidden phone shows a desktop notification that stays until clicked.
  const alerts = only(await traceOf(phonePage), 'notification');
  assert.deepEqual(alerts.map((n) => [n.title, n.body, n.requireInteraction]),
      [['Heraldix: critical notification', critical.text, true]]);
  // The ordinary message is heard and acknowledged; the critical one is not.
  const heard = [ordinary.time];
  assert.deepEqual(await site.heardOnceAcknowledged('CORP\\ops', heard), heard);

  // Muted, the desk says it again one interval later; so does the phone.
  await deskPage.click('#hdx-mute');
  assert.match(await deskPage.textContent('#hdx-quiet-note'), /leave critical notifications audible/);
  for (const page of pages) await waitForSayings(page, critical.text, 2, (kRepeatSeconds + 20) * 1000);
  // An interval from start to start; the words follow each call by its
  // length, give or take a late timer.
  const [first, second] = await callsBefore(deskPage, critical.text);
  assert.ok(second - first >= kRepeatSeconds * 1000 - 500 &&
      second - first < (kRepeatSeconds + 5) * 1000, `${second - first} ms apart`);
  assert.match(only(await traceOf(deskPage), 'speak').findLast((e) => e.text.includes(critical.text)).text,
      /^Not yet acknowledged: critical notification/);
  assert.deepEqual(site.heardBy('CORP\\ops'), [ordinary.time]);

  // A person acknowledges on the desk, with the keyboard.
  // Puppeteer's key presses over WebDriver BiDi do not activate a button in
  // Firefox ESR; there the person clicks.
  if (kEngine === 'firefox') await deskPage.click('#hdx-critical button');
  else await deskPage.locator('#hdx-critical button').press('Enter');
  assert.deepEqual(await site.heardOnceAcknowledged('CORP\\ops', [ordinary.time, critical.time]),
      [ordinary.time, critical.time]);
  await deskPage.locator('#hdx-critical').waitFor({state: 'hidden', timeout: 5000});
  // The phone sees it heard at its next look and stops.
  await phonePage.locator('#hdx-critical').waitFor({state: 'hidden', timeout: (kWait2 + 10) * 1000});
  const said = await Promise.all(pages.map((page) => sayings(page, critical.text)));
  await quietFor(pages, (kRepeatSeconds + 10) * 1000);
  assert.deepEqual(await Promise.all(pages.map((page) => sayings(page, critical.text))), said);
  for (const page of pages) assert.deepEqual(page.problems, []);
});

// Where `selector`'s box ends on the screen, and the window's height.
function bottomOf(page, selector) {
  return page.evaluate((sel) => ({bottom: document.querySelector(sel).getBoundingClientRect().bottom,
    top: document.querySelector(sel).getBoundingClientRect().top, height: innerHeight}), selector);
}

// The banner's entries: [{key, time, text, note}].
function bannerOf(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('#hdx-critical .hdx-critical-item'))
      .map((item) => ({key: item.dataset.key,
        time: item.querySelector('.hdx-critical-time').textContent,
        text: item.querySelector('.hdx-critical-text').textContent,
        note: (item.querySelector('.hdx-critical-note') || {}).textContent || null})));
}

test('a flood of 12 critical notifications on a 1280x800 screen: their count first, each said ' +
    'within 150 s before any is said again, the controls in view; Mark all read leaves them, ' +
    'Acknowledge all takes them', {timeout: 300000}, async (t) => {
  await site.markAllRead('ops:ops');
  const heardBefore = site.heardBy('CORP\\ops');
  // All in the store before the page's first look, which then counts them all.
  const ordinary = site.addText('Nightly backup of FS02 finished');
  const flood = [];
  for (let i = 1; i <= 12; i++) flood.push(site.addText(`critical: rack ${i} power feed A lost`));
  const added = Date.now();
  const context = await newUserContext(browser, 'ops:ops', {ms: 4000,
    viewport: {width: 1280, height: 800}});
  t.after(() => context.close());
  const page = await startIn(context, site.url);

  // Each said once before any is said again, all within 150 s.
  await page.waitForFunction((texts) => {
    const said = (window.__hdxTrace || []).map((s) => JSON.parse(s))
        .filter((e) => e.what === 'speak').map((e) => e.text);
    return texts.every((t) => said.some((s) => s.endsWith(t)));
  }, flood.map((m) => m.text), {timeout: 150000, polling: 500});
  assert.ok(Date.now() - added < 150000);
  const speak = only(await traceOf(page), 'speak').map((e) => e.text);
  const critical = speak.filter((t) => /^(Critical notification|Not yet acknowledged)/.test(t));
  assert.deepEqual(critical.slice(0, 12).map((t) => t.replace(/^.*?\d\d\. /, '')).sort(),
      flood.map((m) => m.text).sort());
  assert.ok(critical.slice(0, 12).every((t) => t.startsWith('Critical notification')));
  assert.ok(speak.indexOf('12 critical notifications.') >= 0 &&
      speak.indexOf('12 critical notifications.') < speak.indexOf(critical[0]), speak.join(' | '));
  // The ordinary one was heard and counted with the critical ones.
  assert.ok(speak.includes('13 new notifications.'), speak.join(' | '));
  const heard = [...heardBefore, ordinary.time].sort();
  assert.deepEqual(await site.heardOnceAcknowledged('CORP\\ops', heard), heard);

  // The banner keeps to its height: the controls and the newest rows stay on the screen.
  for (const selector of ['#hdx-mute', '#hdx-stop', '#hdx-markall', '#hdx-rows tr']) {
    const box = await bottomOf(page, selector);
    assert.ok(box.bottom <= box.height, `${selector} ends at ${box.bottom} of ${box.height}`);
  }
  assert.match(await page.textContent('#hdx-critical .hdx-critical-head'),
      /^12 critical notifications, not yet acknowledged \(repeated every 30 s\)$/);
  // Its times are the table's: the browser's zone, the table's form.
  const banner = await bannerOf(page);
  assert.deepEqual(banner.map((e) => [e.time, e.text]),
      flood.map((m) => [shownTime(m.time).time, m.text]));
  const rows = await rowsShown(page);
  assert.equal(rows.find((r) => r.text === flood[0].text).time, banner[0].time);

  // Mark all read leaves them waiting and says so.
  await page.click('#hdx-markall');
  await page.locator('#hdx-notice').waitFor({state: 'visible', timeout: 5000});
  assert.equal(await page.textContent('#hdx-notice'),
      '12 critical notifications still wait for Acknowledge.');
  await quietFor(page, 8000);
  assert.deepEqual(site.heardBy('CORP\\ops'), heard);
  assert.equal((await bannerOf(page)).length, 12);

  // Acknowledge all takes every one; the saying stops.
  await page.click('#hdx-critical .hdx-critical-all');
  const all = [...heard, ...flood.map((m) => m.time)].sort();
  assert.deepEqual(await site.heardOnceAcknowledged('CORP\\ops', all), all);
  await page.locator('#hdx-critical').waitFor({state: 'hidden', timeout: 10000});
  const saidThen = only(await traceOf(page), 'speak').length;
  await quietFor(page, (kRepeatSeconds + 10) * 1000);
  const after = only(await traceOf(page), 'speak').slice(saidThen).map((e) => e.text);
  assert.deepEqual(after.filter((t) => /critical/i.test(t)), []);
  assert.deepEqual(page.problems, []);
});

test('acknowledged once for the team: another user\'s browser says who acknowledged it and ' +
    'stops repeating; before a click its page says announcements are off', {timeout: 240000},
async (t) => {
  for (const user of ['ops:ops', 'noc:noc']) await site.markAllRead(user);
  const opsContext = await newUserContext(browser, 'ops:ops');
  const nocContext = await newUserContext(browser, 'noc:noc');
  t.after(() => Promise.all([opsContext.close(), nocContext.close()]));
  const ops = await startIn(opsContext, site.url);
  // The NOC's page was reloaded and not clicked yet: it will not speak.
  const noc = await openTab(nocContext, site.url + '/');
  const message = site.addText('critical: UPS-2 on battery');
  await noc.locator('#hdx-critical').waitFor({state: 'visible', timeout: 20000});
  assert.match(await noc.textContent('#hdx-critical .hdx-critical-head'),
      /announcements are off until a click on this page$/);
  await noc.waitForFunction(() => /^Announcements off \(1\) Heraldix$/.test(document.title), null,
      {timeout: 10000});
  await noc.click('#hdx-start');
  await noc.waitForFunction(() => /^\(1\) Heraldix$/.test(document.title), null, {timeout: 10000});
  assert.match(await noc.textContent('#hdx-critical .hdx-critical-head'), /repeated every 30 s/);
  for (const page of [ops, noc]) await waitForSayings(page, message.text, 1, 20000);

  // A person on the operations desk acknowledges it.
  await ops.click('#hdx-critical button');
  assert.ok((await site.heardOnceAcknowledged('CORP\\ops', [message.time])).includes(message.time));
  // The NOC's next look shows who did, in the message's row (the banner shows
  // it too until the NOC's browser has reported the message heard, one
  // request later); its browser stops and the message is heard there.
  const note = await (await noc.waitForFunction((text) => {
    const row = Array.from(document.querySelectorAll('#hdx-rows tr'))
        .find((tr) => tr.textContent.includes(text) && /acknowledged by/.test(tr.textContent));
    return row && row.cells[1].textContent;
  }, message.text, {timeout: (kWait2 + 10) * 1000, polling: 100})).jsonValue();
  assert.match(note, /acknowledged by CORP\\ops at \d+ \w{3} \d\d:\d\d:\d\d/);
  assert.ok((await site.heardOnceAcknowledged('CORP\\noc', [message.time], 15000))
      .includes(message.time));
  const said = await sayings(noc, message.text);
  await quietFor(noc, (kRepeatSeconds + 10) * 1000);
  assert.deepEqual(await sayings(noc, message.text), said);
  const row = (await rowsShown(noc)).find((r) => r.text.startsWith(message.text));
  assert.match(row.text, /acknowledged by CORP\\ops at /);
  for (const page of [ops, noc]) assert.deepEqual(page.problems, []);
});
