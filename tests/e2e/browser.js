'use strict';
// The browser for the browser tests, chosen by HERALDIX_BROWSER:
//   chromium  (default) headless Chromium through playwright-core
//   firefox   headless Firefox ESR through puppeteer-core over WebDriver BiDi
// Both give the tests one API, the part of Playwright's they use: contexts
// logged in to a Site, with browser_trace.js recording what the page hands
// to speechSynthesis. Firefox's pages are wrapped to answer like
// Playwright's.

const {installTrace} = require('./browser_trace');
const {kBrowserTimeZone} = require('./site');

const kEngine = process.env.HERALDIX_BROWSER || 'chromium';
if (!['chromium', 'firefox'].includes(kEngine)) {
  throw new Error(`HERALDIX_BROWSER is ${kEngine}; chromium or firefox`);
}
const kDefaultViewport = {width: 1100, height: 820};

const kChromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Launches the browser. `speech` lets it speak through speech-dispatcher;
// `env` is its environment; `colorScheme` 'dark' makes it prefer dark pages
// (Firefox can only choose that at launch); `kiosk` lets pages make sound
// without a click, as a wall screen's browser set up for it (deploy/README.md).
// An array is taken as extra Chromium arguments, as before:
// ['--enable-speech-dispatcher'] asks for speech.
function launch(options = {}, env = undefined) {
  if (Array.isArray(options)) {
    options = {speech: options.includes('--enable-speech-dispatcher'), env};
  }
  const {speech = false, colorScheme = 'light', kiosk = false} = options;
  // The browser's own clock in the tests' time zone, for pages and workers
  // alike. Without speech, Firefox finds no speech service to start.
  const environment = {...(options.env || process.env), TZ: kBrowserTimeZone};
  if (!speech) environment.SPEECHD_ADDRESS = 'unix_socket:/nonexistent/heraldix-no-voice';
  return kEngine === 'firefox' ? launchFirefox({speech, colorScheme, kiosk, env: environment}) :
      launchChromium({speech, kiosk, env: environment});
}

async function launchChromium({speech, kiosk, env}) {
  const {chromium} = require('playwright-core');
  const args = [...kChromiumArgs];
  if (speech) args.push('--enable-speech-dispatcher');
  if (kiosk) args.push('--autoplay-policy=no-user-gesture-required');
  const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args, env});
  browser.engine = 'chromium';
  return browser;
}

// ---- Firefox ----------------------------------------------------------------

// media.autoplay.default 0 is what Firefox's Permissions.Autoplay.Default
// "allow-audio-video" policy sets.
const kFirefoxPrefs = (colorScheme, kiosk) => ({
  'media.webspeech.synth.enabled': true,
  'layout.css.prefers-color-scheme.content-override': colorScheme === 'dark' ? 0 : 1,
  ...(kiosk ? {'media.autoplay.default': 0} : {}),
});

// A command the browser has not answered within this fails with its name,
// instead of holding its test until the runner gives up on it.
const kFirefoxCommandMs = 40000;
// So no wait for the page is one command longer than that: in turns of this.
const kFirefoxWaitTurnMs = 15000;
// A page's beacons (what it heard, sent as it goes) may still be under way
// when its context closes, and then lack the context's login: Firefox then
// stops opening tabs. So a context's pages leave first, and the context
// closes this long after.
const kFirefoxBeaconMs = 1000;
// Should Firefox open no tab all the same, a context whose tab has not come
// after this long moves to a fresh Firefox, which the later contexts use too.
const kFirefoxTabMs = 10000;
// The most fresh browsers one test file takes before it gives up.
const kMostFreshFirefoxes = 3;
// Closing a stuck Firefox is waited for this long, then its process is killed.
const kFirefoxCloseMs = 10000;

