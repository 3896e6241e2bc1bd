// Critical notifications on the fake site, on fake time: the real session
// of each browser (poller, announcer, speaker, alarm) against a server that
// names critical messages, takes a person's acknowledgement for the team
// (teamack, C.Acknowledged) and counts those still waiting
// (C.CriticalWaiting).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {FakeClock} from './fakes.mjs';
import {Browser, FakeServer, random} from './fake-site.mjs';
import {kUndoMs} from '../../web/session.js';

const kStart = Date.UTC(2026, 2, 3, 12, 0);
const kRepeatMs = 30000;
const kLookMs = 20000;  // the fake page's interval while messages are new
// The longest one critical saying takes here: its call (1.8 s), a voice
// that starts late and reads some 60 characters.
const kSayingMs = 7000;

function setUp(options = {}) {
  process.env.TZ = 'UTC';
  const clock = new FakeClock(kStart, {settleRounds: 3});
  const server = new FakeServer(clock, {critical: /^critical/, repeatSeconds: kRepeatMs / 1000,
    ...options});
  const browsers = [];
  const open = (name, user) => {
    const b = new Browser(name, clock, server, undefined, user);
    b.open();
    browsers.push(b);
    return b;
  };
  return {clock, server, open, browsers};
}

const keysSaid = (b) => b.critical.said.map((s) => s.key);
const startsOf = (b, key) => b.critical.said.filter((s) => s.key === key).map((s) => s.at);

test('a flood of 12: the count first, each said once before any is repeated, then in turns, ' +
    'at most once an interval from start to start; the spoken count of new ones includes them',
async () => {
  const {clock, server, open} = setUp();
  const desk = open('desk', 'CORP\\ops');
  await clock.advance(3000);
  const ordinary = [server.add('backup finished'), server.add('printer out of paper')];
  const flood = Array.from({length: 12}, (_, i) => server.add(`critical ${i} core switch down`));
  await clock.advance(180000);

  // Every one said within 150 s, before any is said a second time.
  const said = keysSaid(desk);
  assert.deepEqual(new Set(said.slice(0, 12)), new Set(flood));
  for (const key of flood) {
    assert.ok(startsOf(desk, key)[0] - kStart < 150000, `${key} first said late`);
  }
  // Repeats take turns: any twelve sayings in a row say twelve messages.
  for (let i = 0; i + 12 <= said.length; i++) {
    assert.equal(new Set(said.slice(i, i + 12)).size, 12, `sayings ${i}..${i + 11}`);
  }
  assert.ok(said.length > 12, `${said.length} sayings in 180 s`);
  for (const key of flood) {
    const starts = startsOf(desk, key);
    for (let i = 1; i < starts.length; i++) assert.ok(starts[i] - starts[i - 1] >= kRepeatMs);
  }
  const spoken = desk.synth.spoken;
  const count = spoken.indexOf('12 critical notifications.');
  assert.ok(count >= 0 && count < spoken.findIndex((t) => t.startsWith('Critical notification')),
      spoken.slice(0, 4).join(' | '));
  assert.ok(spoken.includes('14 new notifications.'), spoken.slice(0, 4).join(' | '));
  // The ordinary ones were heard; no critical one was acknowledged by saying it.
  assert.deepEqual([...server.seenOf('CORP\\ops')].sort(), ordinary.sort());
});

test('two waiting are repeated one interval after the start of their last saying', async () => {
  const {clock, server, open} = setUp();
  const desk = open('desk', 'CORP\\ops');
  await clock.advance(3000);
  const keys = [server.add('critical disk full'), server.add('critical core switch down')];
  await clock.advance(5 * 60000);
  // Each saying takes some 5 s; an interval counted from its end would be
  // 35 s. The first is said on the dot; the second may wait for the first's
  // saying to end.
  for (const [key, most] of [[keys[0], kRepeatMs], [keys[1], kRepeatMs + kSayingMs]]) {
    const starts = startsOf(desk, key);
    assert.ok(starts.length >= 9, `${key}: ${starts.length} sayings`);
    for (let i = 1; i < starts.length; i++) {
      const gap = starts[i] - starts[i - 1];
      assert.ok(gap >= kRepeatMs && gap <= most, `${key}: ${gap} ms`);
    }
  }
});

