// Critical notifications on fake time: said at once and every interval
// while the server shows them new, acknowledged only by a person, and the
// state taken from the server's view, so a reload or another browser
// repeats until someone acknowledges.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {CriticalAlarm, repeatMsOf} from '../../web/critical.js';
import {Announcer} from '../../web/announcer.js';
import {Speaker} from '../../web/speaker.js';
import {FakeClock, FakeSynth, makeUtterance} from './fakes.mjs';
import {random} from './fake-site.mjs';

const kStart = Date.UTC(2026, 2, 3, 12, 0);
const keyAt = (minute) => String(Date.UTC(2026, 2, 3, 11, minute) / 1000) + '000';
const message = (minute, text) => ({key: keyAt(minute), text, speech: `t. ${text}`});
const kDown = message(50, 'Core switch CSW-01 down');
const kDisk = message(51, 'Disk D: 91% full');
// A view as the page gives it: new messages newest first.
const viewOf = (messages, critical, repeatSeconds = 30) =>
  ({messages: messages.slice().reverse(), critical: critical.map((m) => m.key), repeatSeconds});

// An alarm saying through a real speaker and a fake voice (each text 2 s).
function setUp({clock = new FakeClock(kStart), speechMs = 2000} = {}) {
  const synth = new FakeSynth(clock, () => ({startMs: 5, endMs: speechMs}));
  const speaker = new Speaker({synth, makeUtterance, timers: clock});
  const acked = [];
  const banners = [];
  const said = [];  // [{at, text}] as the voice started them
  const alarm = new CriticalAlarm({
    timers: clock,
    announce: (entry, {again}) => speaker.say(`${again ? 'Again' : 'Critical'}: ${entry.text}`,
        {urgent: true, onStart: () => said.push({at: clock.now() - kStart, text: entry.text})}),
    acknowledge: (keys) => acked.push(...keys),
    onChange: (entries) => banners.push(entries.map((e) => e.text)),
  });
  alarm.setActive(true);
  return {clock, synth, speaker, alarm, acked, banners, said};
}

// Shows `view` to `alarm` every `everyMs` (as the poller does) for `ms`.
async function poll(clock, alarm, view, ms, everyMs = 10000) {
  for (let t = 0; t < ms; t += everyMs) {
    alarm.update(view);
    await clock.advance(Math.min(everyMs, ms - t));
  }
}

test('the repeat interval: the view\'s value, never below 30 s, 120 s when missing', () => {
  const cases = [[30, 30000], [45, 45000], [5, 30000], [0, 120000], [null, 120000],
    [undefined, 120000], [NaN, 120000], [86400, 86400000]];
  for (const [seconds, ms] of cases) assert.equal(repeatMsOf(seconds), ms, String(seconds));
});

test('said at once, then every interval after it was said, whatever the pace of the looks; ' +
    'never acknowledged by saying it', async () => {
  const {clock, alarm, acked, said, synth} = setUp();
  await poll(clock, alarm, viewOf([kDown, kDisk], [kDown, kDisk]), 10 * 60000, 7000);
  // Each said at once, oldest first, then again 30 s after its last saying
  // ended (each saying takes about 2 s).
  const times = (text) => said.filter((s) => s.text === text).map((s) => s.at);
  for (const m of [kDown, kDisk]) {
    const at = times(m.text);
    assert.ok(at.length >= 17 && at.length <= 20, `${m.text}: ${at.length} sayings`);
    for (let i = 1; i < at.length; i++) {
      const gap = at[i] - at[i - 1];
      assert.ok(gap >= 30000 && gap <= 36000, `${m.text}: gap ${gap}`);
    }
  }
  assert.deepEqual(said.slice(0, 2).map((s) => s.text), [kDown.text, kDisk.text]);
  assert.ok(said[0].at < 100);
  assert.equal(synth.heard[0], `Critical: ${kDown.text}`);
  assert.equal(synth.heard[2], `Again: ${kDown.text}`);
  assert.deepEqual(acked, []);
});