// Waits until `fn(...args)` is true in the puppeteer `page`, for at most
// `timeout` ms; returns its value's handle as puppeteer does.
async function waitInTurns(page, fn, args, {timeout, polling}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const turn = Math.min(kFirefoxWaitTurnMs, Math.max(deadline - Date.now(), 1));
    try {
      return await page.waitForFunction(fn, {timeout: turn, polling}, ...args);
    } catch (e) {
      if (e.name !== 'TimeoutError' || Date.now() >= deadline) throw e;
    }
  }
}

async function launchFirefox(launched) {
  return new FirefoxBrowser(await startFirefox(launched), launched);
}

// One Firefox process, as puppeteer's browser.
function startFirefox({colorScheme = 'light', kiosk, env}) {
  const puppeteer = require('puppeteer-core');
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: true,
    env,
    extraPrefsFirefox: kFirefoxPrefs(colorScheme, kiosk),
    defaultViewport: null,
    protocolTimeout: kFirefoxCommandMs,
  });
}

// `promise`'s value, or `late` when it has not settled within `ms`.
async function within(promise, ms, late) {
  let timer;
  try {
    return await Promise.race([promise,
      new Promise((resolve) => (timer = setTimeout(resolve, ms, late)))]);
  } finally {
    clearTimeout(timer);
  }
}

// Closes puppeteer's `browser`, or kills its process when it does not close.
async function closeFirefox(browser) {
  const closed = await within(browser.close().then(() => true, () => false), kFirefoxCloseMs,
      false);
  if (!closed && browser.process()) browser.process().kill('SIGKILL');
}

class FirefoxBrowser {
  constructor(browser, launched) {
    this.browser = browser;
    this.launched = launched;
    this.engine = 'firefox';
    this.darkBrowser = null;
    this.stuck = [];  // Firefoxes that opened no tab, with pages of tests still open
  }

  // A new context in this Firefox, or, when `instead` (a context whose tab
  // never came) is of it, in a fresh one that takes its place.
  async newContextInstead(instead) {
    if (instead.browser() === this.browser) {
      if (this.stuck.length >= kMostFreshFirefoxes) {
        throw new Error(`Firefox opened no tab in ${kFirefoxTabMs} ms, ` +
            `${this.stuck.length + 1} times`);
      }
      console.error(`# Firefox opened no tab in ${kFirefoxTabMs} ms: a fresh Firefox takes over`);
      this.stuck.push(this.browser);
      this.browser = await startFirefox(this.launched);
    }
    return this.browser.createBrowserContext();
  }

  // A context that prefers dark pages lives in a browser of its own.
  async darkTwin() {
    if (!this.darkBrowser) {
      this.darkBrowser = await launchFirefox({...this.launched, colorScheme: 'dark'});
    }
    return this.darkBrowser;
  }

  async close() {
    if (this.darkBrowser) await this.darkBrowser.close();
    for (const browser of [...this.stuck, this.browser]) await closeFirefox(browser);
  }
}

class FirefoxContext {
  constructor(owner, context, {credentials, viewport, init}) {
    this.owner = owner;  // the FirefoxBrowser
    this.context = context;
    this.credentials = credentials;
    this.viewport = viewport;
    this.inits = [init];
    this.permissions = [];
    this.pages = [];
  }

  async newPage() {
    const page = await this.createTab();
    await page.setViewport(this.viewport);
    await page.authenticate(this.credentials);
    for (const init of this.inits) await page.evaluateOnNewDocument(init.script, init.arg);
    this.pages.push(page);
    return new FirefoxPage(page);
  }

  // A new tab of the context; where Firefox does not open it in time, the
  // context moves to a fresh Firefox (see kFirefoxTabMs), still empty: its
  // pages open after this tab.
  async createTab() {
    for (;;) {
      const creating = this.context.newPage();
      const tab = await within(creating, kFirefoxTabMs, null);
      if (tab) return tab;
      creating.then((late) => late.close().catch(() => {}), () => {});
      this.context = await this.owner.newContextInstead(this.context);
      for (const [permissions, options] of this.permissions) {
        await this.context.overridePermissions(options.origin, permissions);
      }
    }
  }

