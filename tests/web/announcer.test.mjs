// What the announcer says about a view, and which keys it reports as heard.
// The rule: a message is reported heard only after the voice finished it;
// what is not spoken stays new (shown), held back where a person asked so.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Announcer, kMostToReadAloud, kClaimRenewMs} from '../../web/announcer.js';
import {Speaker} from '../../web/speaker.js';
import {FakeClock, FakeSynth, makeUtterance, pageView} from './fakes.mjs';

// Message i, added today at 10:00 + i minutes UTC.
const keyOf = (i) => String(Date.UTC(2026, 2, 3, 10, 0) / 1000 + 60 * i) + '000';
const said = (i) => `at ${10 + Math.floor(i / 60)}:${String(i % 60).padStart(2, '0')}. event ${i}`;

// Messages first..last (newest first, as a page lists them).
function messages(first, last, claimed = []) {
  const list = [];
  for (let i = last; i >= first; i--) {
    list.push({key: keyOf(i), text: `event ${i}`, claimed: claimed.includes(i)});
  }
  return list;
}

function setUp({behaviour = () => ({startMs: 5, endMs: 2000}), claim = null} = {}) {
  process.env.TZ = 'UTC';
  const clock = new FakeClock(Date.UTC(2026, 2, 3, 12, 0));
  const synth = new FakeSynth(clock, behaviour);
  const speaker = new Speaker({synth, makeUtterance, timers: clock});
  const acks = [];  // one entry per acknowledgement request
  const held = [];
  let fanfares = 0;
  const announcer = new Announcer({speaker, timers: clock,
    acknowledge: (keys) => acks.push([...keys]),
    claim: claim && ((keys) => claim(keys, clock)),
    fanfare: async () => {
      fanfares++;
      await new Promise((resolve) => clock.setTimeout(resolve, 2000));
    },
    onHeld: (keys) => held.push(keys),
    now: () => new Date(clock.now())});
  const heardEvents = () => synth.heard.filter((t) => / event \d+$/.test(t));
  return {clock, synth, speaker, announcer, acks, held, fanfares: () => fanfares, heardEvents};
}

test('a backlog of 12 is read whole, oldest first, without waiting for another look', async () => {
  const {clock, synth, announcer, acks, fanfares, heardEvents} = setUp();
  announcer.start();
  const done = announcer.announce(pageView({messages: messages(0, 11)}));
  await clock.advance(120000);
  await done;
  assert.deepEqual(synth.heard.slice(0, 2), ['Hello x in domain y!', '12 new notifications.']);
  assert.deepEqual(heardEvents(), Array.from({length: 12}, (_, i) => said(i)));
  assert.equal(fanfares(), 1);
  // One acknowledgement per batch, oldest batch first.
  assert.deepEqual(acks, [[0, 1, 2, 3, 4], [5, 6, 7, 8, 9], [10, 11]].map((b) => b.map(keyOf)));
  // A later view still showing them (the server has not answered yet) and
  // one more: only the new one is read, without a count or a greeting.
  const next = announcer.announce(pageView({messages: messages(0, 12)}));
  await clock.advance(60000);
  await next;
  assert.deepEqual(synth.heard.slice(-1), [said(12)]);
  assert.deepEqual(acks.at(-1), [keyOf(12)]);
});

test('a backlog too long to read aloud: the count, the newest few, the rest held and shown',
    async () => {
      const {clock, synth, announcer, acks, held, heardEvents} = setUp();
      announcer.start();
      announcer.skipGreeting();
      // 30 shown, 70 more beyond the page.
      const view = pageView({messages: messages(70, 99), unheard: 100});
      const done = announcer.announce(view);
      await clock.advance(120000);
      await done;
      assert.equal(synth.heard[0], '100 new notifications, too many to read aloud. The newest 5:');
      assert.deepEqual(heardEvents(), [95, 96, 97, 98, 99].map(said));
      assert.deepEqual(acks.flat(), [95, 96, 97, 98, 99].map(keyOf));
      assert.deepEqual(held.at(-1).sort(), messages(70, 94).map((m) => m.key).sort());
      // Next look: the five are gone, older ones from beyond the page came
      // into view, and one newer arrived: only the newer one is read.
      const later = announcer.announce(pageView({
        messages: [...messages(100, 100), ...messages(65, 94)], unheard: 96}));
      await clock.advance(60000);
      await later;
      assert.deepEqual(heardEvents().slice(5), [said(100)]);
      assert.ok(held.at(-1).includes(keyOf(65)), 'older keys join the held backlog');
      assert.equal(acks.flat().filter((k) => k !== keyOf(100)).length, 5);
      // "Read them aloud": all of it, oldest first, batch after batch.
      announcer.readHeld();
      await clock.advance(600000);
      await announcer.done;
      assert.deepEqual(heardEvents().slice(6), Array.from({length: 30}, (_, i) => said(65 + i)));
      assert.deepEqual(held.at(-1), []);
    });

