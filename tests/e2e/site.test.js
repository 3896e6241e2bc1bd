'use strict';
// What the site lets through to the program, and how the start page fits a
// phone: only GET and POST from the site itself reach the program, bodies
// are capped, answers carry a policy that fits the page, pages go out
// compressed and static files are revalidated, not fetched again.

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const {Site} = require('./site');
const {launch, newUserContext, openTab, traceOf} = require('./browser');

const kUser = 'demo:demo';
let site;
let browser;

before(async () => {
  site = new Site({users: [kUser], browserwait1: 5, browserwait2: 6});
  await site.start();
  site.addText('Backup of FS01 finished without errors');
  site.addText('A long line without any blank: ' + 'x'.repeat(300));
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (site) {
    await site.stop();
    site.remove();
  }
});

const kProgram = '/cgi-bin/heraldix';

test('only GET and POST from this site reach the program; nothing else writes', async () => {
  const foreign = 'http://evil.example';
  const cases = [
    {name: 'HEAD', init: {method: 'HEAD'}, status: 405},
    {name: 'OPTIONS', init: {method: 'OPTIONS'}, status: 405},
    {name: 'an invented method', init: {method: 'MARK'}, status: 405},
    {name: 'a link followed from another site', init: {headers: {'Sec-Fetch-Site': 'cross-site'}},
      status: 403},
    {name: 'a subdomain', init: {headers: {'Sec-Fetch-Site': 'same-site'}}, status: 403},
    {name: 'a form posted by another site', init: {method: 'POST', body: 'markall=1',
      headers: {'Origin': foreign}}, status: 403},
    {name: 'an origin that only starts like ours', init: {method: 'POST', body: 'markall=1',
      headers: {'Origin': `${site.url}.evil.example`}}, status: 403},
    {name: 'a body over 8 KiB', init: {method: 'POST', body: 'x=' + 'a'.repeat(9000)}, status: 413},
  ];
  for (const c of cases) {
    const res = await site.get(kProgram + '?mark=yes', kUser, c.init);
    assert.equal(res.status, c.status, c.name);
    if (c.status === 405) assert.match(res.headers.get('allow'), /GET, POST/, c.name);
  }
  assert.equal((await site.raw('TRACE', kProgram, kUser)).status, 405);
  assert.equal((await site.raw('TRACE', '/', kUser)).status, 405);
  assert.deepEqual(site.seenLists(), {}, 'a refused request marked messages');
  // What the site's own page sends gets through.
  const own = await site.get(kProgram + '?mark=no', kUser,
      {headers: {'Sec-Fetch-Site': 'same-origin', 'Origin': site.url}});
  assert.equal(own.status, 200);
});

test('a client that sends its body a byte at a time is cut off, and adds go on meanwhile',
    {timeout: 60000}, async () => {
      const net = require('node:net');
      const started = Date.now();
      const socket = net.connect(site.port, '127.0.0.1');
      const auth = Buffer.from(kUser).toString('base64');
      socket.write(`POST ${kProgram} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic ${auth}\r\n` +
          'Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 4000\r\n\r\n');
      let answer = '';
      socket.on('data', (d) => (answer += d));
      const trickle = setInterval(() => socket.write('a'), 2000);
      const closed = new Promise((resolve) => socket.on('close', resolve));
      socket.on('error', () => {});
      await new Promise((resolve) => setTimeout(resolve, 3000));
      const addStart = Date.now();
      site.addText('Added while a client trickles');
      assert.ok(Date.now() - addStart < 5000, `the add took ${Date.now() - addStart} ms`);
      await closed;
      clearInterval(trickle);
      const lasted = Date.now() - started;
      assert.ok(lasted < 40000, `the slow client was served for ${lasted} ms`);
      assert.match(answer, /^HTTP\/1\.1 408|^$/);
    });

