'use strict';
// A real voice: Debian's speech-dispatcher with espeak-ng behind headless
// Chromium (--enable-speech-dispatcher), its sound played into a PulseAudio
// null sink, which plays at real-time speed as a sound card does (ALSA's
// null device takes sound faster and would hide a cut). The speech service
// starts with the first utterance and that one can start more than four
// seconds late; the page must wait for it or try again, go on speaking for
// the rest of the session, and let a long message be spoken to its end.

const {spawn, execFileSync} = require('node:child_process');
const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {Site, saidAt, processesMentioning} = require('./site');
const {saidInTurn} = require('./fixture');
const {launch, newUserContext, openTab, traceOf, only, waitForTrace} = require('./browser');

const kSpeechConfig = (pulseServer) => [
  'AudioOutputMethod "pulse"',
  `AudioPulseServer "${pulseServer}"`,
  'DefaultModule espeak-ng',
  'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"',
  '',
].join('\n');

let site;
let browser;
let home;
let pulse;

// A PulseAudio server of this test's own with a null sink as its only output.
async function startPulse(dir, env) {
  const socket = path.join(dir, 'pulse.sock');
  pulse = spawn('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes', '-n',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    '--load=module-null-sink sink_name=heraldix_null', '--log-target=stderr'],
  {env, stdio: ['ignore', 'ignore', 'pipe']});
  let log = '';
  pulse.stderr.on('data', (d) => (log += d));
  const server = `unix:${socket}`;
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    try {
      execFileSync('pactl', ['info'], {env: {...env, PULSE_SERVER: server}, stdio: 'ignore'});
      return server;
    } catch (e) {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
  throw new Error(`PulseAudio did not come up:\n${log}`);
}

before(async () => {
  site = new Site({users: ['demo:demo'], browserwait1: 5, browserwait2: 6});
  await site.start();
  // A speech service of this test's own: its configuration, its socket.
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'heraldix-voice-'));
  fs.mkdirSync(path.join(home, 'config', 'speech-dispatcher'), {recursive: true});
  fs.mkdirSync(path.join(home, 'run'), {mode: 0o700});
  const env = {...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_RUNTIME_DIR: path.join(home, 'run')};
  const pulseServer = await startPulse(home, env);
  fs.writeFileSync(path.join(home, 'config', 'speech-dispatcher', 'speechd.conf'),
      kSpeechConfig(pulseServer));
  browser = await launch(['--enable-speech-dispatcher'], {...env, PULSE_SERVER: pulseServer});
});

after(async () => {
  if (browser) await browser.close();
  // The speech service ends by itself a while after its last client; this
  // test does not wait for that.
  for (const line of processesMentioning(home)) {
    const pid = Number(line.split(':')[0]);
    if (!pulse || pid !== pulse.pid) process.kill(pid);
  }
  if (pulse && pulse.exitCode === null) {
    pulse.kill('SIGTERM');
    await new Promise((resolve) => pulse.once('exit', resolve));
  }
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
      for (const text of saidInTurn(messages)) assert.ok(started.includes(text), text);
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

test('a long operations message is spoken to its end at real-time speed, then reported heard',
    {timeout: 120000}, async () => {
      const context = await newUserContext(browser, 'demo:demo', {voice: 'real'});
      const page = await openTab(context, site.url + '/');
      await page.click('#hdx-start');
      await page.waitForTimeout(3000);
      const long = site.addText('Link down on core switch CSW-01 port Gi1/0/24, peer 10.20.30.40, ' +
          'since 02:13 UTC');
      const text = `${saidAt(long.time)}. ${long.text}`;
      await page.waitForFunction((t) => (window.__hdxTrace || []).some((s) => {
        const e = JSON.parse(s);
        return e.what === 'spoken' && e.text === t;
      }), text, {timeout: 90000, polling: 200}).catch(async (error) => {
        // What the page and its voice did meanwhile, for whoever reads the log.
        throw new Error(`${error.message}; the page's trace: ${JSON.stringify(await traceOf(page))}`);
      });
      const trace = await traceOf(page);
      const started = only(trace, 'started').filter((e) => e.text === text);
      const ended = only(trace, 'spoken').filter((e) => e.text === text);
      assert.equal(started.length, 1, JSON.stringify(trace));
      assert.equal(ended.length, 1);
      // Nothing cancelled it while it was spoken, and it took real time.
      const cancels = only(trace, 'cancel').filter((e) => e.t > started[0].t && e.t < ended[0].t);
      assert.deepEqual(cancels, []);
      const seconds = (ended[0].t - started[0].t) / 1000;
      console.log(`# the long message took ${seconds.toFixed(1)} s to speak`);
      assert.ok(seconds > 5, `${seconds} s is faster than a voice speaks`);
      assert.ok((await site.heardOnceAcknowledged('CORP\\demo', [long.time])).includes(long.time));
      assert.deepEqual(page.problems, []);
      await context.close();
    });
