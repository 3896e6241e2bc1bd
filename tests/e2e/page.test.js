'use strict';
// The talking page end to end: the real program behind a real Apache, read
// by headless Chromium through the start page, as a user sees and hears it.
// Headless Chromium has no voice; browser_trace.js stands in for one and
// records what the page hands to speechSynthesis.

const {test, afterEach} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {spokenTime, shownTime, processesMentioning} = require('./site');
const {useSiteAndBrowser, said, saidInTurn, quietFor} = require('./fixture');
const {newUserContext, openTab, traceOf, only, spokenTexts, waitForTrace, rowsShown, kEngine} =
    require('./browser');

const kArtifacts = path.join(__dirname, 'artifacts');
const kWait1 = 5;  // the page's interval while nothing is new (browserwait1; 5 s at least)
const kWait2 = 6;  // after a view with news (browserwait2)
const kWhite = 'rgb(255, 255, 255)';
const kGrey = 'rgb(192, 192, 192)';
const kNotesPerFanfare = kEngine === 'firefox' ? 0 : 4;
// Markup, script and speech-line fragments; the page must show and say
// whatever is left of them as plain text.
const kHostileText = 'Disk "C:" <script>window.__hdxPwned=1</script>' +
    '<img src=x onerror="window.__hdxPwned=2"> \');C.Play("Announce");// {x} [y] ' +
    '\\pau=9000\\ $HDX::userinfo done';

let site;
let browser;
const m = {};  // the messages as added, each {time, text}

useSiteAndBrowser({
  users: ['demo:demo', 'demo2:demo2', 'demo3:demo3', 'demo4:demo4', 'a<b>:x'],
  browserwait1: kWait1,
  browserwait2: kWait2,
}, {ready: (f) => ({site, browser} = f), prepare: async (site) => {
  m.m1 = site.addText('Backup of FS01 finished without errors');
  m.m2 = site.addText('Printer PRN02 is out of paper');
  // demo has heard these two already
  const view = await site.get('/cgi-bin/heraldix?view=setup', 'demo:demo');
  assert.equal(view.status, 200, site.errorLog());
  m.m3 = site.addText('Disk D: on DB02 is 91% full');
  m.m4 = site.addText(kHostileText);
}});

async function assertNothingRan(page) {
  assert.deepEqual(page.problems, []);
  assert.equal(await page.evaluate(() => window.__hdxPwned), undefined);
}

// Contexts a test opened; closed after it also when it failed, so that a page
// left open does not read what the next test adds.
const opened = [];
afterEach(() => Promise.all(opened.splice(0).map((c) => c.close().catch(() => {}))));

async function startAnnouncements(user, options) {
  const context = await newUserContext(browser, user, options);
  opened.push(context);
  const page = await openTab(context, site.url + '/');
  await page.click('#hdx-start');
  return {context, page};
}

test('Apache lets no request through without a valid login', async () => {
  const cases = [
    {name: 'start page, no login', path: '/', user: null, status: 401},
    {name: 'notification page, no login', path: '/cgi-bin/heraldix?view=1', user: null, status: 401},
    {name: 'script, no login', path: '/start.js', user: null, status: 401},
    {name: 'wrong password', path: '/cgi-bin/heraldix?view=1', user: 'demo:nope', status: 401},
    {name: 'unknown user', path: '/cgi-bin/heraldix?view=1', user: 'mallory:x', status: 401},
    {name: 'user name with markup', path: '/cgi-bin/heraldix?view=1', user: 'a<b>:x', status: 403},
    {name: 'stylesheet, logged in', path: '/heraldix.css', user: 'demo:demo', status: 200},
  ];
  for (const c of cases) {
    const res = await site.get(c.path, c.user);
    assert.equal(res.status, c.status, c.name);
    // A refused login gets a page that says what to do, and the browser may ask again.
    if (c.status !== 401) continue;
    assert.match(res.headers.get('www-authenticate'), /^Basic realm="Heraldix"/, c.name);
    assert.match(res.headers.get('content-type'), /^text\/html/, c.name);
    assert.match(res.body, /your login was not accepted.*Reload this page/s, c.name);
  }
  // Only demo's view in the set-up reached the program.
  assert.deepEqual(Object.keys(site.seenLists()), ['CORP\\demo']);
});