test('answers carry a policy that fits the page; pages compressed; static files revalidated',
    async () => {
      const page = await site.get(kProgram + '?mark=no', kUser,
          {headers: {'Accept-Encoding': 'gzip'}});
      const csp = page.headers.get('content-security-policy');
      assert.match(csp, /script-src 'self'(;|$)/);
      assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval/);
      assert.match(csp, /frame-ancestors 'self'/);
      assert.equal(page.headers.get('x-content-type-options'), 'nosniff');
      assert.equal(page.headers.get('referrer-policy'), 'same-origin');
      assert.equal(page.headers.get('content-encoding'), 'gzip');

      for (const file of ['/start.js', '/heraldix.css', '/herald.svg']) {
        const first = await site.get(file, kUser, {headers: {'Accept-Encoding': 'gzip'}});
        assert.equal(first.status, 200, file);
        const validator = first.headers.get('last-modified');
        assert.ok(validator, file);
        const again = await site.get(file, kUser,
            {headers: {'Accept-Encoding': 'gzip', 'If-Modified-Since': validator}});
        assert.equal(again.status, 304, file);
      }
    });

test('in the browser: a link from another site is refused, the site\'s own page works',
    {timeout: 30000}, async () => {
      // A page of another site (localhost is not 127.0.0.1's site) that links to the program.
      const http = require('node:http');
      const foreign = http.createServer((req, res) => {
        res.writeHead(200, {'Content-Type': 'text/html'});
        res.end(`<a id="go" href="${site.url}${kProgram}?view=from-elsewhere">notifications</a>`);
      });
      await new Promise((resolve) => foreign.listen(0, 'localhost', resolve));
      const context = await newUserContext(browser, kUser);
      try {
        const page = await openTab(context, `http://localhost:${foreign.address().port}/`);
        const [response] = await Promise.all([page.waitForNavigation(), page.click('#go')]);
        assert.equal(response.status(), 403);
        assert.deepEqual(site.seenLists(), {});
        const own = await openTab(context, site.url + '/');
        await own.waitForSelector('#hdx-rows tr');
        assert.deepEqual(own.problems, []);
        assert.deepEqual(site.seenLists(), {});
      } finally {
        await context.close();
        foreign.close();
      }
    });

test('a 390 px phone: no horizontal scrolling; dark mode; the herald is no tab stop',
    {timeout: 30000}, async () => {
      const context = await newUserContext(browser, kUser, {viewport: {width: 390, height: 844}});
      const page = await openTab(context, site.url + '/');
      await page.click('#hdx-start');
      await page.waitForSelector('#hdx-rows tr.hdx-seen');
      await page.click('summary');  // the voice settings open
      const widths = await page.evaluate(() =>
        [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
      assert.ok(widths[0] <= widths[1], `scroll width ${widths[0]} > ${widths[1]}`);
      assert.equal(await page.evaluate(() => document.querySelectorAll('main').length), 1);
      // Tabbing goes from control to control, never into the herald.
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press('Tab');
        assert.notEqual(await page.evaluate(() => document.activeElement.id), 'hdx-herald');
      }
      // "Test voice" speaks, at the rate chosen.
      await page.$eval('#hdx-rate', (input) => {
        input.value = '1.5';
        input.dispatchEvent(new Event('change'));
      });
      await page.click('#hdx-test');
      await page.waitForFunction(() => (window.__hdxTrace || []).some((s) =>
        JSON.parse(s).text === 'This is how the herald sounds.'), null, {timeout: 5000});
      const test = (await traceOf(page)).find((e) => e.text === 'This is how the herald sounds.');
      assert.equal(test.rate, 1.5);
      await page.emulateMedia({colorScheme: 'dark'});
      const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(background, 'rgb(20, 24, 31)');
      await context.close();
    });

test('more than 101 rows heard: the older ones are cut off, and the page says so',
    {timeout: 30000}, async () => {
      for (let i = 0; i < 101; i++) site.heraldix('-addtext', `Filler ${i}`);
      await site.markAllRead(kUser);
      const context = await newUserContext(browser, kUser);
      const page = await openTab(context, site.url + '/');
      await page.waitForSelector('#hdx-cutoff', {state: 'visible', timeout: 10000});
      assert.equal(await page.locator('#hdx-rows tr').count(), 101);
      const alone = await openTab(context, site.url + '/cgi-bin/heraldix?view=alone');
      await alone.waitForSelector('#hdx-cutoff', {state: 'visible', timeout: 10000});
      await context.close();
    });
