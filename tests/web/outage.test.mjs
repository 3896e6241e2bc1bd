// The outage's schedule on fake time: the notice's duration at each whole
// minute, the spoken reminder at the chosen interval (also when it changes
// mid-outage), nothing once contact is back, the ticker's worker timers in
// a hidden tab, and no pile-up after a laptop slept.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {OutageWatch, kDefaultReminderMinutes, outageText, shownDuration, showOutage} from
  '../../web/outage.js';
import {makeTicker} from '../../web/ticker.js';
import {FakeDocument} from './fake-dom.mjs';
import {FakeClock} from './fakes.mjs';

const kMin = 60000;
const kLostAt = Date.UTC(2026, 2, 3, 12, 0, 20);  // not on a whole minute

// A watch on `timers` whose reminders and ticks are recorded, as minutes
// (with a fraction) since the outage began. `answer(n)` is what the n-th
// reminder returns (how it ends).
function setUp({clock = new FakeClock(kLostAt), timers = clock, everyMs,
  answer = () => Promise.resolve('spoken')} = {}) {
  const reminders = [];
  const ticks = [];
  const since = (nowMs) => (nowMs - kLostAt) / kMin;
  const watch = new OutageWatch({timers, everyMs, on: {
    tick: (lostSince, nowMs) => ticks.push(lostSince === null ? 'back' : since(nowMs)),
    remind: (lostSince, nowMs) => {
      reminders.push(since(nowMs));
      return answer(reminders.length);
    },
  }});
  return {clock, watch, reminders, ticks};
}

test('the first reminder 5 min into an outage, then every 5 min; the duration each minute',
    async () => {
      assert.equal(kDefaultReminderMinutes, 5);
      const {clock, watch, reminders, ticks} = setUp();
      watch.lost(kLostAt);
      await clock.advance(5 * kMin - 1);
      assert.deepEqual(reminders, []);
      await clock.advance(1 + 15 * kMin);
      assert.deepEqual(reminders, [5, 10, 15, 20]);
      assert.deepEqual(ticks, [...Array(21).keys()]);
    });

test('contact back: the notice goes, and no reminder nor tick follows', async () => {
  for (const backAfter of [30000, 7 * kMin, 10 * kMin]) {
    const {clock, watch, reminders, ticks} = setUp();
    watch.lost(kLostAt);
    await clock.advance(backAfter);
    const said = reminders.length;
    watch.back();
    await clock.advance(60 * kMin);
    assert.equal(reminders.length, said, String(backAfter));
    assert.equal(ticks.at(-1), 'back', String(backAfter));
    assert.equal(ticks.filter((t) => t === 'back').length, 1, String(backAfter));
    assert.equal(clock.timers.size, 0, `${backAfter}: no timer left`);
  }
});

test('a new interval mid-outage counts from the last reminder; one already due comes at once; ' +
    'off stops them', async () => {
  const cases = [
    {name: 'shorter, not yet due', changes: [[2, 3]], said: [3, 6, 9, 12, 15]},
    {name: 'shorter, already due', changes: [[3, 1]],
      said: [...Array(14).keys()].map((m) => m + 3)},
    {name: 'longer after a reminder', changes: [[7, 10]], said: [5, 15]},
    {name: 'off', changes: [[3, 0]], said: []},
    {name: 'off, then on again', changes: [[3, 0], [9, 5]], said: [9, 14]},
    {name: 'off after a reminder, then on', changes: [[6, 0], [8, 5]], said: [5, 10, 15]},
  ];
  for (const c of cases) {
    const {clock, watch, reminders} = setUp();
    watch.lost(kLostAt);
    let at = 0;
    for (const [minute, every] of c.changes) {
      await clock.advance((minute - at) * kMin);
      at = minute;
      watch.setEvery(every * kMin);
    }
    await clock.advance((16 - at) * kMin);
    assert.deepEqual(reminders, c.said, c.name);
  }
});

test('an interval chosen before the outage holds from its start', async () => {
  const {clock, watch, reminders} = setUp({everyMs: 2 * kMin});
  watch.setEvery(1 * kMin);
  await clock.advance(10 * kMin);
  assert.deepEqual(reminders, [], 'no outage, no reminder');
  watch.lost(clock.now());
  const start = (clock.now() - kLostAt) / kMin;
  await clock.advance(3 * kMin);
  assert.deepEqual(reminders, [1, 2, 3].map((m) => start + m));
});

