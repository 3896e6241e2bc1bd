'use strict';
// The wall view end to end: the start page on a wall screen, read from
// across the room. Large rows fill the screen from near its top, the herald
// and the controls keep out of the way, new, heard and critical rows differ
// in light and dark, the switch is remembered and the address overrides it.

const {test, afterEach} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {useSiteAndBrowser} = require('./fixture');
const {newUserContext, openTab, accessibilityViolations, kEngine} = require('./browser');

const kArtifacts = path.join(__dirname, 'artifacts');
const kUser = 'wall:wall';
// How many rows of a store of 30 a wall screen shows whole, at least.
const kRowsInSight = 10;
// The readable size from 3 m: the rows' capitals, measured, in pixels. On a
// 1080p screen of 40 inches a pixel is 0.46 mm, so 33 px is 15 mm.
const kViewports = [
  {name: '1920x1080', viewport: {width: 1920, height: 1080}, fontPx: 46, capPx: 33},
  {name: '1280x800', viewport: {width: 1280, height: 800}, fontPx: 32, capPx: 23},
];
const kTexts = ['Backup of FS01 finished without errors', 'Printer PRN02 is out of paper',
  'Disk D: on DB02 is 91% full', 'Service Spooler on PRN01 restarted', 'UPS on rack 4 runs on battery',
  'Switch SW3 port 7 down', 'Link to the branch office is slow', 'Certificate of www expires in 9 days'];

let site;
let browser;

useSiteAndBrowser({users: [kUser], browserwait1: 5, browserwait2: 6,
  registry: {critical: '^critical:', criticalrepeat: 30}}, {
  ready: (f) => ({site, browser} = f),
  prepare: async (site) => {
    // 28 heard and 2 new: a store of 30.
    for (let i = 0; i < 28; i++) site.heraldix('-addtext', `${kTexts[i % kTexts.length]} (${i + 1})`);
    await site.markAllRead(kUser);
    site.addText('Queue MAIL-OUT holds 1200 messages');
    site.addText('Backup of FS02 failed: tape not found');
  },
});

const opened = [];
afterEach(() => Promise.all(opened.splice(0).map((c) => c.close().catch(() => {}))));

async function openPage(address, options) {
  const context = await newUserContext(browser, kUser, options);
  opened.push(context);
  const page = await openTab(context, site.url + address);
  await page.waitForSelector('#hdx-rows tr');
  return page;
}

const isWall = (page) => page.evaluate(() => document.documentElement.classList.contains('hdx-wall'));

// Where things are on the screen, and how large the rows' type is.
function layoutOf(page) {
  return page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      const shown = r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
      return {top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height, shown};
    };
    const rows = Array.from(document.querySelectorAll('#hdx-rows tr'));
    const text = rows[0].cells[1];
    const style = getComputedStyle(text);
    // The capitals' height as the browser draws them in the rows' font.
    const context = document.createElement('canvas').getContext('2d');
    context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const scroller = document.getElementById('hdx-scroll').getBoundingClientRect();
    const bottom = Math.min(innerHeight, scroller.bottom);
    return {
      width: innerWidth,
      height: innerHeight,
      scrollWidth: document.documentElement.scrollWidth,
      rows: rows.length,
      inSight: rows.filter((tr) => tr.getBoundingClientRect().bottom <= bottom + 0.5).length,
      firstRow: box(rows[0]),
      fontPx: parseFloat(style.fontSize),
      capPx: context.measureText('H').actualBoundingBoxAscent,
      herald: box(document.getElementById('hdx-herald')),
      controls: box(document.getElementById('hdx-controls')),
      history: box(document.getElementById('hdx-history')),
      status: {...box(document.getElementById('hdx-status')),
        text: document.getElementById('hdx-status').textContent},
      leave: {...box(document.getElementById('hdx-wall')),
        text: document.getElementById('hdx-wall').textContent},
    };
  });
}

test('on a wall screen, large rows fill the screen from near its top, and the herald and the ' +
    'controls keep out of the way', {timeout: 90000}, async (t) => {
  for (const v of kViewports) {
    const page = await openPage('/?view=wall', {viewport: v.viewport});
    await page.click('#hdx-start');
    // Started: the controls would show now in the ordinary view.
    await page.waitForFunction(() => /Announcements are on/.test(
        document.getElementById('hdx-status').textContent), null, {timeout: 20000});
    const at = await layoutOf(page);
    const where = `${v.name}: ${JSON.stringify(at)}`;
    t.diagnostic(`${v.name}: rows' type ${at.fontPx} px, capitals ${at.capPx} px, ` +
        `${at.inSight} rows in sight, the first at ${at.firstRow.top} px`);
    assert.equal(at.rows, 30, where);
    assert.ok(at.fontPx >= v.fontPx, where);
    assert.ok(at.capPx >= v.capPx, where);
    assert.ok(at.inSight >= kRowsInSight, where);
    // The rows start in the top eighth of the screen, under a thin strip.
    assert.ok(at.firstRow.top <= at.height / 8, where);
    assert.ok(at.herald.shown && at.herald.bottom <= at.firstRow.top && at.herald.height <=
        at.height / 10, where);
    assert.equal(at.controls.shown, false, where);
    assert.equal(at.history.shown, false, `${where}: looking back is for a desk`);
    // The state stays in sight, and so does the way back.
    assert.ok(at.status.shown && at.status.bottom <= at.firstRow.top, where);
    assert.ok(at.leave.shown && at.leave.bottom <= at.firstRow.top && at.leave.right <= at.width,
        where);
    assert.equal(at.leave.text, 'Leave wall view', where);
    assert.ok(at.scrollWidth <= at.width, `${where}: nothing sticks out sideways`);
    assert.deepEqual(page.problems, [], v.name);

    // Leaving it brings the herald and the controls back, large as before.
    await page.click('#hdx-wall');
    const desk = await layoutOf(page);
    assert.equal(desk.controls.shown, true, v.name);
    assert.equal(desk.history.shown, true, v.name);
    assert.ok(desk.herald.height > at.herald.height, v.name);
    assert.ok(desk.fontPx < at.fontPx, v.name);
  }
});

