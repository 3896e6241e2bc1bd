'use strict';
// Headless Chromium signs on to the page with Kerberos (Negotiate), with the
// ticket of the credential cache in KRB5CCNAME, and never sees a password
// prompt: the page must come back 200 and greet DOMAIN\user.
//
//   HERALDIX_URL=http://localhost:PORT/heraldix/cgi-bin/heraldix?view=list \
//     NODE_PATH=tests/e2e/node_modules node tests/package/negotiate.js DOMAIN USER

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {chromium} = require('playwright-core');

async function main() {
  const [domain, user] = process.argv.slice(2);
  const url = process.env.HERALDIX_URL;
  const host = new URL(url).hostname;
  // The profile's own context: Chromium applies the allowlist to it, not to
  // the extra contexts that browser.newPage() makes.
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'heraldix-negotiate-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      `--auth-server-allowlist=${host}`, '--disable-auth-negotiate-cname-lookup',
      ...(process.env.HERALDIX_CHROMIUM_ARGS || '').split(' ').filter(Boolean)],
    env: process.env,
  });
  try {
    const page = browser.pages()[0] || await browser.newPage();
    // This Chromium refuses the first Negotiate challenge after its start
    // (net error UNSUPPORTED_AUTH_SCHEME, before it loads the GSSAPI library)
    // and answers every later one: look at the start page once first.
    await page.goto(new URL('../', url).href);
    // No credentials are given: a challenge that Chromium cannot answer with
    // the ticket ends as a 401 (headless Chromium shows no prompt).
    const response = await page.goto(url);
    const text = await page.textContent('body');
    const greeting = `Notifications for user "${user}" in domain "${domain}"`;
    if (response.status() !== 200 || !text.includes(greeting)) {
      throw new Error(`Chromium did not sign on: status ${response.status()}, ` +
                      `page: ${text.slice(0, 300)}`);
    }
    console.log(`Chromium signed on with Negotiate as ${domain}\\${user}`);
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

main().catch((e) => { console.error(e.message); process.exit(1); });
