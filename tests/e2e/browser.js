'use strict';
// Headless Chromium for the browser tests: contexts logged in to a Site,
// with browser_trace.js recording what the page hands to speechSynthesis.

const {chromium} = require('playwright-core');
const {installTrace} = require('./browser_trace');
const {kBrowserTimeZone} = require('./site');

const kChromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

function launch(extraArgs = [], env = undefined) {
  return chromium.launch({executablePath: '/usr/bin/chromium', args: [...kChromiumArgs, ...extraArgs],
    env});
}

// A browser context logged in as `user` ("name:password"): its own cookies,
// storage and locks, as one browser of that user.
// `lang` is the stand-in voice's language.
async function newUserContext(browser, user, {voice = 'fake', ms = 250, viewport, lang = 'en-US'} = {}) {
  const [username, password] = user.split(':');
  const context = await browser.newContext({
    httpCredentials: {username, password},
    viewport: viewport || {width: 1100, height: 820},
    timezoneId: kBrowserTimeZone,
  });
  await context.addInitScript(installTrace, {voice, ms, lang});
  return context;
}

// Opens `url` in a new tab of `context`; problems collects page errors and dialogs.
async function openTab(context, url) {
  const page = await context.newPage();
  page.problems = [];
  page.on('dialog', (d) => {
    page.problems.push(`dialog: ${d.message()}`);
    d.dismiss().catch(() => {});
  });
  page.on('pageerror', (e) => page.problems.push(`page error: ${e.message}`));
  await page.goto(url);
  return page;
}

async function traceOf(page) {
  return (await page.evaluate(() => window.__hdxTrace || [])).map((s) => JSON.parse(s));
}

const only = (trace, what) => trace.filter((e) => e.what === what);

// The texts handed to speechSynthesis.speak in `page`.
async function spokenTexts(page, what = 'speak') {
  return only(await traceOf(page), what).map((e) => e.text);
}

// Waits until the trace of `page` holds `count` entries of kind `what`.
async function waitForTrace(page, what, count, timeout) {
  await page.waitForFunction(
      ([w, n]) => (window.__hdxTrace || []).filter((s) => JSON.parse(s).what === w).length >= n,
      [what, count], {timeout, polling: 100});
}

// The rows the start page shows: [{time, text, isNew, colour}].
function rowsShown(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('#hdx-rows tr')).map((tr) => ({
    time: tr.cells[0].textContent,
    text: tr.cells[1].textContent.replace(/^(New|Seen) /, ''),
    tag: tr.querySelector('.hdx-tag').textContent,
    colour: getComputedStyle(tr.cells[1]).backgroundColor,
  })));
}

module.exports = {launch, newUserContext, openTab, traceOf, only, spokenTexts, waitForTrace,
  rowsShown};