// Colour distance as the eye sees it (CIE76 in Lab, D65) between "rgb(...)" values.
function labOf(colour) {
  const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  const xyz = [(0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, 0.2126 * r + 0.7152 * g +
    0.0722 * b, (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883];
  const [x, y, z] = xyz.map((t) => (t > 216 / 24389 ? Math.cbrt(t) : (24389 / 27 * t + 16) / 116));
  return [116 * y - 16, 500 * (x - y), 200 * (y - z)];
}

function colourDistance(a, b) {
  const [p, q] = [labOf(a), labOf(b)];
  return Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// Far enough apart to tell at a glance (2.3 is just noticeable side by side).
const kDistinct = 20;

const kLooks = [
  {view: 'wall', scheme: 'light', viewport: kViewports[0].viewport},
  {view: 'wall', scheme: 'dark', viewport: kViewports[0].viewport},
  {view: 'wall', scheme: 'light', viewport: kViewports[1].viewport},
  {view: 'wall', scheme: 'dark', viewport: kViewports[1].viewport},
  {view: 'desk', scheme: 'light', viewport: kViewports[1].viewport},
  {view: 'desk', scheme: 'dark', viewport: kViewports[1].viewport},
];

test('new, heard and critical rows look distinct in light and dark, in both views, and ' +
    'axe-core finds nothing to fault', {timeout: 120000}, async () => {
  // What the last test heard is heard; two new ones and a critical one wait.
  site.addText('Printer PRN07 jammed');
  site.addText('Disk C: on FS03 is 95% full');
  site.addText('critical: core switch CSW-01 down');
  fs.mkdirSync(kArtifacts, {recursive: true});
  for (const look of kLooks) {
    const name = `${look.view}-${look.viewport.width}x${look.viewport.height}-${look.scheme}`;
    const page = await openPage(`/?view=${look.view}`, {viewport: look.viewport,
      colorScheme: look.scheme});
    await page.waitForSelector('#hdx-rows tr.hdx-urgent');
    await page.waitForSelector('#hdx-critical');
    assert.equal(await isWall(page), look.view === 'wall', name);
    const colours = await page.evaluate(() => {
      const background = (selector) =>
        getComputedStyle(document.querySelector(selector)).backgroundColor;
      return {
        new: background('#hdx-rows tr.hdx-new:not(.hdx-urgent) > td:last-child'),
        heard: background('#hdx-rows tr.hdx-seen > td:last-child'),
        critical: background('#hdx-rows tr.hdx-urgent > td:last-child'),
        tag: document.querySelector('#hdx-rows tr.hdx-urgent .hdx-tag').textContent,
      };
    });
    assert.equal(colours.tag, 'Critical', name);
    // The banner and the status line stay in sight above the rows.
    const above = await page.evaluate(() => {
      const box = (el) => {
        const {top, bottom, height} = el.getBoundingClientRect();
        return {top, bottom, height};
      };
      return {banner: box(document.getElementById('hdx-critical')),
        status: box(document.getElementById('hdx-status')),
        row: box(document.querySelector('#hdx-rows tr'))};
    });
    for (const part of [above.banner, above.status]) {
      assert.ok(part.top >= 0 && part.height > 0 && part.bottom <= above.row.top,
          `${name}: ${JSON.stringify(above)}`);
    }
    for (const [a, b] of [['new', 'heard'], ['new', 'critical'], ['heard', 'critical']]) {
      const distance = colourDistance(colours[a], colours[b]);
      assert.ok(distance >= kDistinct, `${name}: ${a} ${colours[a]} and ${b} ${colours[b]} ` +
          `are ${distance.toFixed(1)} apart`);
    }
    assert.deepEqual(await accessibilityViolations(page), [], name);
    await page.screenshot({path: path.join(kArtifacts, `${name}-${kEngine}.png`)});
    assert.deepEqual(page.problems, [], name);
  }
});

test('the switch: remembered across a reload, overridden by the address', {timeout: 60000},
    async () => {
      const context = await newUserContext(browser, kUser);
      opened.push(context);
      const page = await openTab(context, site.url + '/');
      // Each step: where the page goes (or a click on the switch), the view it shows then.
      const steps = [
        {go: '/', wall: false},
        {click: true, wall: true},
        {reload: true, wall: true},
        {go: '/?view=desk', wall: false},
        {go: '/', wall: true},
        {go: '/?view=wall', wall: true},
        {click: true, wall: false, address: '/'},
        {reload: true, wall: false},
        {go: '/?view=wall', wall: true},
        {go: '/', wall: false},
      ];
      for (const [i, step] of steps.entries()) {
        if (step.go) await page.goto(site.url + step.go);
        if (step.reload) await page.reload();
        if (step.click) await page.click('#hdx-wall');
        const what = `step ${i + 1}: ${JSON.stringify(step)}`;
        await page.waitForSelector('#hdx-wall');
        assert.equal(await isWall(page), step.wall, what);
        assert.equal(await page.textContent('#hdx-wall'), step.wall ? 'Leave wall view' : 'Wall view',
            what);
        if (step.address) {
          assert.equal(await page.evaluate(() => location.pathname + location.search), step.address,
              what);
        }
      }
      assert.deepEqual(page.problems, []);
    });