test('a person\'s acknowledgement holds for the team: another user\'s browser stops at its next ' +
    'look, one that never said it says it once as an ordinary notification; per user, it goes on',
async () => {
  const cases = [
    {criticalAck: 'team', bobRepeats: false},
    {criticalAck: 'user', bobRepeats: true},
  ];
  for (const c of cases) {
    const {clock, server, open} = setUp({criticalAck: c.criticalAck});
    const alice = open('alice-desk', 'CORP\\alice');
    const bob = open('bob-desk', 'CORP\\bob');
    await clock.advance(3000);
    const key = server.add('critical core switch down');
    await clock.advance(40000);
    for (const b of [alice, bob]) assert.equal(startsOf(b, key).length, 2, `${c.criticalAck} ${b.name}`);
    assert.equal(alice.session.alarm.confirm(key), true);
    const ackedAt = clock.now();
    await clock.advance(1000);
    assert.ok(server.seenOf('CORP\\alice').has(key));
    // Carol's browser opens once it was acknowledged.
    const carol = open('carol-desk', 'CORP\\carol');
    await clock.advance(5 * 60000);

    const late = startsOf(bob, key).filter((at) => at > ackedAt + kLookMs + kSayingMs);
    assert.equal(late.length > 0, c.bobRepeats, `${c.criticalAck}: bob said it ${late.length} ` +
        'times after the acknowledgement');
    assert.equal(startsOf(alice, key).filter((at) => at > ackedAt).length, 0);
    if (c.criticalAck === 'team') {
      assert.equal(server.teamAcks.get(key).by, 'CORP\\alice');
      // Bob had heard it: acknowledged for him without saying it again.
      assert.ok(server.seenOf('CORP\\bob').has(key));
      // Carol had not: said once, as an ordinary one, then acknowledged for her.
      assert.deepEqual(keysSaid(carol), []);
      assert.equal(carol.synth.heard.filter((t) => t.endsWith('critical core switch down'))
          .length, 1);
      assert.ok(server.seenOf('CORP\\carol').has(key));
    } else {
      assert.ok(!server.seenOf('CORP\\bob').has(key));
      assert.ok(keysSaid(carol).includes(key));
    }
  }
});

test('a team acknowledgement shows on the banner and the row with who and when',
    async () => {
      const {clock, server, open} = setUp();
      const bob = open('bob-desk', 'CORP\\bob');
      await clock.advance(3000);
      bob.session.speaker.setMuted(true);
      bob.session.alarm.setActive(false);  // a tab that may not speak: the row stays new
      bob.session.announcer.setActive(false);
      const key = server.add('critical core switch down');
      await clock.advance(kLookMs);
      assert.deepEqual(bob.critical.banner.pending.map((e) => e.key), [key]);
      server.request({teamack: [key]}, 'alice-desk', 'CORP\\alice');
      await clock.advance(100);
      const at = server.teamAcks.get(key).atSeconds * 1000;
      await clock.advance(kLookMs);
      assert.deepEqual(bob.critical.banner.pending, []);
      assert.deepEqual(bob.critical.banner.acknowledged.map((e) => [e.key, e.acknowledged]),
          [[key, {by: 'CORP\\alice', atMs: at}]]);
      assert.deepEqual(bob.view.rows.filter((r) => r.acknowledged).map((r) => r.key), [key]);
    });

test('Mark all read marks the ordinary ones and leaves the critical ones repeating', async () => {
  const {clock, server, open} = setUp();
  const desk = open('desk', 'CORP\\ops');
  await clock.advance(3000);
  desk.session.speaker.setMuted(true);  // ordinary ones stay new; critical ones are urgent
  const ordinary = [server.add('backup finished'), server.add('printer out of paper')];
  const critical = [server.add('critical disk full'), server.add('critical core switch down')];
  const acknowledged = [];
  server.onAck = (keys) => acknowledged.push(...keys);
  await clock.advance(kLookMs);
  const result = desk.session.markRead(desk.view.newKeys);
  assert.deepEqual(new Set(result.marked), new Set(ordinary));
  assert.equal(result.criticalWaiting, 2);
  const before = desk.critical.said.length;
  await clock.advance(kUndoMs + 2 * 60000);
  assert.deepEqual(acknowledged.sort(), ordinary.sort());
  assert.deepEqual(new Set(desk.view.newKeys), new Set(critical));
  assert.ok(desk.critical.said.length >= before + 6, `${desk.critical.said.length - before} more`);
});

