'use strict';
// A real voice: Debian's speech-dispatcher with espeak-ng behind headless
// Chromium (--enable-speech-dispatcher), its sound going to ALSA's null
// device. The speech service starts with the first utterance and that one
// can start more than four seconds late; the page must wait for it or try
// again, and go on speaking for the rest of the session.

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {Site, saidAt, processesMentioning} = require('./site');
const {launch, newUserContext, openTab, traceOf, only, waitForTrace} = require('./browser');

const kSpeechConfig = [
  'AudioOutputMethod "alsa"',
  'AudioALSADevice "null"',
  'DefaultModule espeak-ng',
  'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"',
  '',
].join('\n');

let site;
let browser;
let home;

before(async () => {
  site = new Site({users: ['demo:demo'], browserwait1: 5, browserwait2: 6});
  await site.start();
  // A speech service of this test's own: its configuration, its socket.
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'heraldix-voice-'));
  fs.mkdirSync(path.join(home, 'config', 'speech-dispatcher'), {recursive: true});
  fs.writeFileSync(path.join(home, 'config', 'speech-dispatcher', 'speechd.conf'), kSpeechConfig);
  fs.mkdirSync(path.join(home, 'run'), {mode: 0o700});
  browser = await launch(['--enable-speech-dispatcher'], {...process.env, HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'), XDG_RUNTIME_DIR: path.join(home, 'run')});
});

after(async () => {
  if (browser) await browser.close();
  // The speech service ends by itself a while after its last client; this
  // test does not wait for that.
  for (const line of processesMentioning(home)) process.kill(Number(line.split(':')[0]));
  fs.rmSync(home, {recursive: true, force: true});
  if (site) {
    await site.stop();
    site.remove();
  }
});

test('the first utterance after a cold start of the speech service does not silence the page',
    {timeout: 120000}, async () => {
      const messages = ['Printer PRN02 is out of paper', 'Disk D: on DB02 is 91% full']
          .map((text) => site.addText(text));
      const context = await newUserContext(browser, 'demo:demo', {voice: 'real'});
      const page = await openTab(context, site.url + '/');
      await page.click('#hdx-start');
      // Each message is reported heard only once the voice has spoken it.
      const deadline = Date.now() + 90000;
      while (site.heardBy('CORP\\demo').length < messages.length && Date.now() < deadline) {
        await page.waitForTimeout(500);
      }
      const trace = await traceOf(page);
      assert.deepEqual(site.heardBy('CORP\\demo'), messages.map((m) => m.time),
          JSON.stringify(trace));
      const started = only(trace, 'started').map((e) => e.text);
      for (const m of messages) assert.ok(started.includes(`${saidAt(m.time)}. ${m.text}`));
      // The greeting went first, however late the service started.
      assert.equal(started[0], 'Hello demo in domain CORP!');
      const first = only(trace, 'speak')[0];
      console.log(`# first utterance started ${only(trace, 'started')[0].t - first.t} ms after speak()`);
      assert.equal(await page.isVisible('#hdx-notice'), false, await page.textContent('#hdx-notice'));
      // A later message is spoken too: the page stays on for the session.
      const later = site.addText('Later: backup finished');
      await waitForTrace(page, 'started', started.length + 1, 30000);
      assert.equal(only(await traceOf(page), 'started').pop().text, `${saidAt(later.time)}. ${later.text}`);
      assert.deepEqual(page.problems, []);
      await context.close();
    });