test('demo hears the greeting, the fanfare and each new message once, oldest first; ' +
    'each is reported heard only once spoken', {timeout: 120000}, async () => {
  const logBefore = site.accessLog().length;
  // Each message takes a second to say: long enough to look at the store
  // while one is being said, also on a busy machine.
  const {context, page} = await startAnnouncements('demo:demo', {ms: 1000});
  const fresh = [m.m3, m.m4];  // oldest first
  const greeting = 'Hello demo in domain CORP!';

  // Before anything is spoken, both are white and tagged new, and the store
  // still has demo's old list.
  await page.waitForFunction(() => document.querySelectorAll('#hdx-rows tr').length === 4);
  assert.equal(await page.textContent('#hdx-userinfo'), 'Notifications for user "demo" in domain "CORP"');
  const walk = site.messages().reverse();
  const first = await rowsShown(page);
  assert.deepEqual(first.map((r) => [r.time, r.title, r.text, r.tag]), walk.map((msg) =>
    [shownTime(msg.time).time, shownTime(msg.time).title, msg.text,
      msg === walk[2] || msg === walk[3] ? 'Seen' : 'New']));

  // While the second message is read, it is not reported heard (the batch
  // is reported once, when it ends): the store lists it heard only once the
  // page has said it, however long a busy machine takes to look.
  await page.waitForFunction((text) => (window.__hdxTrace || []).some((s) => {
    const e = JSON.parse(s);
    return e.what === 'row' && e.reading && e.text.endsWith(text);
  }), m.m4.text, {timeout: 20000});
  const heardThen = site.heardBy('CORP\\demo').includes(m.m4.time);
  const spokenThen = (await spokenTexts(page, 'spoken')).some((t) => t.endsWith(m.m4.text));
  assert.ok(!heardThen || spokenThen, 'reported heard before it was spoken');
  fs.mkdirSync(kArtifacts, {recursive: true});
  await page.screenshot({path: path.join(kArtifacts, `start-page-${kEngine}.png`), fullPage: true});

  await waitForTrace(page, 'spoken', 3, 20000);
  await page.waitForFunction(() => document.querySelectorAll('#hdx-rows tr.hdx-new').length === 0,
      null, {timeout: 10000});
  const trace = await traceOf(page);
  assert.deepEqual(only(trace, 'speak').map((e) => e.text), [greeting, ...saidInTurn(fresh)]);
  assert.deepEqual(site.heardBy('CORP\\demo'), [m.m1, m.m2, m.m3, m.m4].map((x) => x.time));
  // The fanfare once, between the greeting and the first message. Headless
  // Firefox has no sound device here, and its audio never starts running.
  const speak = only(trace, 'speak');
  const tones = only(trace, 'tone');
  assert.equal(tones.length, kNotesPerFanfare, JSON.stringify(trace));
  assert.ok(tones.every((t) => t.t > speak[0].t && t.t < speak[1].t));
  assert.ok(only(trace, 'herald').some((e) => e.state === 'announce'));
  const speaking = only(trace, 'herald').filter((e) => e.state === 'speaking');
  assert.ok(speaking.length >= 3 && speaking.every((e) => e.mouth.includes('talk')));
  assert.deepEqual((await rowsShown(page)).map((r) => r.colour), [kGrey, kGrey, kGrey, kGrey]);
  await assertNothingRan(page);

  // The live status line speaks up when something changes, not at every look.
  const statusChanges = only(await traceOf(page), 'status').length;
  await quietFor(page, (kWait1 + 1) * 1000);  // it looked, or listened for news
  assert.equal(only(await traceOf(page), 'status').length, statusChanges);

  // A message that arrives now is read at once (the page listens for news), without a click,
  // with the fanfare again but no second greeting.
  m.m5 = site.addText('Service Spooler on PRN01 restarted');
  await waitForTrace(page, 'spoken', 4, (kWait1 + 10) * 1000);
  assert.deepEqual((await spokenTexts(page)).slice(3), [said(m.m5)]);
  assert.equal(only(await traceOf(page), 'tone').length, 2 * kNotesPerFanfare);
  await page.waitForFunction(() => document.title === 'Heraldix', null, {timeout: 5000});
  await assertNothingRan(page);
  // The page looked again and again; the herald was fetched with the page
  // (as the drawing and the tab's icon), a few times at most, not with each look.
  const requests = site.accessLog().slice(logBefore);
  const looks = requests.filter((r) => r.path.startsWith('/cgi-bin/heraldix'));
  const heralds = requests.filter((r) => r.path === '/herald.svg');
  assert.ok(looks.length >= 6);
  assert.ok(heralds.length <= 3, JSON.stringify(requests));
  await context.close();
});

