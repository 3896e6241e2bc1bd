// The poller's timing, its backoff and its bookkeeping of acknowledged keys.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Poller, retryDelay, kMaxKeysPerAck, kWaitPauseMs} from '../../web/poller.js';
import {FakeClock} from './fakes.mjs';

const view = (newKeys, {refreshSeconds = 20, calm = newKeys.length === 0} = {}) =>
  ({newKeys, refreshSeconds, calm});

// A server that answers with `respond(request)`; records each request.
function setUp(respond) {
  const clock = new FakeClock();
  const requests = [];
  const events = [];
  const poller = new Poller({
    timers: clock,
    load: async (request) => {
      requests.push({at: clock.now(), ack: request.ack || null, claim: request.claim || null,
        teamack: request.teamack || null});
      return respond(request, requests.length);
    },
    onView: (v) => events.push(['view', v.newKeys.join(' ')]),
    onLost: (since) => events.push(['lost', since]),
    onBack: (since) => events.push(['back', since]),
    onRefused: (keys) => events.push(['refused', keys.join(' ')]),
  });
  return {clock, requests, events, poller};
}

const httpError = (status) => Object.assign(new Error(`HTTP ${status}`), {status});

test('retryDelay doubles from one second up to the calm interval', () => {
  assert.deepEqual([1, 2, 3, 4, 5, 6, 50].map((n) => retryDelay(n, 10000)),
      [1000, 2000, 4000, 8000, 10000, 10000, 10000]);
  assert.equal(retryDelay(3, 2000), 2000);
});

test('polls at the interval the page gives', async () => {
  const {clock, requests, poller} = setUp((req, n) => view(n === 1 ? ['1700000000001'] : [],
      {refreshSeconds: n === 1 ? 20 : 10}));
  poller.start();
  await clock.advance(45000);
  assert.deepEqual(requests.map((r) => r.at - requests[0].at), [0, 20000, 30000, 40000]);
});

test('a lost server: reported at once, retried no slower than the calm interval, then back',
    async () => {
      const {clock, requests, events, poller} = setUp((req, n) => {
        if (n >= 2 && n <= 7) throw n % 2 ? httpError(503) : new TypeError('Failed to fetch');
        return view([], {refreshSeconds: 5});
      });
      poller.start();
      await clock.advance(5000);  // the second poll fails
      const lostAt = clock.now();
      assert.deepEqual(events.at(-1), ['lost', lostAt]);
      await clock.advance(60000);
      const gaps = requests.slice(1, 8).map((r, i) => requests[i + 2].at - r.at);
      assert.deepEqual(gaps, [1000, 2000, 4000, 5000, 5000, 5000, 5000]);
      assert.deepEqual(events.filter((e) => e[0] !== 'view'), [['lost', lostAt], ['back', lostAt]]);
    });

test('before any calm view, retries are no further apart than the intervals seen', async () => {
  const {clock, requests, poller} = setUp((req, n) => {
    if (n >= 2) throw new TypeError('Failed to fetch');
    return view(['1700000000001'], {refreshSeconds: 6});
  });
  poller.start();
  await clock.advance(40000);
  const gaps = requests.slice(1).map((r, i) => requests[i + 2] && requests[i + 2].at - r.at);
  assert.deepEqual(gaps.slice(0, 5), [1000, 2000, 4000, 6000, 6000]);
});

test('heard keys go with the next request, and only once the server took them', async () => {
  let down = false;
  const {clock, requests, poller} = setUp((req) => {
    if (down) throw new TypeError('Failed to fetch');
    return view(req.ack ? [] : ['1700000000001', '1700000000002']);
  });
  poller.start();
  await clock.advance(100);
  down = true;
  poller.acknowledge(['1700000000001']);
  await clock.advance(100);
  assert.deepEqual(requests.at(-1).ack, ['1700000000001']);
  down = false;
  poller.acknowledge(['1700000000002']);  // goes out at once, with the one not yet taken
  await clock.advance(100);
  assert.deepEqual(requests.at(-1).ack, ['1700000000001', '1700000000002']);
  await clock.advance(30000);
  assert.equal(requests.filter((r) => r.ack).length, 2);
  assert.equal(requests.at(-1).ack, null);
});

