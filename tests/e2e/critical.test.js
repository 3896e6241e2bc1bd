'use strict';
// Critical notifications end to end: the installation names them with its
// `critical` expression and repeats them every `criticalrepeat` seconds
// (30, the least it takes). Two browsers of one user (two contexts: their
// own storage and locks) both repeat until a person acknowledges on one of
// them; then both stop.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {useSiteAndBrowser} = require('./fixture');
const {newUserContext, openTab, traceOf, only, kEngine} = require('./browser');

const kWait1 = 5;
const kWait2 = 6;
const kRepeatSeconds = 30;
// Headless Firefox without a sound device starts no audio: no tones to count.
const kTonesPerCall = kEngine === 'firefox' ? 0 : 6;

let site;
let browser;

useSiteAndBrowser({users: ['ops:ops'], browserwait1: kWait1, browserwait2: kWait2,
    registry: {critical: '^critical:', criticalrepeat: kRepeatSeconds}},
    {ready: (f) => ({site, browser} = f)});

// The times at which `page` handed a text holding `text` to the voice.
async function sayings(page, text) {
  return only(await traceOf(page), 'speak').filter((e) => e.text.includes(text)).map((e) => e.t);
}

async function waitForSayings(page, text, count, timeout) {
  await page.waitForFunction(([t, n]) => (window.__hdxTrace || []).filter((s) => {
    const e = JSON.parse(s);
    return e.what === 'speak' && e.text.includes(t);
  }).length >= n, [text, count], {timeout, polling: 200});
}

test('a critical notification: its own sound, a banner, repeated in every browser of the user ' +
    'through mute until a person acknowledges it; then every browser stops', {timeout: 240000},
async () => {
  const ordinary = site.addText('Backup of FS01 finished');
  const critical = site.addText('CRITICAL: core switch CSW-01 down');
  const desk = await newUserContext(browser, 'ops:ops');
  const phone = await newUserContext(browser, 'ops:ops');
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
  assert.deepEqual(await site.heardOnceAcknowledged('CORP\\ops', [ordinary.time]), [ordinary.time]);

  // Muted, the desk says it again one interval later; so does the phone.
  await deskPage.click('#hdx-mute');
  assert.match(await deskPage.textContent('#hdx-quiet-note'), /leave critical notifications audible/);
  for (const page of pages) await waitForSayings(page, critical.text, 2, (kRepeatSeconds + 20) * 1000);
  const [first, second] = await sayings(deskPage, critical.text);
  assert.ok(second - first >= kRepeatSeconds * 1000, `${second - first} ms apart`);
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
  await deskPage.waitForTimeout((kRepeatSeconds + 10) * 1000);
  assert.deepEqual(await Promise.all(pages.map((page) => sayings(page, critical.text))), said);
  for (const page of pages) assert.deepEqual(page.problems, []);
  await desk.close();
  await phone.close();
});