test(`up to ${kMostToReadAloud} waiting are all read`, async () => {
  const {clock, announcer, heardEvents} = setUp();
  announcer.start();
  announcer.skipGreeting();
  announcer.announce(pageView({messages: messages(0, kMostToReadAloud - 1)}));
  await clock.advance(600000);
  assert.equal(heardEvents().length, kMostToReadAloud);
});

test('stop works at every moment of a batch; what it skipped is held, not reported', async () => {
  // 5 messages: count 2 s, fanfare 2 s, then message i from 4 s + 3 s i
  // (2 s speech, 1 s gap).
  const moments = [
    {name: 'during the count', at: 1000, heard: 0},
    {name: 'during the fanfare', at: 3000, heard: 0},
    {name: 'during a message', at: 5000, heard: 0},
    {name: 'in the gap after a message', at: 6500, heard: 1},
    {name: 'in the last gap', at: 18500, heard: 5},
  ];
  for (const m of moments) {
    const {clock, synth, announcer, acks, held, heardEvents} = setUp();
    announcer.start();
    announcer.skipGreeting();
    const view = pageView({messages: messages(0, 4)});
    announcer.announce(view);
    await clock.advance(m.at);
    announcer.stop();
    await clock.advance(60000);
    assert.equal(heardEvents().length, m.heard, m.name);
    assert.deepEqual(acks.flat(), messages(0, m.heard - 1).map((x) => x.key).reverse(), m.name);
    const rest = messages(m.heard, 4).map((x) => x.key).sort();
    assert.deepEqual((held.at(-1) || []).sort(), rest, m.name);
    // Nothing more is said, however many looks come.
    const spoken = synth.spoken.length;
    announcer.announce(view);
    await clock.advance(60000);
    assert.equal(synth.spoken.length, spoken, m.name);
  }
});

test('nothing unheard is reported: mute, a silent voice, a voice that stalls', async () => {
  const cases = [
    {name: 'mute', act: (a, speaker) => speaker.setMuted(true), heard: 1},
    {name: 'voice never starts', behaviour: (text) => text.includes('event 1') ?
      {startMs: null} : {startMs: 5, endMs: 2000}, heard: 1},
    {name: 'voice stalls', behaviour: (text) => text.includes('event 1') ?
      {startMs: 5, endMs: 500, lostEnd: true} : {startMs: 5, endMs: 2000}, heard: 1},
  ];
  for (const c of cases) {
    const {clock, speaker, announcer, acks} = setUp({behaviour: c.behaviour});
    announcer.start();
    announcer.skipGreeting();
    announcer.announce(pageView({messages: messages(0, 2)}));
    await clock.advance(2000 + 2000 + 1000 + 500);  // fanfare, first message, gap, half of the second
    if (c.act) c.act(announcer, speaker);
    await clock.advance(120000);
    assert.deepEqual(acks.flat(), [keyOf(0)], c.name);
  }
});

test('a muted batch is read once unmuted; a stopped one only when asked', async () => {
  for (const stopBy of ['stop', 'mute']) {
    const {clock, speaker, announcer, heardEvents} = setUp();
    announcer.start();
    announcer.skipGreeting();
    const view = pageView({messages: messages(0, 1)});
    announcer.announce(view);
    await clock.advance(500);
    if (stopBy === 'stop') announcer.stop();
    else speaker.setMuted(true);
    await clock.advance(1000);
    speaker.setMuted(false);
    announcer.announce(view);
    await clock.advance(60000);
    assert.equal(heardEvents().length, stopBy === 'stop' ? 0 : 2, stopBy);
    announcer.readHeld();
    await clock.advance(60000);
    assert.deepEqual(heardEvents(), [said(0), said(1)], stopBy);
  }
});