  // Runs `script` before the page's own scripts in every page opened later.
  async addInitScript(script, arg) {
    this.inits.push({script, arg});
  }

  grantPermissions(permissions, {origin}) {
    this.permissions.push([permissions, {origin}]);
    return this.context.overridePermissions(origin, permissions);
  }

  // Its pages leave, then it closes (kFirefoxBeaconMs). A context of a
  // stuck Firefox goes with that browser, at the end.
  async close() {
    if (this.owner.stuck.includes(this.context.browser())) return;
    const open = this.pages.filter((page) => !page.isClosed());
    await Promise.all(open.map((page) => page.goto('about:blank').catch(() => {})));
    if (open.length > 0) await new Promise((resolve) => setTimeout(resolve, kFirefoxBeaconMs));
    await this.context.close();
  }
}

// Playwright's page calls on a puppeteer page. Selectors are CSS.
class FirefoxPage {
  constructor(page) {
    this.page = page;
    this.keyboard = page.keyboard;
  }

  on(event, handler) {
    this.page.on(event, handler);
  }

  goto(url) {
    return this.page.goto(url);
  }

  reload() {
    return this.page.reload();
  }

  // Closed as a person closes a tab: the page's unload handlers run.
  close() {
    return this.page.close({runBeforeUnload: true});
  }

  title() {
    return this.page.title();
  }