test('a 409 looks again and reports only the keys still shown as new', async () => {
  const {clock, requests, poller} = setUp((req) => {
    if (req.ack && req.ack.includes('1700000000009')) throw httpError(409);
    // 9 was deleted meanwhile; 1 is still new.
    return view(req.ack ? [] : ['1700000000001']);
  });
  poller.start();
  await clock.advance(100);
  poller.acknowledge(['1700000000001', '1700000000009']);
  await clock.advance(100);
  assert.deepEqual(requests.slice(1).map((r) => r.ack),
      [['1700000000001', '1700000000009'], null, ['1700000000001']]);
});

test('a 400 drops the keys and says so; many keys go in several requests', async () => {
  const {clock, requests, events, poller} = setUp((req) => {
    if (req.ack && req.ack.includes('bad')) throw httpError(400);
    return view([]);
  });
  poller.start();
  await clock.advance(100);
  poller.acknowledge(['bad']);
  await clock.advance(100);
  assert.ok(events.some((e) => e[0] === 'refused' && e[1] === 'bad'));
  const keys = Array.from({length: 300}, (_, i) => String(1700000000000 + i));
  poller.acknowledge(keys);
  await clock.advance(100);
  const acks = requests.filter((r) => r.ack && !r.ack.includes('bad')).map((r) => r.ack);
  assert.deepEqual(acks.map((a) => a.length), [kMaxKeysPerAck, 300 - kMaxKeysPerAck]);
  assert.deepEqual(acks.flat(), keys);
});

test('a person\'s acknowledgement goes at once in a request of its own, ahead of heard keys ' +
    'and claims, which follow at once; again after an outage, only keys still new after a 409',
async () => {
  let down = false;
  const {clock, requests, poller} = setUp((req) => {
    if (down) throw new TypeError('Failed to fetch');
    if (req.teamack && req.teamack.includes('1700000000009')) throw httpError(409);
    return view(req.teamack || req.ack ? ['1700000000003'] : ['1700000000001', '1700000000003']);
  });
  poller.start();
  await clock.advance(100);
  const before = requests.length;
  poller.note(['1700000000002']);
  const claimed = poller.claim(['1700000000003']);
  poller.teamAcknowledge(['1700000000001']);
  await clock.advance(200);
  assert.ok(await claimed);
  // The claim went out at once; the acknowledgement waited for its answer, then went alone.
  assert.deepEqual(requests.slice(before).map((r) => [r.teamack, r.ack, r.claim]), [
    [null, ['1700000000002'], ['1700000000003']], [['1700000000001'], null, null]]);
  assert.equal(poller.teamPending.size, 0);
  down = true;
  poller.teamAcknowledge(['1700000000003', '1700000000009']);
  await clock.advance(1500);
  assert.deepEqual(requests.at(-1).teamack, ['1700000000003', '1700000000009']);
  down = false;
  await clock.advance(5000);
  const team = requests.filter((r) => r.teamack);
  assert.deepEqual(team.at(-1).teamack, ['1700000000003']);
  assert.ok(team.every((r) => r.ack === null && r.claim === null));
  assert.equal(poller.teamPending.size, 0);
});

test('a busy server (503) is asked again after its Retry-After; one 503 alone is no outage',
    async () => {
      const busy = (seconds) => Object.assign(httpError(503), {retryAfterMs: seconds * 1000});
      const cases = [
        {name: 'one 503', failing: [2], lost: false, gaps: [7000]},
        {name: 'two 503s in a row', failing: [2, 3], lost: true, gaps: [7000, 7000]},
        {name: 'a 503 after a lost connection', failing: [2, 3], first: 'lost', lost: true,
          gaps: [1000, 7000]},
      ];
      for (const c of cases) {
        const {clock, requests, events, poller} = setUp((req, n) => {
          if (c.failing.includes(n)) {
            throw n === 2 && c.first === 'lost' ? new TypeError('Failed to fetch') : busy(7);
          }
          return view([], {refreshSeconds: 60});
        });
        poller.start();
        await clock.advance(100);
        poller.pollNow();
        await clock.advance(20000);
        const gaps = requests.slice(1, 1 + c.gaps.length).map((r, i) => requests[i + 2].at - r.at);
        assert.deepEqual(gaps, c.gaps, c.name);
        assert.equal(events.some((e) => e[0] === 'lost'), c.lost, c.name);
      }
    });

