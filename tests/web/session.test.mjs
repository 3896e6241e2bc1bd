// The start page's session: an outage said aloud once each way, "mark
// read" with its undo, the view's count of all unheard messages, and the
// browser's claimer id.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Session, kUndoMs} from '../../web/session.js';
import {claimerOf} from '../../web/claimer.js';
import {FakeClock, FakeSynth, makeUtterance, pageView} from './fakes.mjs';

const keys = ['1772532000000', '1772532060000', '1772532120000'];
const httpError = (status, extra = {}) => Object.assign(new Error(`HTTP ${status}`), {status},
    extra);

// A session whose server answers `respond(request, n)`; records requests.
function setUp(respond) {
  const clock = new FakeClock();
  const synth = new FakeSynth(clock, () => ({startMs: 5, endMs: 500}));
  const requests = [];
  const session = new Session({
    load: async (request) => {
      requests.push(request);
      return respond(request, requests.length);
    },
    synth, makeUtterance, timers: clock, fanfare: async () => {},
    options: () => ({fanfare: false}), now: () => new Date(clock.now()),
  });
  session.start();
  session.announcer.setActive(true);
  return {clock, synth, session, requests};
}

test('contact lost and back are said once each; a lone 503 says nothing', async () => {
  const cases = [
    {name: 'an outage of several looks', failing: [3, 4, 5, 6], error: () =>
      new TypeError('Failed to fetch'), said: ['lost', 'back']},
    {name: 'one busy answer', failing: [3], error: () => httpError(503, {retryAfterMs: 2000}),
      said: []},
    {name: 'a busy server for a while', failing: [3, 4, 5], error: () =>
      httpError(503, {retryAfterMs: 2000}), said: ['lost', 'back']},
  ];
  for (const c of cases) {
    const {clock, synth, session} = setUp((req, n) => {
      if (c.failing.includes(n)) throw c.error();
      return pageView();
    });
    await clock.advance(25000);  // greeting, and looks at 10 s intervals
    session.poller.pollNow();
    await clock.advance(120000);
    const said = synth.heard.filter((t) => /^Contact/.test(t))
        .map((t) => (/lost/.test(t) ? 'lost' : 'back'));
    assert.deepEqual(said, c.said, c.name);
  }
});

test('mark read sends exactly the keys given, after the undo time; undone, they are read aloud', async () => {
  for (const undoAfter of [null, kUndoMs - 1000]) {
    const acked = new Set();
    const {clock, session, requests, synth} = setUp((req) => {
      for (const k of req.ack || []) acked.add(k);
      return pageView({messages: keys.filter((k) => !acked.has(k))
          .map((key, i) => ({key, text: `text ${key.slice(-6)}`}))});
    });
    session.speaker.setMuted(true);
    await clock.advance(1000);
    const {undo} = session.markRead(keys.slice(0, 2));
    if (undoAfter !== null) {
      await clock.advance(undoAfter);
      undo();
    }
    await clock.advance(kUndoMs + 1000);
    const acks = requests.filter((r) => r.ack).map((r) => r.ack);
    assert.deepEqual(acks, undoAfter === null ? [keys.slice(0, 2)] : [], String(undoAfter));
    // Marked, those two are not read; undone, they are back in the reading
    // queue and read with the third once the voice is unmuted.
    session.speaker.setMuted(false);
    session.poller.pollNow();
    await clock.advance(30000);
    const read = synth.heard.filter((t) => t.includes('text'));
    assert.deepEqual(read.map((t) => t.slice(-6)),
        (undoAfter === null ? keys.slice(2) : keys).map((k) => k.slice(-6)), String(undoAfter));
  }
});

test('a view counts every unheard message, shown or beyond the page, and reads the claims', () => {
  const view = pageView({messages: [{key: keys[2], text: 'c', claimed: true},
    {key: keys[1], text: 'b'}], unheard: 250, heard: 3});
  assert.equal(view.newCount, 250);
  assert.equal(view.beyond, 248);
  assert.deepEqual([...view.claimedKeys], [keys[2]]);
  assert.deepEqual(view.rows.filter((r) => r.isNew).map((r) => [r.key, r.claimed]),
      [[keys[2], true], [keys[1], false]]);
  // A page that gives no count counts its new rows.
  const plain = pageView({messages: [{key: keys[0], text: 'a'}], unheard: null});
  assert.equal(plain.newCount, 1);
});

test('the claimer id is made once per browser and kept', () => {
  const stored = new Map();
  const storage = {getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v)};
  const id = claimerOf(storage);
  assert.match(id, /^[A-Za-z0-9_-]{8,64}$/);
  assert.equal(claimerOf(storage), id);
  // A spoiled stored id is replaced, not sent.
  stored.set('heraldix.claimer', 'bad id!');
  assert.match(claimerOf(storage), /^[0-9a-f]{32}$/);
  // Without storage the tab still gets an id.
  const broken = {getItem() {
    throw new Error('denied');
  }, setItem() {
    throw new Error('denied');
  }};
  assert.match(claimerOf(broken), /^[0-9a-f]{32}$/);
});

test('the outage notice gives the date when the outage began on another day', async () => {
  const {shownMoment, words} = await import('../../web/wording.js');
  process.env.TZ = 'UTC';
  const now = Date.UTC(2026, 2, 3, 1, 30);
  assert.equal(shownMoment(Date.UTC(2026, 2, 3, 0, 10, 5), now), '00:10:05');
  assert.equal(shownMoment(Date.UTC(2026, 2, 2, 23, 50), now), '2 March 2026 23:50:00');
  assert.equal(words.title({count: 3, lost: true}), 'Contact lost (3) Heraldix');
  assert.equal(words.title({broken: true}), 'Voice broken Heraldix');
  assert.equal(words.title({}), 'Heraldix');
});

