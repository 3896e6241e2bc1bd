// "Mark all N read" on the fake site, on fake time: the number on the
// button is what one request up to the newest key shown marks, beyond the
// page too, but never a critical one; the herald stops at once; and Undo in
// the moment marks nothing and gives the messages back to the reading queue.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {FakeClock} from './fakes.mjs';
import {Browser, FakeServer, kUser} from './fake-site.mjs';
import {kUndoMs, markAllCount} from '../../web/session.js';
import {compareKeys} from '../../web/message-key.js';

const kLookMs = 20000;  // the fake page's interval while messages are new
const ordinary = (text) => /ordinary \d+$/.test(text);

function setUp() {
  process.env.TZ = 'UTC';
  const clock = new FakeClock(Date.UTC(2026, 2, 3, 12, 0), {settleRounds: 3});
  const server = new FakeServer(clock, {critical: /^critical/});
  const desk = new Browser('desk', clock, server);
  desk.open();
  const marks = [];  // [upTo, how many it marked] per request that marks up to a key
  server.onAck = (keys, {upTo}) => upTo && marks.push([upTo, keys.length]);
  return {clock, server, desk, marks};
}

test('Mark all N read: one request marks every waiting one up to the newest shown but the ' +
    'critical; undone, nothing is marked and they are read aloud like any new ones',
async () => {
  const cases = [
    {name: 'a storm of 300 while muted', count: 300, muted: true, undo: false},
    {name: 'a storm of 300 while muted, undone', count: 300, muted: true, undo: true},
    {name: 'marked while the herald reads', count: 8, muted: false, undo: false},
    {name: 'undone while the herald reads', count: 8, muted: false, undo: true},
  ];
  for (const c of cases) {
    const {clock, server, desk, marks} = setUp();
    await clock.advance(5000);  // the greeting
    desk.session.speaker.setMuted(c.muted);
    const keys = [];
    for (let i = 1; i <= c.count; i++) {
      if (i === 3) server.add('critical core switch down');
      keys.push(server.add(`ordinary ${i}`));
    }
    if (c.muted) await clock.advance(kLookMs);
    // Else the herald has begun the batch (after the critical one).
    while (!c.muted && !(desk.synth.playing && ordinary(desk.synth.playing.u.text))) {
      await clock.advance(100);
    }
    const heardBefore = desk.synth.heard.filter(ordinary).length;
    assert.equal(markAllCount(desk.view), c.count, c.name);
    const result = desk.session.markAllRead(desk.view);
    assert.deepEqual([result.count, result.criticalWaiting], [c.count, 1], c.name);
    await clock.advance(1000);
    assert.equal(desk.synth.playing, null, `${c.name}: the herald stopped`);
    if (c.undo) result.undo();
    await clock.advance(kUndoMs + 1000);

    const newest = [...keys].sort(compareKeys).at(-1);
    assert.deepEqual(marks.map(([upTo]) => upTo), c.undo ? [] : [newest], c.name);
    // The number on the button is the number marked (none was heard meanwhile).
    if (c.muted && !c.undo) assert.equal(marks[0][1], c.count, c.name);
    const unheard = server.unheard(kUser).filter((k) => keys.includes(k));
    assert.equal(unheard.length, c.undo ? c.count : 0, c.name);
    assert.equal(server.criticalWaiting(kUser).length, 1, `${c.name}: the critical one waits`);

    desk.session.speaker.setMuted(false);
    desk.session.poller.pollNow();
    await clock.advance(120000);
    const read = desk.synth.heard.filter(ordinary).slice(heardBefore);
    if (!c.undo) {
      assert.deepEqual(read, [], c.name);
    } else if (c.count > 20) {
      // Too many to read aloud: the newest five, as for any storm.
      assert.deepEqual(read.map((t) => t.replace(/^.*\. /, '')),
          [296, 297, 298, 299, 300].map((i) => `ordinary ${i}`), c.name);
    } else {
      assert.equal(read.length + heardBefore, c.count, c.name);
    }
  }
});

test('a storm muted at any moment of its reading, with Mark all undone or not: unmuted, the ' +
    'newest five are read, each once, after the count of all that is new', async () => {
  const problems = [];
  for (let muteAt = 0; muteAt <= 25000; muteAt += 500) {
    for (const undone of [false, true]) {
      const {clock, server, desk} = setUp();
      const keys = [];
      for (let i = 1; i <= 300; i++) {
        keys.push(server.add(i === 280 ? 'critical core switch down' : `ordinary ${i}`));
      }
      await clock.advance(muteAt);
      desk.session.speaker.setMuted(true);
      desk.session.poller.pollNow();
      await clock.advance(3000);
      if (undone) {
        desk.session.markAllRead(desk.view).undo();
        await clock.advance(kUndoMs + 1000);
      }
      const heardBefore = desk.synth.heard.length;
      desk.session.speaker.setMuted(false);
      desk.session.poller.pollNow();
      await clock.advance(120000);
      const heard = desk.synth.heard.filter(ordinary).map((t) => t.replace(/^.*\. /, ''));
      const after = desk.synth.heard.slice(heardBefore);
      const newest = [296, 297, 298, 299, 300].map((i) => `ordinary ${i}`);
      const left = 300 - (heard.length - after.filter(ordinary).length);
      const what = `muted at ${muteAt} ms${undone ? ', undone' : ''}: ${JSON.stringify(after)}`;
      if (JSON.stringify(heard) !== JSON.stringify(newest)) problems.push(`${what}: read ${heard}`);
      else if (after.some(ordinary) &&
          !after.some((t) => t.startsWith(`${left} new notifications, too many`))) {
        problems.push(`${what}: not counted as ${left}`);
      }
    }
  }
  assert.deepEqual(problems, []);
});