test('only a person acknowledges: reported once, not said again while the server still ' +
    'shows it, and forgotten once the server does not', async () => {
  const {clock, alarm, acked, said, banners} = setUp();
  const view = viewOf([kDown, kDisk], [kDown, kDisk]);
  await poll(clock, alarm, view, 40000);
  assert.deepEqual(banners.at(-1), [kDown.text, kDisk.text]);
  assert.equal(alarm.confirm(kDown.key), true);
  assert.equal(alarm.confirm(kDown.key), false);
  assert.deepEqual(acked, [kDown.key]);
  assert.deepEqual(banners.at(-1), [kDisk.text]);
  const before = said.length;
  // The server has not taken it yet: the next looks still show it new.
  await poll(clock, alarm, view, 120000);
  assert.ok(said.slice(before).every((s) => s.text === kDisk.text));
  assert.ok(alarm.holds(kDown.key));
  // Taken: gone from the view, and nothing is kept of it here.
  await poll(clock, alarm, viewOf([kDisk], [kDisk]), 20000);
  assert.equal(alarm.holds(kDown.key), false);
  assert.deepEqual(acked, [kDown.key]);
});

test('Acknowledge all reports every one still waiting, once, and none is said again', async () => {
  const {clock, alarm, acked, said} = setUp();
  const kFan = message(52, 'Fan tray failed');
  const view = viewOf([kDown, kDisk, kFan], [kDown, kDisk, kFan]);
  await poll(clock, alarm, view, 10000);
  assert.equal(alarm.confirm(kDisk.key), true);
  assert.equal(alarm.confirmAll(), 2);
  assert.equal(alarm.confirmAll(), 0);
  assert.deepEqual(acked.slice(0, 1), [kDisk.key]);
  assert.deepEqual(acked.slice(1).sort(), [kDown.key, kFan.key].sort());
  const before = said.length;
  await poll(clock, alarm, view, 120000);
  assert.equal(said.length, before);
});

test('the state is the server\'s: a reload repeats from the start, another browser\'s ' +
    'acknowledgement stops the repeating here', async () => {
  const clock = new FakeClock(kStart);
  const view = viewOf([kDown], [kDown]);
  const first = setUp({clock});
  await poll(clock, first.alarm, view, 45000);
  assert.equal(first.said.length, 2);
  // A reload: a new page knows only what the server shows, and says it at once.
  first.alarm.setActive(false);
  const again = setUp({clock});
  await poll(clock, again.alarm, view, 10000);
  assert.deepEqual(again.said.map((s) => s.text), [kDown.text]);
  // Acknowledged in another browser: the next look no longer shows it new.
  const heardElsewhere = {...view, critical: [], messages: []};
  await poll(clock, again.alarm, heardElsewhere, 10 * 60000);
  assert.deepEqual(again.said.map((s) => s.text), [kDown.text]);
  assert.deepEqual(again.banners.at(-1), []);
  assert.deepEqual(again.acked, []);
  // Named critical again later (a new message): said at once.
  await poll(clock, again.alarm, viewOf([kDisk], [kDisk]), 1000);
  assert.equal(again.said.at(-1).text, kDisk.text);
});

test('a tab that may not speak shows the banner and says nothing until it may', async () => {
  const {clock, alarm, said, banners} = setUp();
  alarm.setActive(false);
  await poll(clock, alarm, viewOf([kDown], [kDown]), 60000);
  assert.deepEqual(said, []);
  assert.deepEqual(banners.at(-1), [kDown.text]);
  alarm.setActive(true);
  await clock.advance(100);
  assert.equal(said.length, 1);
});

