'use strict';
// The talking page end to end: the real program behind a real Apache, read
// by headless Chromium through the start page, as a user sees and hears it.
// Headless Chromium has no voice; browser_trace.js stands in for one and
// records what the page hands to speechSynthesis.

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {chromium} = require('playwright-core');
const {Site, spokenTime, processesMentioning} = require('./site');
const {installTrace} = require('./browser_trace');

const kChromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const kArtifacts = path.join(__dirname, 'artifacts');
const kSpeechMs = 250;  // how long the stand-in voice takes for any text
const kPauseMs = 1000;  // the pause the program puts after every message
const kWait1 = 2;  // refresh after a view with nothing new (browserwait1)
const kWait2 = 8;  // refresh after a view that spoke (browserwait2)
const kWhite = 'rgb(255, 255, 255)';
const kGrey = 'rgb(192, 192, 192)';
// Markup, script and speech-line fragments; the program blanks " < > ' { } [ ] ( ) \
// and the page must show and say what is left as plain text.
const kHostileText = 'Disk "C:" <script>window.__hdxPwned=1</script>' +
    '<img src=x onerror="window.__hdxPwned=2"> \');C.Play("Announce");// {x} [y] ' +
    '\\pau=9000\\ $HDX::userinfo done';

let site;
let browser;
const m = {};  // the messages as added, each {time, text}

before(async () => {
  site = new Site({
    users: ['demo:demo', 'demo2:demo2', 'demo3:demo3', 'demo4:demo4', 'a<b>:x'],
    browserwait1: kWait1,
    browserwait2: kWait2,
  });
  await site.start();
  m.m1 = site.addText('Backup of FS01 finished without errors');
  m.m2 = site.addText('Printer PRN02 is out of paper');
  // demo has heard these two already
  const view = await site.get('/cgi-bin/heraldix?view=setup', 'demo:demo');
  assert.equal(view.status, 200, site.errorLog());
  m.m3 = site.addText('Disk D: on DB02 is 91% full');
  m.m4 = site.addText(kHostileText);
  browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: kChromiumArgs});
});

after(async () => {
  if (browser) await browser.close();
  if (site) {
    await site.stop();
    if (process.env.HERALDIX_E2E_KEEP) console.log(`installation kept in ${site.dir}`);
    else site.remove();
  }
});