  evaluate(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  $eval(selector, fn, arg) {
    return this.page.$eval(selector, fn, arg);
  }

  waitForFunction(fn, arg, {timeout = 30000, polling = 100} = {}) {
    return waitInTurns(this.page, fn, [arg], {timeout, polling});
  }

  waitForTimeout(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  waitForNavigation() {
    return this.page.waitForNavigation();
  }

  screenshot({path, fullPage = false}) {
    return this.page.screenshot({path, fullPage});
  }

  // Waits for `selector` to be attached (state 'attached'), visible (the
  // default) or hidden/gone ('hidden').
  async waitForSelector(selector, {state = 'visible', timeout = 30000} = {}) {
    await waitInTurns(this.page, (sel, wanted) => {
      const el = document.querySelector(sel);
      if (wanted === 'attached') return Boolean(el);
      const shown = Boolean(el) && el.getClientRects().length > 0 &&
          getComputedStyle(el).visibility !== 'hidden';
      return wanted === 'hidden' ? !shown : shown;
    }, [selector, state], {timeout, polling: 100});
  }

  async click(selector, {timeout = 30000} = {}) {
    await this.waitForSelector(selector, {timeout});
    const handle = await this.page.$(selector);
    await handle.click();
    await handle.dispose();
  }

  async check(selector) {
    if (!(await this.isChecked(selector))) await this.click(selector);
  }

  async isChecked(selector) {
    await this.waitForSelector(selector, {state: 'attached'});
    return this.page.$eval(selector, (el) => el.checked);
  }

  async textContent(selector) {
    await this.waitForSelector(selector, {state: 'attached'});
    return this.page.$eval(selector, (el) => el.textContent);
  }

  async getAttribute(selector, name) {
    await this.waitForSelector(selector, {state: 'attached'});
    return this.page.$eval(selector, (el, n) => el.getAttribute(n), name);
  }

  isVisible(selector) {
    return this.page.evaluate((sel) => {
      const el = document.querySelector(sel);
      return Boolean(el) && el.getClientRects().length > 0 &&
          getComputedStyle(el).visibility !== 'hidden';
    }, selector);
  }

  locator(selector) {
    return new FirefoxLocator(this, selector);
  }
}

// A CSS selector, resolved when used; getByRole finds a button by its name.
class FirefoxLocator {
  constructor(page, selector) {
    this.page = page;
    this.selector = selector;
  }

  waitFor({state = 'visible', timeout = 30000} = {}) {
    return this.page.waitForSelector(this.selector, {state, timeout});
  }

  textContent() {
    return this.page.textContent(this.selector);
  }

  getAttribute(name) {
    return this.page.getAttribute(this.selector, name);
  }

  async focus() {
    await this.page.waitForSelector(this.selector);
    await this.page.page.focus(this.selector);
  }

  click() {
    return this.page.click(this.selector);
  }

  // Focuses the element and presses `key` on it, as a keyboard user does.
  async press(key) {
    await this.page.waitForSelector(this.selector);
    const handle = await this.page.page.$(this.selector);
    await handle.press(key);
    await handle.dispose();
  }

  count() {
    return this.page.evaluate((sel) => document.querySelectorAll(sel).length, this.selector);
  }

  getByRole(role, {name}) {
    if (role !== 'button') throw new Error(`getByRole(${role}) is not wrapped for Firefox`);
    return {
      click: async () => {
        const handle = await waitInTurns(this.page.page, (sel, label) => {
          const scope = document.querySelector(sel);
          return scope && Array.from(scope.querySelectorAll('button')).find((b) =>
            (b.getAttribute('aria-label') || b.textContent).trim() === label);
        }, [this.selector, name], {timeout: 30000, polling: 100});
        const button = handle.asElement();
        await button.click();
        await button.dispose();
      },
    };
  }
}

// ---- Both -------------------------------------------------------------------

// A browser context logged in as `user` ("name:password"): its own cookies,
// storage and locks, as one browser of that user. colorScheme 'dark' makes
// its pages prefer dark; `lang` is the stand-in voice's language.
async function newUserContext(browser, user, {voice = 'fake', ms = 250, viewport,
  colorScheme = 'light', lang = 'en-US'} = {}) {
  const [username, password] = user.split(':');
  if (browser.engine === 'firefox') {
    const owner = colorScheme === 'dark' ? await browser.darkTwin() : browser;
    return new FirefoxContext(owner, await owner.browser.createBrowserContext(), {
      credentials: {username, password},
      viewport: viewport || kDefaultViewport,
      init: {script: installTrace, arg: {voice, ms, lang}},
    });
  }
  const context = await browser.newContext({
    httpCredentials: {username, password},
    viewport: viewport || kDefaultViewport,
    timezoneId: kBrowserTimeZone,
    colorScheme,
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
  await withTraceOnFailure(page, page.waitForFunction(
      ([w, n]) => (window.__hdxTrace || []).filter((s) => JSON.parse(s).what === w).length >= n,
      [what, count], {timeout, polling: 100}));
}

// `waiting` (a wait for `page`), failing with the page's trace (after
// `label`, when given), so a wait that ran out shows where the page stopped.
async function withTraceOnFailure(page, waiting, label = '') {
  try {
    return await waiting;
  } catch (e) {
    const trace = await traceOf(page).catch((t) => `no trace: ${t.message}`);
    e.message = `${label ? `${label}: ` : ''}${e.message}\npage trace: ${JSON.stringify(trace)}`;
    throw e;
  }
}

// The rows the start page shows: [{time, title, text, tag, colour}].
function rowsShown(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('#hdx-rows tr')).map((tr) => ({
    time: tr.cells[0].textContent,
    title: tr.cells[0].title || tr.cells[0].textContent,
    text: tr.cells[1].textContent.replace(/^(New|Seen|Critical) /, ''),
    tag: tr.querySelector('.hdx-tag').textContent,
    colour: getComputedStyle(tr.cells[1]).backgroundColor,
  })));
}

// Runs axe-core (from node_modules) in `page`; resolves to its violations,
// each as "rule: target, target".
// The source goes in as an expression of the test's own, which the page's
// content security policy does not govern.
async function accessibilityViolations(page) {
  const source = require('node:fs').readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(`${source}\n;true`);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {resultTypes: ['violations']});
    return result.violations.map((v) =>
      `${v.id}: ${v.nodes.map((n) => `${n.target.join(' ')} ${n.failureSummary}`).join('; ')}`);
  });
}

module.exports = {launch, newUserContext, openTab, traceOf, only, spokenTexts, waitForTrace,
  withTraceOnFailure, rowsShown, accessibilityViolations, kEngine};
