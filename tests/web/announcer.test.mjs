// What the announcer says about a view, and which keys it reports as heard.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Announcer} from '../../web/announcer.js';
import {Speaker} from '../../web/speaker.js';
import {FakeClock, FakeSynth, makeUtterance} from './fakes.mjs';

// `count` messages, newest first, one minute apart, today at 10:00 + i UTC.
function viewOf(count, start = 0) {
  const messages = [];
  for (let i = start + count - 1; i >= start; i--) {
    const key = String(Date.UTC(2026, 2, 3, 10, i) / 1000) + '000';
    messages.push({key, speech: `March 3rd, 2026, 10:0${i}:00. event ${i}`, row: messages.length});
  }
  return {script: {greeting: 'Hello x in domain y!', fanfare: true, messages}};
}

function setUp(behaviour) {
  process.env.TZ = 'UTC';
  const clock = new FakeClock(Date.UTC(2026, 2, 3, 12, 0));
  const synth = new FakeSynth(clock, behaviour);
  const speaker = new Speaker({synth, makeUtterance, timers: clock});
  const acked = [];
  let fanfares = 0;
  const announcer = new Announcer({speaker, acknowledge: (keys) => acked.push(...keys),
    fanfare: async () => fanfares++, now: () => new Date(clock.now())});
  return {clock, synth, speaker, announcer, acked, fanfares: () => fanfares};
}

test('greets once, fanfare once per batch, reads oldest first, reports each after it was spoken',
    async () => {
      const {clock, synth, announcer, acked, fanfares} = setUp();
      announcer.start();
      const first = announcer.announce(viewOf(2));
      await clock.advance(60000);
      await first;
      assert.deepEqual(synth.heard, ['Hello x in domain y!', 'at 10:00. event 0',
        'at 10:01. event 1']);
      assert.deepEqual(acked, [viewOf(2).script.messages[1].key, viewOf(2).script.messages[0].key]);
      assert.equal(fanfares(), 1);
      // The next view still shows them new (the server has not answered yet)
      // and one more: only that one is read, without a greeting.
      const next = announcer.announce(viewOf(3));
      await clock.advance(60000);
      await next;
      assert.deepEqual(synth.heard.slice(3), ['at 10:02. event 2']);
      assert.equal(fanfares(), 2);
    });

test('more than five new: says how many, reads the newest five, leaves the rest', async () => {
  const {clock, synth, announcer, acked} = setUp();
  announcer.start();
  const done = announcer.announce(viewOf(8));
  await clock.advance(120000);
  await done;
  assert.deepEqual(synth.heard.slice(1), ['8 new notifications. The newest 5:',
    'at 10:03. event 3', 'at 10:04. event 4', 'at 10:05. event 5', 'at 10:06. event 6',
    'at 10:07. event 7']);
  assert.equal(acked.length, 5);
});

test('nothing unheard is reported: stopped, muted or a silent voice', async () => {
  const cases = [
    {name: 'stop now', act: (a) => a.stop(), heard: 1},
    {name: 'mute', act: (a, speaker) => speaker.setMuted(true), heard: 1},
    {name: 'voice never starts', behaviour: (text) => text.startsWith('at 10:01') ?
      {startMs: null} : {startMs: 5, endMs: 2000}, heard: 2},
  ];
  for (const c of cases) {
    const {clock, speaker, announcer, acked} =
        setUp(c.behaviour || (() => ({startMs: 5, endMs: 2000})));
    announcer.start();
    const done = announcer.announce(viewOf(3));
    await clock.advance(2000 + 2000 + 1000 + 500);  // greeting, first message, pause, half of the second
    if (c.act) c.act(announcer, speaker);
    await clock.advance(120000);
    await done;
    assert.equal(acked.length, c.heard, c.name);
    assert.ok(!acked.includes(viewOf(3).script.messages[1].key), c.name);
  }
});

test('a stopped batch is not read again in this tab; a muted one is, once unmuted', async () => {
  for (const stopBy of ['stop', 'mute']) {
    const {clock, speaker, synth, announcer} = setUp(() => ({startMs: 5, endMs: 2000}));
    announcer.start();
    const done = announcer.announce(viewOf(2));
    await clock.advance(2500);
    if (stopBy === 'stop') announcer.stop();
    else speaker.setMuted(true);
    await done;
    speaker.setMuted(false);
    const before = synth.spoken.length;
    const again = announcer.announce(viewOf(2));
    await clock.advance(60000);
    await again;
    assert.equal(synth.spoken.length - before, stopBy === "stop" ? 0 : 2, stopBy);
  }
});

test('a tab that takes over from another does not greet again', async () => {
  const {clock, synth, announcer} = setUp();
  announcer.start();
  announcer.setActive(false);  // another tab speaks
  await announcer.announce(viewOf(1));
  assert.deepEqual(synth.spoken, []);
  announcer.skipGreeting();
  announcer.setActive(true);
  const done = announcer.announce(viewOf(1));
  await clock.advance(10000);
  await done;
  assert.deepEqual(synth.heard, ['at 10:00. event 0']);
});