// Opens the start page as `user` ("name:password") with the stand-in voice.
async function openStartPage(user, voice = 'fake', urlPath = '/') {
  const [username, password] = user.split(':');
  const context = await browser.newContext({
    httpCredentials: {username, password},
    viewport: {width: 1100, height: 820},
  });
  await context.addInitScript(installTrace, {voice, ms: kSpeechMs});
  const page = await context.newPage();
  const problems = [];
  page.on('dialog', (d) => {
    problems.push(`dialog: ${d.message()}`);
    d.dismiss().catch(() => {});
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.goto(site.url + urlPath);
  return {context, page, problems};
}

async function traceOf(page) {
  return (await page.evaluate(() => window.__hdxTrace || [])).map((s) => JSON.parse(s));
}

const only = (trace, what) => trace.filter((e) => e.what === what);

async function waitForSpoken(page, count, timeout) {
  await page.waitForFunction(
      (n) => (window.__hdxTrace || []).filter((s) => JSON.parse(s).what === 'spoken').length >= n,
      count, {timeout});
}

// Runs `fn` in the notification page (the start page's frame, or the page
// itself), retrying while a refresh replaces the document.
async function inNotificationPage(page, fn, arg) {
  for (let attempt = 0; ; attempt++) {
    const frame = page.frames().find((f) => f.url().includes('/cgi-bin/heraldix'));
    try {
      if (frame) {
        const result = await frame.evaluate(fn, arg);
        if (result !== null) return result;
      }
    } catch (e) {
      if (attempt > 50) throw e;
    }
    await page.waitForTimeout(200);
  }
}

// The table rows once the page shows `template` ("speak" or "nospeak").
async function rowsOf(page, template) {
  for (let attempt = 0; attempt < 100; attempt++) {
    const view = await inNotificationPage(page, () => {
      if (document.readyState !== 'complete') return null;
      return {
        template: document.body.dataset.hdxTemplate,
        heading: document.getElementById('hdx-userinfo').textContent,
        rows: Array.from(document.querySelectorAll('#hdx-rows tr')).map((tr) => ({
          time: tr.cells[0].textContent,
          text: tr.cells[1].textContent,
          colours: Array.from(tr.cells).map((td) => getComputedStyle(td).backgroundColor),
        })),
      };
    });
    if (view.template === template) return view;
    await page.waitForTimeout(250);
  }
  throw new Error(`the page never showed the ${template} template`);
}

const said = (msg) => `${spokenTime(msg.time)}. ${msg.text}`;
const row = (msg, colour) => ({time: msg.time, text: msg.text, colours: [colour, colour]});

async function assertNothingRan(page, problems) {
  assert.deepEqual(problems, []);
  for (const frame of page.frames()) {
    assert.equal(await frame.evaluate(() => window.__hdxPwned), undefined, frame.url());
  }
}

test('Apache lets no request through without a valid login', async () => {
  const cases = [
    {name: 'start page, no login', path: '/', user: null, status: 401},
    {name: 'notification page, no login', path: '/cgi-bin/heraldix?view=1', user: null, status: 401},
    {name: 'script, no login', path: '/heraldix.js', user: null, status: 401},
    {name: 'wrong password', path: '/cgi-bin/heraldix?view=1', user: 'demo:nope', status: 401},
    {name: 'unknown user', path: '/cgi-bin/heraldix?view=1', user: 'mallory:x', status: 401},
    {name: 'user name with markup', path: '/cgi-bin/heraldix?view=1', user: 'a<b>:x', status: 403},
    {name: 'stylesheet, logged in', path: '/heraldix.css', user: 'demo:demo', status: 200},
  ];
  for (const c of cases) {
    const res = await site.get(c.path, c.user);
    assert.equal(res.status, c.status, c.name);
  }
  // Only demo's view in the set-up reached the program.
  assert.deepEqual(Object.keys(site.seenLists()), ['CORP\\demo']);
});

test('demo hears the greeting, the fanfare and each new message once, newest first',
    {timeout: 60000}, async () => {
      const {context, page, problems} = await openStartPage('demo:demo');
      await page.click('#hdx-start');

      // The page walks the store backwards, in the order of -list.
      const walk = site.messages().reverse();
      const heard = new Set([m.m1.time, m.m2.time]);
      const fresh = walk.filter((msg) => !heard.has(msg.time));
      const first = await rowsOf(page, 'speak');
      assert.equal(first.heading, 'Notifications for user "demo" in domain "CORP"');
      assert.deepEqual(first.rows, walk.map((msg) => row(msg, heard.has(msg.time) ? kGrey : kWhite)));

      // A picture of the page while the last new message is being read.
      await page.waitForFunction((text) => (window.__hdxTrace || []).some((s) => {
        const e = JSON.parse(s);
        return e.what === 'row' && e.reading && e.text === text;
      }), fresh[1].text, {timeout: 30000});
      fs.mkdirSync(kArtifacts, {recursive: true});
      await page.screenshot({path: path.join(kArtifacts, 'start-page.png'), fullPage: true});

      await waitForSpoken(page, 3, 30000);
      await page.waitForTimeout(kPauseMs + 300);
      const trace = await traceOf(page);
      const greeting = 'Hello demo in domain CORP!';
      assert.deepEqual(only(trace, 'speak').map((e) => e.text), [greeting, ...fresh.map(said)]);

      // The fanfare and the herald's announcement come between the greeting
      // and the first message, the pause after every message.
      const spoken = only(trace, 'spoken');
      const speak = only(trace, 'speak');
      const between = (from, to) => trace.filter((e) => e.t >= from && e.t <= to);
      const announcing = between(spoken[0].t, speak[1].t);
      assert.ok(only(announcing, 'tone').length >= 4, JSON.stringify(trace));
      assert.ok(only(announcing, 'herald').some((e) => e.state === 'announce'), JSON.stringify(trace));
      assert.ok(speak[2].t - spoken[1].t >= kPauseMs - 50, `pause ${speak[2].t - spoken[1].t} ms`);

      // He moves his mouth while he speaks, idles after, and the row being
      // read is marked while it is read.
      const herald = only(trace, 'herald');
      assert.ok(herald.filter((e) => e.state === 'speaking').length >= 3);
      for (const e of herald.filter((e) => e.state === 'speaking')) {
        assert.ok(e.mouth.includes('talk'), JSON.stringify(e));
      }
      assert.equal(herald[herald.length - 1].state, '');
      assert.deepEqual(only(trace, 'row').map((e) => [e.text, e.reading]),
          [[fresh[0].text, true], [fresh[0].text, false], [fresh[1].text, true], [fresh[1].text, false]]);
      await assertNothingRan(page, problems);

      // After the refresh: the same messages grey, nothing more said.
      const second = await rowsOf(page, 'nospeak');
      assert.deepEqual(second.rows, walk.map((msg) => row(msg, kGrey)));
      await page.waitForTimeout((kWait1 + 1) * 1000);
      assert.equal(only(await traceOf(page), 'speak').length, 3);

      // A message that arrives now is read at the next refresh, without a click.
      m.m5 = site.addText('Service Spooler on PRN01 restarted');
      await waitForSpoken(page, 5, (kWait1 + 10) * 1000);
      assert.deepEqual(only(await traceOf(page), 'speak').map((e) => e.text).slice(3),
          [greeting, said(m.m5)]);

      // Statements from anyone but its own frame are not carried out.
      await page.evaluate(() => {
        const forged = {type: 'heraldix', kind: 'statements', batch: 'forged',
          statements: [{method: 'Speak', text: 'forged', row: -1}]};
        window.postMessage(forged, '*');
        const other = document.createElement('iframe');
        other.setAttribute('sandbox', 'allow-scripts');
        other.srcdoc = `<script>parent.postMessage(${JSON.stringify(forged)}, '*')</` + 'script>';
        document.body.append(other);
      });
      await page.waitForTimeout(1500);
      assert.deepEqual(only(await traceOf(page), 'speak').filter((e) => e.text === 'forged'), []);
      await assertNothingRan(page, problems);
      await context.close();
    });

test('another user hears every message again', {timeout: 60000}, async () => {
  const {context, page, problems} = await openStartPage('demo2:demo2');
  await page.click('#hdx-start');
  const view = await rowsOf(page, 'speak');
  assert.equal(view.heading, 'Notifications for user "demo2" in domain "CORP"');
  const newestFirst = site.messages().reverse();
  assert.deepEqual(view.rows, newestFirst.map((msg) => row(msg, kWhite)));
  await waitForSpoken(page, 1 + newestFirst.length, 40000);
  assert.deepEqual(only(await traceOf(page), 'speak').map((e) => e.text),
      ['Hello demo2 in domain CORP!', ...newestFirst.map(said)]);
  await assertNothingRan(page, problems);
  await context.close();
});

test('the page opened on its own asks for a click when the browser refuses to speak',
    {timeout: 30000}, async () => {
      const {context, page, problems} =
          await openStartPage('demo3:demo3', 'strict', '/cgi-bin/heraldix?view=alone');
      const notice = page.locator('#hdx-notice');
      await notice.waitFor({state: 'visible', timeout: 10000});
      assert.match(await notice.textContent(), /refused to speak/);
      assert.deepEqual(only(await traceOf(page), 'refused').map((e) => e.text),
          ['Hello demo3 in domain CORP!']);
      await notice.getByRole('button', {name: 'Read aloud'}).click();
      await waitForSpoken(page, 2, 10000);
      assert.deepEqual(only(await traceOf(page), 'speak').map((e) => e.text).slice(0, 2),
          ['Hello demo3 in domain CORP!', said(site.messages().pop())]);
      await assertNothingRan(page, problems);
      await context.close();
    });

test('a browser without a voice shows a notice and still shows the messages',
    {timeout: 30000}, async () => {
      const {context, page, problems} = await openStartPage('demo4:demo4', 'real');
      await page.click('#hdx-start');
      const view = await rowsOf(page, 'speak');
      assert.equal(view.rows.length, site.messages().length);
      const notice = page.locator('#hdx-notice');
      await notice.waitFor({state: 'visible', timeout: 15000});
      assert.match(await notice.textContent(), /no voice installed/);
      // The herald goes on through the messages, showing each for a while.
      await page.waitForFunction(() => (window.__hdxTrace || []).some((s) => {
        const e = JSON.parse(s);
        return e.what === 'row' && e.reading;
      }), null, {timeout: 15000});
      await assertNothingRan(page, problems);
      await context.close();
    });

test('stopping the server leaves nothing running', {timeout: 20000}, async () => {
  const exit = await site.stop();
  assert.equal(exit.code, 0, site.serverLog);
  assert.deepEqual(processesMentioning(site.dir), []);
});