test('a laptop that slept two hours: one reminder and one update on waking, then the ' +
    'schedule goes on from there', async () => {
  const {clock, watch, reminders, ticks} = setUp();
  watch.lost(kLostAt);
  await clock.advance(6 * kMin);
  assert.deepEqual(reminders, [5]);
  const ticksBefore = ticks.length;
  await clock.sleep(120 * kMin);
  assert.deepEqual(reminders, [5, 126]);
  assert.deepEqual(ticks.slice(ticksBefore), [126]);
  await clock.advance(5 * kMin);
  assert.deepEqual(reminders, [5, 126, 131]);
  assert.deepEqual(ticks.slice(ticksBefore), [126, 127, 128, 129, 130, 131]);
});

test('a reminder the voice has not yet said is not joined by another', async () => {
  let release;
  const first = new Promise((resolve) => (release = resolve));
  const asked = [];
  const {clock, watch, reminders} = setUp({answer: (n) => {
    asked.push(n);
    return n === 1 ? first : Promise.resolve('spoken');
  }});
  watch.lost(kLostAt);
  await clock.advance(12 * kMin);
  assert.deepEqual(reminders, [5], 'the one at 10 min is left out');
  release('spoken');
  await clock.advance(4 * kMin);
  assert.deepEqual(reminders, [5, 15]);
  // A reminder that is not said at all (another tab speaks) holds nothing up.
  const quiet = setUp({answer: () => null});
  quiet.watch.lost(kLostAt);
  await quiet.clock.advance(10 * kMin);
  assert.deepEqual(quiet.reminders, [5, 10]);
});

// A worker whose timers run on `clock`, as a hidden tab's worker keeps its pace.
class FakeWorker {
  static clock = null;
  static made = [];

  constructor() {
    this.timers = new Map();
    FakeWorker.made.push(this);
  }

  postMessage(data) {
    if (data.clear !== undefined) {
      FakeWorker.clock.clearTimeout(this.timers.get(data.clear));
      return;
    }
    this.timers.set(data.set, FakeWorker.clock.setTimeout(() =>
      this.onmessage({data: {fired: data.set}}), data.ms));
  }
}

// A hidden tab's own timers: run at the next whole minute at the earliest.
function throttledTimers(clock) {
  return {
    Worker: FakeWorker,
    setTimeout: (fn, ms) => clock.setTimeout(fn, Math.ceil((clock.now() + ms) / kMin) * kMin -
        clock.now()),
    clearTimeout: (id) => clock.clearTimeout(id),
    now: () => clock.now(),
  };
}

test('in a hidden tab the reminder keeps its time through the ticker\'s worker; without the ' +
    'worker it still comes, as late as the tab\'s own timers run', async () => {
  const cases = [
    {name: 'the worker runs', workerFails: false, said: [5, 10]},
    // The tab's timers run at whole minutes: 20 s after the outage's.
    {name: 'the worker failed', workerFails: true, said: [5 + 40 / 60, 10 + 40 / 60]},
  ];
  for (const c of cases) {
    const clock = new FakeClock(kLostAt);
    FakeWorker.clock = clock;
    FakeWorker.made = [];
    const ticker = makeTicker('ticker-worker.js', throttledTimers(clock));
    const {watch, reminders} = setUp({clock, timers: ticker});
    watch.lost(kLostAt);
    await clock.advance(1000);
    if (c.workerFails) {
      FakeWorker.made[0].timers.forEach((id) => clock.clearTimeout(id));
      FakeWorker.made[0].onerror();
    }
    await clock.advance(11 * kMin - 1000);
    assert.equal(FakeWorker.made.length, 1, c.name);
    assert.deepEqual(reminders.map((m) => Math.round(m * 600) / 600), c.said, c.name);
  }
});

test('the notice tells how long contact has been lost, and goes when it is back', () => {
  assert.equal(process.env.TZ, 'UTC', 'run with TZ=UTC');
  const durations = [[0, 'less than a minute'], [59999, 'less than a minute'], [kMin, '1 min'],
    [12 * kMin + 59000, '12 min'], [60 * kMin, '1 h'], [125 * kMin, '2 h 5 min']];
  for (const [ms, shown] of durations) assert.equal(shownDuration(ms), shown, String(ms));
  const doc = new FakeDocument();
  const box = doc.createElement('p');
  showOutage(box, kLostAt, kLostAt + 12 * kMin);
  assert.equal(box.hidden, false);
  assert.equal(box.textContent, 'Contact with the notification server is lost, for 12 min ' +
      '(since 12:00:20). New notifications cannot come in until it is back.');
  assert.equal(outageText(kLostAt, kLostAt + 12 * kMin), box.textContent);
  showOutage(box, null, kLostAt + 13 * kMin);
  assert.equal(box.hidden, true);
  assert.equal(box.textContent, '');
});
