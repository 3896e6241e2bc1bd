'use strict';
// The installation and the browser most browser tests share: a Site started
// before the file's tests and a browser of the engine under test, both
// stopped and removed after them.

const {before, after} = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');

// How long after a quiet wait a page's look may come late.
const kLateLookMs = 10000;
const {Site, saidAt} = require('./site');
const {launch, openTab} = require('./browser');

// Registers the hooks and returns {site, browser}, filled once `before` has
// run; then `ready({site, browser})` is called (the file's hooks do not run
// one after another, so a second hook cannot wait for this one).
// `prepare(site)` runs between the site's start and the browser's.
function useSiteAndBrowser(siteOptions, {prepare = async () => {}, ready = () => {}} = {}) {
  const fixture = {site: null, browser: null};
  before(async () => {
    fixture.site = new Site(siteOptions);
    await fixture.site.start();
    await prepare(fixture.site);
    fixture.browser = await launch();
    ready(fixture);
  });
  after(async () => {
    if (fixture.browser) await fixture.browser.close();
    if (!fixture.site) return;
    await fixture.site.stop();
    if (process.env.HERALDIX_E2E_KEEP) console.log(`installation kept in ${fixture.site.dir}`);
    else fixture.site.remove();
  });
  return fixture;
}

// How the start page says a message: its time as a person would, its text.
const said = (msg) => `${saidAt(msg.time)}. ${msg.text}`;

// How one reading says `messages` (oldest first): a message's time only
// where it differs from the one before.
function saidInTurn(messages) {
  return messages.map((msg, i) => (i > 0 && saidAt(messages[i - 1].time) === saidAt(msg.time) ?
    msg.text : said(msg)));
}

// A spoken message's text without the time said before it.
const withoutTime = (text) => text.replace(/^(yesterday )?at \d{1,2}:\d\d\. /, '');

// Opens the start page in `context` and starts the announcements.
async function startIn(context, url) {
  const page = await openTab(context, url + '/');
  await page.click('#hdx-start');
  return page;
}

// Waits `ms` with `pages` (one or several) open, for a check that nothing
// happened meanwhile, and fails unless each page looked at the notifications
// in that time (its "Last look" line moved) or listens for news (a request
// waits at the server, which answers it at any change): a page that stalled
// would pass such a check without having been put to it. A look due near the
// end may come a moment late on a busy machine: then it waits for that look,
// and gives the page a second to act on it.
async function quietFor(pages, ms) {
  pages = [pages].flat();
  const lastLook = (page) => page.textContent('#hdx-last');
  const listening = (page) => page.evaluate(() => 'hdxListening' in document.body.dataset);
  const before = await Promise.all(pages.map(lastLook));
  await pages[0].waitForTimeout(ms);
  await Promise.all(pages.map(async (page, i) => {
    if (await lastLook(page) !== before[i] || await listening(page)) return;
    await page.waitForFunction((text) => document.getElementById('hdx-last').textContent !== text,
        before[i], {timeout: kLateLookMs}).catch(() =>
      assert.fail(`page ${i + 1} did not look at the notifications in ${ms + kLateLookMs} ms`));
    await page.waitForTimeout(1000);
  }));
}

// While the site's server is down, a listener of the test's own on its port
// counts the page's attempts to reach it and drops each connection at once, as
// a lost connection. close() frees the port for the server again.
async function countAttemptsWhileDown(port) {
  let attempts = 0;
  const listener = net.createServer((socket) => {
    attempts++;
    socket.on('error', () => {});
    socket.destroy();
  });
  // Apache may hold the port for a moment after it ended.
  for (let tries = 0; ; tries++) {
    try {
      await new Promise((resolve, reject) => {
        listener.once('error', reject);
        listener.listen(port, '127.0.0.1', resolve);
      });
      break;
    } catch (e) {
      if (e.code !== 'EADDRINUSE' || tries === 50) throw e;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  return {
    count: () => attempts,
    close: () => new Promise((resolve) => listener.close(resolve)),
  };
}

module.exports = {useSiteAndBrowser, said, saidInTurn, withoutTime, startIn, quietFor,
  countAttemptsWhileDown};
