'use strict';
// The installation and the browser most browser tests share: a Site started
// before the file's tests and a browser of the engine under test, both
// stopped and removed after them.

const {before, after} = require('node:test');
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

// Opens the start page in `context` and starts the announcements.
async function startIn(context, url) {
  const page = await openTab(context, url + '/');
  await page.click('#hdx-start');
  return page;
}

module.exports = {useSiteAndBrowser, said, startIn};