test('a claim goes out at once, with the heard keys, and answers with its view', async () => {
  let fail = false;
  const {clock, requests, poller} = setUp((req) => {
    if (fail) throw new TypeError('Failed to fetch');
    return view(['1700000000001', '1700000000002']);
  });
  poller.start();
  await clock.advance(100);
  poller.note(['1700000000003']);
  const answer = poller.claim(['1700000000001', '1700000000002']);
  await clock.advance(100);
  assert.deepEqual((await answer).newKeys, ['1700000000001', '1700000000002']);
  assert.deepEqual(requests.at(-1), {at: clock.now() - 100, ack: ['1700000000003'],
    claim: ['1700000000001', '1700000000002'], teamack: null});
  fail = true;
  const refused = poller.claim(['1700000000001']).then(() => 'answered', () => 'failed');
  await clock.advance(100);
  assert.equal(await refused, 'failed');
  // A failed claim is not sent again by itself: the caller claims again.
  fail = false;
  await clock.advance(5000);
  assert.equal(requests.at(-1).claim, null);
});

// Waiting for a change: a fake server whose waiting requests are answered
// when the test says so (change(), nothing(), cut()), or at once with `full`.
function setUpWaiting({mayWait = () => true, full = false} = {}) {
  const clock = new FakeClock();
  const requests = [];
  const shown = [];
  let counter = 1;
  const stamp = () => ({everyone: counter, user: 0, text: `${counter}.0`});
  const viewNow = (extra = {}) => ({newKeys: [], refreshSeconds: 30, calm: true, stamp: stamp(),
    ...extra});
  const waits = [];
  const poller = new Poller({
    timers: clock, mayWait,
    load: (request) => {
      requests.push({at: clock.now(), wait: request.wait || null, ack: request.ack || null});
      if (!request.wait) return Promise.resolve(viewNow());
      if (full) return Promise.resolve(viewNow({waitFull: true}));
      return new Promise((resolve, reject) => waits.push({resolve, reject, stampSent: request.wait}));
    },
    onView: (v) => shown.push(v.stamp.text),
  });
  const answer = (how) => {
    const w = waits.shift();
    assert.ok(w, 'a waiting request is out');
    how(w);
  };
  return {
    clock, requests, shown, poller, waits,
    change: () => answer((w) => {
      counter++;
      w.resolve(viewNow());
    }),
    nothing: () => answer((w) => w.resolve({unchanged: true})),
    stale: () => answer((w) => w.resolve(viewNow({stamp: {everyone: 0, user: 0, text: '0.0'}}))),
    cut: () => answer((w) => w.reject(new TypeError('NetworkError'))),
  };
}

test('the tab that may wait keeps one request waiting: a change answers it at once, ' +
    '"unchanged" sends it again, and no timer looks meanwhile', async () => {
  const s = setUpWaiting();
  s.poller.start();
  await s.clock.advance(10);
  assert.deepEqual(s.requests.map((r) => r.wait), [null, '1.0']);
  await s.clock.advance(200000);
  assert.equal(s.requests.length, 2, 'no look while a request waits');
  s.change();
  await s.clock.advance(0);
  assert.deepEqual(s.shown, ['1.0', '2.0']);
  assert.deepEqual(s.requests.map((r) => r.wait), [null, '1.0', '2.0']);
  await s.clock.advance(25000);
  s.nothing();
  await s.clock.advance(0);
  assert.deepEqual(s.requests.map((r) => r.wait), [null, '1.0', '2.0', '2.0']);
  assert.equal(s.waits.length, 1, 'never two waiting requests');
});

test('a key heard goes out beside the waiting request; a view older than the one shown is ' +
    'dropped', async () => {
  const s = setUpWaiting();
  s.poller.start();
  await s.clock.advance(10);
  s.poller.acknowledge(['1700000000001']);
  await s.clock.advance(10);
  assert.deepEqual(s.requests.map((r) => [r.wait, r.ack && r.ack.join()]),
      [[null, null], ['1.0', null], [null, '1700000000001']]);
  s.change();  // 2.0
  await s.clock.advance(10);
  s.stale();
  await s.clock.advance(10);
  assert.deepEqual(s.shown, ['1.0', '1.0', '2.0'], 'the stale view is not shown');
  assert.equal(s.waits.length, 1);
});