test('while contact is lost, the tab that speaks reminds every few minutes, unless muted; ' +
    '"back" follows whatever was said of the outage', async () => {
  const lost = 'Contact with the notification server is lost.';
  const back = 'Contact with the notification server is back.';
  const still = (minutes) => `Contact with the notification server is still lost, for ${minutes} ` +
      'minutes.';
  const cases = [
    {name: 'the tab that speaks', said: [lost, still(5), still(10), back]},
    {name: 'muted all along', muted: true, said: []},
    {name: 'unmuted mid-outage', muted: true, unmuteAt: 7, said: [still(10), back]},
    {name: 'another tab speaks', active: false, said: []},
    {name: 'no reminder chosen', everyMinutes: 0, said: [lost, back]},
    {name: 'every 2 minutes', everyMinutes: 2, said: [lost, still(2), still(4), still(6), still(8),
      still(10), still(12), back]},
  ];
  for (const c of cases) {
    let down = false;
    const outages = [];
    const {clock, synth, session} = setUp(() => {
      if (down) throw new TypeError('Failed to fetch');
      return pageView();
    });
    session.on.outage = (since) => outages.push(since);
    if (c.active === false) session.setActive(false);
    if (c.everyMinutes !== undefined) session.outage.setEvery(c.everyMinutes * 60000);
    await clock.advance(25000);  // the greeting
    session.speaker.setMuted(Boolean(c.muted));
    down = true;
    session.poller.pollNow();
    await clock.advance(100);
    const since = clock.now() - 100;
    for (let minute = 1; minute <= 12; minute++) {
      await clock.advance(60000);
      if (minute === c.unmuteAt) session.speaker.setMuted(false);
    }
    await clock.advance(30000);
    down = false;
    await clock.advance(30000);
    const said = synth.heard.filter((t) => /^Contact/.test(t));
    assert.deepEqual(said, c.said, c.name);
    // The notice shows the outage each minute in every tab, and goes at the end.
    assert.deepEqual([outages[0], outages.length >= 13, outages.at(-1)], [since, true, null],
        c.name);
  }
});

test('a reminder that waits for the voice is dropped once contact is back', async () => {
  // A long text is being said when the reminder falls due (a minute into
  // the outage); contact comes back while it is still said, or after it.
  const cases = [
    {name: 'back while the long text is said', backAfterMs: 70000, reminders: 0},
    {name: 'back after the reminder', backAfterMs: 90000, reminders: 1},
  ];
  for (const c of cases) {
    let down = false;
    const {clock, synth, session} = setUp(() => {
      if (down) throw new TypeError('Failed to fetch');
      return pageView();
    });
    synth.behaviour = (text) => ({startMs: 5, endMs: /^Long/.test(text) ? 20000 : 500});
    session.outage.setEvery(60000);
    await clock.advance(25000);  // the greeting
    down = true;
    session.poller.pollNow();
    await clock.advance(55000);
    session.speaker.say('Long text, said until 75 s into the outage.');
    await clock.advance(c.backAfterMs - 55000);
    down = false;
    session.poller.pollNow();
    await clock.advance(60000);
    const said = synth.heard.filter((t) => /^Contact/.test(t))
        .map((t) => /still lost/.test(t) ? 'reminder' : /is lost/.test(t) ? 'lost' : 'back');
    assert.deepEqual(said, ['lost', ...Array(c.reminders).fill('reminder'), 'back'], c.name);
  }
});

test('a slow answer is waited for: no lost contact, nothing said, the view arrives',
    async () => {
  const {ViewRequests} = await import('../../web/view-requests.js');
  const clock = new FakeClock();
  const synth = new FakeSynth(clock, () => ({startMs: 5, endMs: 500}));
  let slowMs = 0;
  const page = '<the notification page>';
  const web = {
    AbortController,
    DOMParser: class {
      parseFromString(text) {
        const script = {textContent: '\tC.Speak "Hello x in domain y!"\n'};
        return {getElementById: (id) => (text !== page ? null : id === 'hdx-table' ? {} :
            id === 'hdx-script' ? script : null), querySelectorAll: () => [], body: {dataset: {}}};
      }
    },
    fetch: (url, init) => new Promise((resolve, reject) => {
      init.signal.addEventListener('abort', () => reject(init.signal.reason));
      clock.setTimeout(() => resolve({ok: true, status: 200, text: async () => page,
        headers: {get: () => null}}), slowMs);
    }),
  };
  const requests = new ViewRequests('cgi-bin/heraldix', 'b1', web, clock);
  const events = [];
  const session = new Session({load: (r) => requests.load(r), synth, makeUtterance,
    timers: clock, fanfare: async () => {}, options: () => ({fanfare: false}),
    now: () => new Date(clock.now()), on: {view: () => events.push(['view', clock.now()]),
      lost: () => events.push(['lost']), outage: (since) => events.push(['outage', since])}});
  session.start();
  session.announcer.setActive(true);
  await clock.advance(20000);
  // Looks answered past the old 15 s, within the program's deadline and its margin.
  for (const ms of [20000, 30000, 34000]) {
    slowMs = ms;
    session.poller.pollNow();
    const asked = clock.now();
    await clock.advance(ms + 1000);
    const views = events.filter((e) => e[0] === 'view' && e[1] >= asked + ms);
    assert.ok(views.length > 0, `the answer after ${ms} ms was taken`);
  }
  assert.deepEqual(events.filter((e) => e[0] !== 'view'), []);
  assert.deepEqual(synth.heard.filter((t) => /^Contact/.test(t)), []);
});