test('muting and snoozing spare critical texts; stop ends them and the next repetition comes',
    async () => {
      const {clock, speaker, alarm, said, synth} = setUp({speechMs: 5000});
      speaker.setMuted(true);
      alarm.update(viewOf([kDown], [kDown]));
      await clock.advance(2000);
      assert.equal(said.length, 1);
      // Muting again (any settings change) halfway through does not cut it.
      speaker.setMuted(true);
      speaker.snooze(kStart + 3600000);
      await clock.advance(4000);
      assert.deepEqual(synth.heard, [`Critical: ${kDown.text}`]);
      assert.equal(await speaker.say('ordinary'), 'quiet');
      // Stop ends the second saying (30 s after the first started); the
      // third comes one interval after the second started.
      await clock.advance(26000);
      assert.equal(said.length, 2);
      speaker.stop();
      await clock.advance(1000);
      assert.equal(synth.heard.length, 1);
      await clock.advance(30000);
      assert.equal(said.length, 3);
    });

test('the announcer leaves critical keys to the alarm: it reads and acknowledges only the others',
    async () => {
      process.env.TZ = 'UTC';
      const {clock, speaker, alarm, acked, said, synth} = setUp();
      const announcerAcked = [];
      const announcer = new Announcer({speaker, acknowledge: (keys) => announcerAcked.push(...keys),
        timers: clock, now: () => new Date(clock.now()), holds: (key) => alarm.holds(key)});
      announcer.start();
      announcer.skipGreeting();
      const messages = [kDown, kDisk];
      const view = viewOf(messages, [kDown]);
      alarm.update(view);
      const pageView = {script: {greeting: null, messages: view.messages.map((m, row) =>
        ({key: m.key, speech: m.speech, row}))}, newKeys: view.messages.map((m) => m.key),
      beyond: 0};
      announcer.announce(pageView);
      await clock.advance(60000);
      assert.deepEqual(announcerAcked, [kDisk.key]);
      assert.deepEqual(acked, []);
      assert.equal(said.length, 2);
      assert.ok(synth.heard.includes(`at 11:51. ${kDisk.text}`));
      assert.ok(!synth.heard.some((t) => t.startsWith('at 11:50')));
    });

test('a saying that throws is tried again one interval later, not at once', async () => {
  const clock = new FakeClock(kStart);
  let tries = 0;
  const alarm = new CriticalAlarm({timers: clock, acknowledge: () => {}, announce: async () => {
    tries++;
    throw new Error('no audio');
  }});
  alarm.setActive(true);
  const warn = console.warn;
  console.warn = () => {};
  try {
    await poll(clock, alarm, viewOf([kDown], [kDown]), 65000);
  } finally {
    console.warn = warn;
  }
  assert.equal(tries, 3);
});

