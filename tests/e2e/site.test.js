'use strict';
// What the site lets through to the program, and how the start page fits a
// phone: only GET and POST from the site itself reach the program, bodies
// are capped, answers carry a policy that fits the page, pages go out
// compressed and static files are revalidated, not fetched again.

const {test, afterEach} = require('node:test');
const assert = require('node:assert/strict');
const {useSiteAndBrowser} = require('./fixture');
const fs = require('node:fs');
const path = require('node:path');
const {newUserContext, openTab, traceOf, accessibilityViolations, withTraceOnFailure, kEngine} =
    require('./browser');

const kArtifacts = path.join(__dirname, 'artifacts');

// Contexts a test opened; closed after it also when it failed, so that a page
// left open does not read what the next test adds.
const opened = [];
afterEach(() => Promise.all(opened.splice(0).map((c) => c.close().catch(() => {}))));
async function openContext(...args) {
  const context = await newUserContext(...args);
  opened.push(context);
  return context;
}

const kUser = 'demo:demo';
let site;
let browser;

useSiteAndBrowser({users: [kUser], browserwait1: 5, browserwait2: 6}, {
  ready: (f) => ({site, browser} = f),
  prepare: async (site) => {
    site.addText('Backup of FS01 finished without errors');
    site.addText('A long line without any blank: ' + 'x'.repeat(300));
    site.addText('A long report: ' + 'disk quota exceeded on share '.repeat(20));
  },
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
      const context = await openContext(browser, kUser);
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

test('a 390 px phone: no horizontal scrolling; the herald is no tab stop; Test voice speaks',
    {timeout: 30000}, async () => {
      const context = await openContext(browser, kUser, {viewport: {width: 390, height: 844}});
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
      await context.close();
    });

// What each view shows: [{time, lines, title}] per time cell, and the
// background of a new and of a heard row's text cell.
function looks(page) {
  return page.evaluate(() => {
    const lines = (cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      return new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top))).size;
    };
    const background = (selector) => {
      const cell = document.querySelector(selector);
      return cell ? getComputedStyle(cell).backgroundColor : null;
    };
    return {
      times: Array.from(document.querySelectorAll('#hdx-rows td:first-child')).map((td) =>
        ({time: td.textContent, lines: lines(td), title: td.title})),
      newBackground: background('#hdx-rows tr.hdx-new > td:last-child'),
      seenBackground: background('#hdx-rows tr.hdx-seen > td:last-child'),
      page: getComputedStyle(document.body).backgroundColor,
    };
  });
}

// Relative luminance of "rgb(r, g, b)".
function luminance(colour) {
  const [r, g, b] = colour.match(/\d+/g).slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

const kViews = [
  {name: 'light', viewport: {width: 1280, height: 800}, colorScheme: 'light', page: 'rgb(247, 244, 236)'},
  {name: 'dark', viewport: {width: 1280, height: 800}, colorScheme: 'dark', page: 'rgb(20, 24, 31)'},
  {name: 'phone', viewport: {width: 390, height: 844}, colorScheme: 'light', page: 'rgb(247, 244, 236)'},
];

test('light, dark and phone: no accessibility violations, each time on one line beside long ' +
    'messages, new rows lighter than heard ones', {timeout: 240000}, async () => {
  await site.markAllRead(kUser);
  site.addText('Fresh: printer PRN07 jammed');
  for (const view of kViews) {
    const context = await openContext(browser, kUser, {viewport: view.viewport,
      colorScheme: view.colorScheme});
    const page = await openTab(context, site.url + '/');
    // Before the start: new and heard rows side by side.
    await page.waitForSelector('#hdx-rows tr.hdx-new');
    const seen = await looks(page);
    assert.equal(seen.page, view.page, view.name);
    assert.ok(luminance(seen.newBackground) > luminance(seen.seenBackground),
        `${view.name}: new ${seen.newBackground}, heard ${seen.seenBackground}`);
    for (const t of seen.times) {
      assert.equal(t.lines, 1, `${view.name}: ${t.time}`);
      assert.match(t.time, /^\d{1,2} [A-Z][a-z]{2} \d\d:\d\d:\d\d$/, view.name);
      assert.match(t.title, /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d:\d{3} UTC\+05:45$/, view.name);
    }
    assert.deepEqual(await accessibilityViolations(page), [], `${view.name}, before the start`);
    // Started, with the settings open.
    await page.click('#hdx-start');
    await page.click('summary');
    // Read to the end: how soon is not this test's matter, a busy machine gets time.
    await withTraceOnFailure(page, page.waitForFunction(() =>
      document.querySelectorAll('#hdx-rows tr.hdx-new').length === 0, null, {timeout: 60000}),
    view.name);
    assert.deepEqual(await accessibilityViolations(page), [], `${view.name}, started`);
    fs.mkdirSync(kArtifacts, {recursive: true});
    await page.screenshot({path: path.join(kArtifacts, `view-${view.name}-${kEngine}.png`)});
    await site.markAllRead(kUser);  // nothing left for the next view to read
    // Closed before the next view's message comes: a page still open would
    // claim it, and another browser leaves a claimed message for a while.
    await context.close();
    site.addText(`Fresh again after the ${view.name} view`);
  }
});

test('reading a row further down scrolls the table, not the status line off the screen',
    {timeout: 90000}, async () => {
      await site.markAllRead(kUser);
      for (let i = 1; i <= 12; i++) site.addText(`Queue ${i} is full`);
      const context = await openContext(browser, kUser, {viewport: {width: 1280, height: 640},
        ms: 1500});
      const page = await openTab(context, site.url + '/');
      await page.click('#hdx-start');
      // The oldest of the twelve is the lowest new row: measure while it is read.
      await page.waitForFunction(() => {
        const tr = document.querySelector('#hdx-rows tr.hdx-reading');
        return tr !== null && tr.textContent.endsWith('Queue 1 is full');
      }, null, {timeout: 60000})
          .catch(async (e) => assert.fail(`${e.message}\n${JSON.stringify(await traceOf(page))}`));
      const where = await page.evaluate(() => {
        const status = document.getElementById('hdx-status').getBoundingClientRect();
        const box = document.getElementById('hdx-scroll');
        const read = document.querySelector('#hdx-rows tr.hdx-reading').getBoundingClientRect();
        const shown = box.getBoundingClientRect();
        return {pageScroll: window.scrollY, statusTop: status.top, tableScroll: box.scrollTop,
          read: [read.top, read.bottom], box: [shown.top, shown.bottom]};
      });
      assert.equal(where.pageScroll, 0, JSON.stringify(where));
      assert.ok(where.statusTop >= 0, JSON.stringify(where));
      assert.ok(where.tableScroll > 0, JSON.stringify(where));
      // The row being read is in sight within the table's box.
      assert.ok(where.read[0] >= where.box[0] && where.read[1] <= where.box[1] + 1,
          JSON.stringify(where));
      await context.close();
    });

test('more than 101 rows heard: the older ones are cut off, and the page says so',
    {timeout: 90000}, async () => {
      for (let i = 0; i < 101; i++) site.heraldix('-addtext', `Filler ${i}`);
      await site.markAllRead(kUser);
      const context = await openContext(browser, kUser);
      const page = await openTab(context, site.url + '/');
      await page.waitForSelector('#hdx-cutoff', {state: 'visible', timeout: 10000});
      assert.equal(await page.locator('#hdx-rows tr').count(), 101);
      const alone = await openTab(context, site.url + '/cgi-bin/heraldix?view=alone');
      await alone.waitForSelector('#hdx-cutoff', {state: 'visible', timeout: 10000});
      await context.close();
    });