test('claims: a batch is claimed before it is read; keys another browser holds are left',
    async () => {
      const claims = [];
      // The server answers a claim: 1 is claimed by another browser already.
      const claim = async (keys, clock) => {
        claims.push({at: clock.now(), keys});
        return pageView({messages: messages(0, 3, [1, 3])});
      };
      const {clock, announcer, acks, heardEvents} = setUp({claim,
        behaviour: () => ({startMs: 5, endMs: 30000})});
      announcer.start();
      announcer.skipGreeting();
      announcer.announce(pageView({messages: messages(0, 3, [3])}));
      await clock.advance(200000);
      // 3 was claimed in the first view, 1 in the claim's answer.
      assert.deepEqual(claims[0].keys, [0, 1, 2].map(keyOf));
      assert.deepEqual(heardEvents(), [said(0), said(2)]);
      assert.deepEqual(acks.flat(), [keyOf(0), keyOf(2)]);
      // The long batch renewed its claim for the keys not yet heard.
      const renewals = claims.slice(1).filter((c) => c.at < claims[0].at + 62000);
      assert.ok(renewals.length >= 1 && renewals[0].at - claims[0].at === kClaimRenewMs);
      assert.ok(!renewals[0].keys.includes(keyOf(0)));

      // A claim that fails: nothing is read, all stays new.
      const failing = setUp({claim: async () => {
        throw new TypeError('Failed to fetch');
      }});
      failing.announcer.start();
      failing.announcer.skipGreeting();
      failing.announcer.announce(pageView({messages: messages(0, 1)}));
      await failing.clock.advance(60000);
      assert.deepEqual(failing.synth.spoken, []);
      assert.deepEqual(failing.acks, []);
    });

test('a batch renews its claim at half the claim time the view names, else every 45 s',
    async () => {
      for (const [limits, renewMs] of [['claimSeconds=20', 10000], [null, 45000]]) {
        const claims = [];
        const claim = async (keys, clock) => {
          claims.push(clock.now());
          return pageView({messages: messages(0, 2), limits});
        };
        // Three slow messages: some two minutes of reading.
        const {clock, announcer} = setUp({claim, behaviour: () => ({startMs: 5, endMs: 40000})});
        announcer.start();
        announcer.skipGreeting();
        announcer.announce(pageView({messages: messages(0, 2), limits}));
        await clock.advance(110000);
        const gaps = claims.slice(1).map((at, i) => at - claims[i]);
        assert.ok(gaps.length >= 2, String(limits));
        assert.ok(gaps.every((gap) => gap === renewMs), `${limits}: ${gaps}`);
      }
    });

test('a tab that takes over from another does not greet again', async () => {
  const {clock, synth, announcer} = setUp();
  announcer.start();
  announcer.setActive(false);  // another tab speaks
  announcer.announce(pageView({messages: messages(0, 0)}));
  await clock.advance(1000);
  assert.deepEqual(synth.spoken, []);
  announcer.skipGreeting();
  announcer.setActive(true);
  await clock.advance(10000);
  assert.deepEqual(synth.heard, [said(0)]);
});

test('a broken voice: no fanfare, one message tried per look, nothing reported until it speaks',
    async () => {
      let working = false;
      const {clock, speaker, announcer, acks, fanfares, heardEvents} = setUp({
        behaviour: () => working ? {startMs: 5, endMs: 2000} : {error: 'synthesis-failed'}});
      announcer.start();
      announcer.skipGreeting();
      const view = pageView({messages: messages(0, 2)});
      for (let look = 0; look < 5; look++) {
        announcer.announce(view);
        await clock.advance(20000);
      }
      assert.equal(speaker.broken, true);
      assert.deepEqual(acks, []);
      const fanfaresWhileBroken = fanfares();
      assert.ok(fanfaresWhileBroken <= 3, 'the fanfare stops once the voice is broken');
      working = true;
      announcer.announce(view);
      await clock.advance(60000);
      assert.equal(speaker.broken, false);
      assert.deepEqual(heardEvents(), [0, 1, 2].map(said));
      assert.deepEqual(acks.flat().sort(), [0, 1, 2].map(keyOf).sort());
    });