test('a page that may not wait, or a server without room, looks at the interval', async () => {
  for (const setup of [{mayWait: () => false}, {full: true}]) {
    const s = setUpWaiting(setup);
    s.poller.start();
    await s.clock.advance(61000);
    const looks = s.requests.map((r) => r.at - s.requests[0].at);
    if (setup.full) {
      // Each waiting request is answered at once; then a look after the interval.
      assert.deepEqual(s.requests.map((r) => r.wait), [null, '1.0', null, '1.0', null, '1.0']);
      assert.deepEqual(looks, [0, 0, 30000, 30000, 60000, 60000]);
    } else {
      assert.deepEqual(looks, [0, 30000, 60000]);
    }
  }
});

test('a waiting request cut on its way while a look works: looks at the interval for a ' +
    'while, then waits again', async () => {
  const s = setUpWaiting();
  s.poller.start();
  await s.clock.advance(10);
  s.cut();
  await s.clock.advance(10);
  assert.deepEqual(s.requests.map((r) => r.wait), [null, '1.0', null]);
  await s.clock.advance(kWaitPauseMs - 100);
  assert.ok(s.requests.slice(2).every((r) => r.wait === null), 'no waiting while it is off');
  assert.equal(s.requests.length, 3 + Math.floor((kWaitPauseMs - 100) / 30000));
  await s.clock.advance(30000);
  assert.equal(s.requests.at(-1).wait, '1.0', 'waiting again after the pause');
});

test('a claim made while a look is out goes out after it, also when the waiting request ' +
    'comes back first', async () => {
  const clock = new FakeClock();
  const requests = [];
  const pending = [];
  let counter = 1;
  const poller = new Poller({
    timers: clock, mayWait: () => true,
    load: (request) => {
      requests.push({wait: request.wait || null, claim: request.claim || null,
        ack: request.ack || null});
      return new Promise((resolve) => pending.push({request, resolve}));
    },
  });
  const answer = (which) => {
    const i = pending.findIndex((p) => which(p.request));
    const [p] = pending.splice(i, 1);
    p.resolve({newKeys: [], refreshSeconds: 30, calm: true,
      stamp: {everyone: counter, user: 0, text: `${counter++}.0`}});
  };
  poller.start();
  answer((r) => !r.wait);  // the first look
  await clock.advance(10);
  poller.acknowledge(['1700000000001']);  // a look goes out beside the waiting request
  await clock.advance(10);
  const claimed = poller.claim(['1700000000002']);  // while that look is out
  answer((r) => r.ack);  // the look ends: the claim is due at once...
  await new Promise((r) => setImmediate(r));  // (the fake clock's timers stay put)
  answer((r) => r.wait);  // ...and the waiting request comes back before it goes
  await clock.advance(10);
  assert.ok(requests.some((r) => r.claim && r.claim.includes('1700000000002')),
      JSON.stringify(requests));
  answer((r) => r.claim);
  await claimed;
});

test('marking all up to a key goes out at once; marks made meanwhile go next as the newest ' +
    'of them; a refusal drops it, a lost request keeps it', async () => {
  const k = (n) => String(1700000000000 + n);
  const cases = [
    {name: 'taken', marks: [k(100), k(200), k(150)], sent: [k(100), k(200)]},
    {name: 'refused (400): said, not sent again', marks: [k(100)], failures: [400],
      sent: [k(100), null], refused: true},
    {name: 'lost on its way: sent again', marks: [k(100)], failures: ['lost'],
      sent: [k(100), k(100)]},
  ];
  for (const c of cases) {
    const upTos = [];
    const failures = [...(c.failures || [])];
    const {clock, events, poller} = setUp((req) => {
      if (req.ackupto !== undefined || upTos.length > 0) upTos.push(req.ackupto || null);
      if (req.ackupto && failures.length > 0) {
        const f = failures.shift();
        throw f === 'lost' ? new TypeError('Failed to fetch') : httpError(f);
      }
      return view([], {refreshSeconds: 10});
    });
    poller.start();
    await clock.advance(1000);
    for (const key of c.marks) poller.acknowledgeUpTo(key);  // the first goes out at once
    await clock.advance(5000);
    assert.deepEqual(upTos, c.sent, c.name);
    assert.equal(events.some((e) => e[0] === 'refused'), Boolean(c.refused), c.name);
  }
});