// Six compressed hours of one tab: critical and ordinary messages at random,
// the ordinary ones read one after another on the same speaker (as the
// announcer does), another browser acknowledging some critical ones, a
// person acknowledging others, mute, stop presses and reloads. The rule,
// for every critical message: it is said within a look and some sayings of
// being seen, then again at most one interval (plus the sayings queued
// before it) after each time; nothing acknowledges it but a person; and it
// is not said once a look no longer shows it.
test('a critical day: each said and repeated on time until acknowledged, only by a person',
    async () => {
      const rand = random(18);
      const clock = new FakeClock(kStart, {settleRounds: 1});
      const synth = new FakeSynth(clock, () => ({startMs: 50, endMs: 1500}));
      const speaker = new Speaker({synth, makeUtterance, timers: clock});
      const kLookMs = 10000;
      const kRepeatMs = 30000;
      const kSoundMs = 1800;
      // A saying queued behind others: each pending critical one and an
      // ordinary text may be ahead of it.
      const kMostPending = 4;
      const kSlackMs = (kMostPending + 1) * (kSoundMs + 1700) + 1000;
      const messages = new Map();  // key -> {text, critical, since, gone, attempts: []}
      const unheard = new Set();
      const problems = [];
      let personConfirms = null;
      let added = 0;
      const addMessage = (critical) => {
        const ms = clock.now() + added++;
        const key = String(Math.floor(ms / 1000)) + String(ms % 1000).padStart(3, '0');
        messages.set(key, {text: `${critical ? 'critical' : 'ordinary'} ${added}`, critical,
          since: null, gone: null, attempts: []});
        unheard.add(key);
      };
      const makeAlarm = () => {
        const alarm = new CriticalAlarm({
          timers: clock,
          announce: (entry) => {
            messages.get(entry.key).attempts.push(clock.now());
            return speaker.say(`Critical: ${entry.text}`, {urgent: true,
              prelude: () => new Promise((resolve) => clock.setTimeout(resolve, kSoundMs))});
          },
          acknowledge: (keys) => {
            if (keys.length !== 1 || keys[0] !== personConfirms) {
              problems.push(`acknowledged ${keys} without a person`);
            }
            for (const k of keys) unheard.delete(k);
          },
        });
        alarm.setActive(true);
        return alarm;
      };
      let alarm = makeAlarm();
      const look = () => {
        const shown = [...unheard].sort().reverse().map((key) => ({key, text: messages.get(key).text,
          speech: messages.get(key).text}));
        for (const {key} of shown) {
          const m = messages.get(key);
          if (m.critical && m.since === null) m.since = clock.now();
        }
        const critical = shown.filter((m) => messages.get(m.key).critical).map((m) => m.key);
        alarm.update({messages: shown, critical, repeatSeconds: kRepeatMs / 1000});
      };
      const gone = (key) => {
        unheard.delete(key);
        messages.get(key).gone = clock.now();
      };
      // Ordinary texts, read one after another as the announcer does.
      let reading = 0;
      const readOrdinary = async (count) => {
        reading++;
        for (let i = 0; i < count; i++) await speaker.say(`ordinary text ${i}`);
        reading--;
      };

      const pendingCritical = () => [...unheard].filter((k) => messages.get(k).critical);
      for (let minute = 0; minute < 6 * 60; minute++) {
        if (rand() < 0.08 && pendingCritical().length < kMostPending) addMessage(true);
        if (rand() < 0.3) addMessage(false);
        if (rand() < 0.3 && reading === 0) readOrdinary(1 + Math.floor(rand() * 5));
        for (const key of pendingCritical()) {
          const r = rand();
          if (r < 0.04) {  // acknowledged in another browser
            gone(key);
          } else if (r < 0.08 && alarm.holds(key)) {  // a person on this tab
            personConfirms = key;
            if (alarm.confirm(key)) messages.get(key).gone = clock.now();
            personConfirms = null;
          }
        }
        if (rand() < 0.05) speaker.setMuted(!speaker.muted);
        if (rand() < 0.02) speaker.stop();
        if (rand() < 0.01) {  // a reload: a new page, the server's state
          alarm.setActive(false);
          alarm = makeAlarm();
        }
        for (let s = 0; s < 60000; s += kLookMs) {
          look();
          await clock.advance(kLookMs);
        }
      }

      let critical = 0;
      for (const [key, m] of messages) {
        if (!m.critical || m.since === null) continue;
        critical++;
        const end = m.gone === null ? clock.now() : m.gone;
        const times = [m.since, ...m.attempts.filter((t) => t <= end), end];
        for (let i = 1; i < times.length; i++) {
          const most = i === 1 ? kSlackMs : kRepeatMs + kSlackMs;
          if (times[i] - times[i - 1] > most) {
            problems.push(`${key}: ${times[i] - times[i - 1]} ms without a saying`);
          }
        }
        // A look shows the change by the next look; a saying already queued may still come.
        const late = m.attempts.filter((t) => m.gone !== null && t > m.gone + kLookMs + kSlackMs);
        if (late.length > 0) problems.push(`${key}: said ${late.length} times after it was gone`);
      }
      const sayings = [...messages.values()].reduce((n, m) => n + m.attempts.length, 0);
      console.log(`# critical day: ${critical} critical messages, ${sayings} sayings`);
      assert.deepEqual(problems, []);
      assert.ok(critical >= 15, `${critical} critical messages`);
    });