// A compressed day of one browser: floods and single critical messages,
// ordinary ones, a person acknowledging one or all, other users
// acknowledging for the team. The rule, for every critical saying: no
// message that waited (shown by a look, not acknowledged) before it was
// chosen was still unsaid when another was chosen for a repeat; each
// message said at most once an interval, start to start; and none waits
// longer than an interval and a saying for each of those waiting with it.
test('a critical day: each waiting one said once before any repeat, at most once an interval ' +
    'start to start, and none forgotten', {timeout: 600000}, async () => {
  const rand = random(21);
  const {clock, server, open} = setUp();
  const desk = open('desk', 'CORP\\ops');
  const waitingSince = new Map();  // key -> first look that showed it waiting
  const goneAt = new Map();  // key -> when it stopped waiting
  let mostWaiting = 0;
  const view = desk.session.on.view;
  desk.session.on.view = (v) => {
    view(v);
    const waiting = new Set(v.critical.filter((k) => !v.script.messages
        .find((m) => m.key === k).acknowledged));
    for (const k of waiting) if (!waitingSince.has(k)) waitingSince.set(k, clock.now());
    for (const k of waitingSince.keys()) {
      if (!waiting.has(k) && !goneAt.has(k)) goneAt.set(k, clock.now());
    }
    mostWaiting = Math.max(mostWaiting, waiting.size);
  };
  const confirm = (keys) => {
    for (const k of keys) if (!goneAt.has(k)) goneAt.set(k, clock.now());
  };
  let n = 0;
  for (let minute = 0; minute < 8 * 60; minute++) {
    const r = rand();
    if (r < 0.02) {
      for (let i = 1 + Math.floor(rand() * 14); i > 0; i--) server.add(`critical flood ${n++}`);
    } else if (r < 0.1) {
      server.add(`critical single ${n++}`);
    }
    if (rand() < 0.3) server.add(`ordinary ${n++}`);
    const pending = desk.session.alarm.pending.map((e) => e.key);
    if (pending.length > 0 && rand() < 0.15) {
      const key = pending[Math.floor(rand() * pending.length)];
      confirm([key]);
      desk.session.alarm.confirm(key);
    } else if (pending.length > 6 && rand() < 0.05) {
      confirm(pending);
      desk.session.alarm.confirmAll();
    }
    const waiting = server.criticalWaiting('CORP\\ops');
    if (waiting.length > 0 && rand() < 0.08) {
      server.request({teamack: [waiting[Math.floor(rand() * waiting.length)]]}, 'other',
          'CORP\\colleague');
    }
    await clock.advance(60000);
  }

  const problems = [];
  const due = desk.critical.due;
  const chosenBefore = new Set();
  for (const d of due) {
    if (chosenBefore.has(d.key)) {
      for (const [k, since] of waitingSince) {
        const gone = goneAt.has(k) ? goneAt.get(k) : Infinity;
        if (since < d.at && gone > d.at && !chosenBefore.has(k)) {
          problems.push(`${d.key} repeated at ${d.at - kStart} before ${k} was said once`);
        }
      }
    }
    chosenBefore.add(d.key);
  }
  const starts = new Map();
  for (const s of desk.critical.said) {
    if (!starts.has(s.key)) starts.set(s.key, []);
    starts.get(s.key).push(s.at);
  }
  for (const [key, at] of starts) {
    for (let i = 1; i < at.length; i++) {
      if (at[i] - at[i - 1] < kRepeatMs) problems.push(`${key} said ${at[i] - at[i - 1]} ms apart`);
    }
  }
  const most = kRepeatMs + (mostWaiting + 2) * kSayingMs + kLookMs;
  for (const [key, since] of waitingSince) {
    const end = goneAt.has(key) ? goneAt.get(key) : clock.now();
    const times = [since, ...due.filter((d) => d.key === key && d.at <= end).map((d) => d.at), end];
    for (let i = 1; i < times.length; i++) {
      if (times[i] - times[i - 1] > most) {
        problems.push(`${key}: ${times[i] - times[i - 1]} ms without a saying`);
      }
    }
  }
  console.log(`# critical day on the site: ${waitingSince.size} critical messages, ` +
      `${due.length} sayings, at most ${mostWaiting} waiting at once`);
  assert.deepEqual(problems, []);
  assert.ok(mostWaiting > 3, `at most ${mostWaiting} waiting at once`);
});