test('a voice that fails is tried once per look where batches are claimed, not again at each ' +
    'claim\'s answer', async () => {
  const cases = [
    {name: 'a voice that is not allowed', behaviour: () => ({error: 'not-allowed'})},
    {name: 'a broken voice', behaviour: () => ({error: 'synthesis-failed'})},
  ];
  for (const c of cases) {
    const claims = [];
    // The server takes a claim after a round trip and shows the same messages.
    const claim = (keys, clock) => new Promise((resolve) => {
      claims.push(keys);
      clock.setTimeout(() => resolve(pageView({messages: messages(0, 2)})), 40);
    });
    const {clock, announcer, acks} = setUp({claim, behaviour: c.behaviour});
    announcer.start();
    announcer.skipGreeting();
    const looks = 4;
    for (let look = 0; look < looks; look++) {
      announcer.announce(pageView({messages: messages(0, 2)}));
      await clock.advance(20000);
    }
    assert.ok(claims.length > 0 && claims.length <= looks, `${c.name}: ${claims.length} claims`);
    assert.deepEqual(acks, [], c.name);
  }
});

test('a view that comes during the greeting is read after it, without another view', async () => {
  const {clock, announcer, heardEvents} = setUp();
  announcer.start();
  // Nothing to read but the greeting (another browser reads event 0)...
  announcer.announce(pageView({messages: messages(0, 0, [0])}));
  await clock.advance(500);
  // ...when a new message comes while the greeting is being said.
  announcer.announce(pageView({messages: messages(0, 1, [0])}));
  await clock.advance(30000);
  assert.deepEqual(heardEvents(), [said(1)]);
});

test('the time is said once for messages of one minute read one after the other, and again ' +
    'when the minute changes or a later reading starts', async () => {
  // Message n at 10:00:00 + seconds[n] UTC, with the text "event n".
  const keyAt = (seconds) => String(Date.UTC(2026, 2, 3, 10, 0, seconds));
  const cases = [
    {name: 'one minute', seconds: [0, 10, 59], said: ['at 10:00. event 0', 'event 1', 'event 2']},
    {name: 'a batch and the next (more than five)', seconds: [1, 2, 3, 4, 5, 6, 7],
      said: ['at 10:00. event 0', ...[1, 2, 3, 4, 5, 6].map((n) => `event ${n}`)]},
    {name: 'the minute changes', seconds: [50, 70, 75,
      130], said: ['at 10:00. event 0', 'at 10:01. event 1', 'event 2', 'at 10:02. event 3']},
    {name: 'a day apart in the same minute', seconds: [-86400 + 5, 5],
      said: ['yesterday at 10:00. event 0', 'at 10:00. event 1']},
  ];
  for (const c of cases) {
    const {clock, announcer, synth} = setUp();
    announcer.start();
    announcer.skipGreeting();
    const list = c.seconds.map((s, n) => ({key: keyAt(s), text: `event ${n}`})).reverse();
    const done = announcer.announce(pageView({messages: list}));
    await clock.advance(120000);
    await done;
    assert.deepEqual(synth.heard.filter((t) => /event \d+$/.test(t)), c.said, c.name);
  }
  // A later reading, in the same minute, says its time again.
  const {clock, announcer, heardEvents} = setUp();
  announcer.start();
  announcer.skipGreeting();
  const first = [{key: keyAt(1), text: 'event 0'}];
  announcer.announce(pageView({messages: first}));
  await clock.advance(30000);
  const done = announcer.announce(pageView({messages: [{key: keyAt(2), text: 'event 1'},
    ...first]}));
  await clock.advance(30000);
  await done;
  assert.deepEqual(heardEvents(), ['at 10:00. event 0', 'at 10:00. event 1']);
});