test('a burst of 12 is heard whole, oldest first, the count first, without waiting for a look',
    {timeout: 90000}, async () => {
      for (const text of ['UPS on rack 4 runs on battery', 'UPS on rack 4 back on mains',
        'Switch SW3 port 7 down', 'Switch SW3 port 7 up', 'Backup of FS02 failed',
        'Backup of FS02 retried', 'Link to branch office lost']) {
        site.addText(text);
      }
      const all = site.messages();  // oldest first; demo2 has heard none
      assert.equal(all.length, 12);
      const {context, page} = await startAnnouncements('demo2:demo2', {ms: 100});
      await waitForTrace(page, 'spoken', 14, 60000);
      assert.deepEqual(await spokenTexts(page), ['Hello demo2 in domain CORP!',
        '12 new notifications.', ...saidInTurn(all)]);
      // Batch after batch: no gap between two messages as long as a look.
      const trace = await traceOf(page);
      const speak = only(trace, 'speak').slice(2);
      const spoken = only(trace, 'spoken').slice(2);
      const gaps = speak.slice(1).map((e, i) => e.t - spoken[i].t);
      assert.ok(Math.max(...gaps) < kWait2 * 1000 - 1000, JSON.stringify(gaps));
      await page.waitForFunction(() => document.title === 'Heraldix', null, {timeout: 10000});
      assert.deepEqual(site.heardBy('CORP\\demo2'), all.map((x) => x.time));
      await assertNothingRan(page);
      await context.close();
    });

test('the page opened on its own asks for a click when the browser refuses to speak',
    {timeout: 60000, skip: kEngine === 'firefox' && 'Firefox speaks without a click'}, async () => {
      const context = await newUserContext(browser, 'demo3:demo3', {voice: 'strict'});
      const page = await openTab(context, site.url + '/cgi-bin/heraldix?view=alone');
      const notice = page.locator('#hdx-notice');
      await notice.waitFor({state: 'visible', timeout: 20000});
      assert.match(await notice.textContent(), /refused to speak/);
      assert.deepEqual(await spokenTexts(page, 'refused'), ['Hello demo3 in domain CORP!']);
      await notice.getByRole('button', {name: 'Read aloud'}).click();
      await waitForTrace(page, 'spoken', 2, 30000);
      const newest = site.messages().pop();
      assert.deepEqual((await spokenTexts(page)).slice(0, 2),
          ['Hello demo3 in domain CORP!', `${spokenTime(newest.time)}. ${newest.text}`]);
      await assertNothingRan(page);
      await context.close();
    });

// Up to 35 s for the voices, then a wait that must see the page look (up to 17 s).
test('a browser without a voice waits for late voices, then says so and what to do, shows the ' +
    'messages and leaves them new', {timeout: 90000}, async () => {
      const {context, page} = await startAnnouncements('demo4:demo4', {voice: 'real'});
      // Voices can take seconds to arrive: the page waits quietly first.
      await page.waitForFunction(() => /^Waiting for the browser's voices/.test(
          document.getElementById('hdx-status').textContent), null, {timeout: 5000});
      assert.equal(await page.isVisible('#hdx-notice'), false);
      const notice = page.locator('#hdx-notice');
      await notice.waitFor({state: 'visible', timeout: 35000});
      assert.match(await notice.textContent(), /no voice installed.*install a voice/);
      const rows = await rowsShown(page);
      assert.equal(rows.length, site.messages().length);
      assert.ok(rows.every((r) => r.tag === 'New' && r.colour === kWhite));
      const count = site.messages().length;
      assert.match(await page.textContent('#hdx-status'),
          new RegExp(`No voice.* ${count} new notifications`));
      assert.equal(await page.title(), `(${count}) Heraldix`);
      await quietFor(page, (kWait2 + 1) * 1000);
      assert.deepEqual(await spokenTexts(page), []);
      assert.deepEqual(site.heardBy('CORP\\demo4'), []);
      await assertNothingRan(page);
      await context.close();
    });

test('stopping the server leaves nothing running', {timeout: 20000}, async () => {
  const exit = await site.stop();
  assert.equal(exit.code, 0, site.serverLog);
  assert.deepEqual(processesMentioning(site.dir), []);
});
