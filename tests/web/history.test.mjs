// Older notifications and the search below the start page's live table,
// against the fake site's history view: pages back to the oldest, each
// message once and as the user has it (new or heard), nothing marked; the
// list follows the live table as it moves; a search goes on by itself up to
// a bound, then asks; and the answer's rows and keys are read strictly.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {History, assembleHistory, clipToBytes, historyWords, kAboveAll, liveEdgeKey} from
  '../../web/history.js';
import {compareKeys} from '../../web/message-key.js';
import {FakeServer, kUser} from './fake-site.mjs';
import {FakeClock} from './fakes.mjs';
import {FakeDocument} from './fake-dom.mjs';

// A store of `count` messages a second apart (text from `textOf(i)`, i = 0
// the oldest); the user has heard the oldest `heard`. Keys newest first.
function setUp({count = 250, heard = 0, textOf = (i) => `event ${i}`, historyScan} = {}) {
  const clock = new FakeClock();
  const server = new FakeServer(clock, {historyScan});
  const added = [];
  for (let i = 0; i < count; i++) {
    added.push(server.add(textOf(i)));
    clock.time += 1000;
  }
  for (const key of added.slice(0, heard)) server.seenOf(kUser).add(key);
  const doc = new FakeDocument();
  const history = new History(doc, {
    load: (request) => server.history(request),
    rowElement: (row) => {
      const tr = doc.createElement('tr');
      tr.className = row.isNew ? 'hdx-new' : 'hdx-seen';
      tr.dataset.key = row.key;
      tr.textContent = row.text;
      return tr;
    },
  });
  const el = (id) => doc.getElementById(id);
  const shown = () => el('hdx-history-rows').children.map((tr) => tr.dataset.key);
  // Runs what history's `action` started on the fake clock to its end.
  const run = async (action) => {
    const done = action();
    await clock.advance(60000);
    await done;
  };
  return {clock, server, history, el, shown, run, keys: added.reverse()};
}

test('older notifications page back from below the live table to the oldest, each once, ' +
    'new or heard as the user has them, marking nothing', async () => {
  const {server, history, el, shown, run, keys} = setUp({count: 250, heard: 120});
  const live = keys[50];  // the live table shows the newest 51
  history.liveShows(live);
  assert.equal(el('hdx-history-table').hidden, true, 'no empty table before a page');
  const pages = [];
  while (!el('hdx-older').hidden) {
    await run(() => {
      el('hdx-older').click();
      return history.run;
    });
    pages.push(shown().length);
  }
  assert.deepEqual(pages, [100, 199]);
  assert.deepEqual(shown(), keys.slice(51));
  assert.equal(el('hdx-history-status').textContent, historyWords.noOlder());
  assert.deepEqual(server.historyRequests.map((r) => r.older), [live, keys[150]]);
  const classes = el('hdx-history-rows').children.map((tr) => tr.className);
  assert.deepEqual(classes, keys.slice(51).map((k, i) => (i < 79 ? 'hdx-new' : 'hdx-seen')));
  assert.equal(server.ackRequests, 0);
  assert.equal(server.seenOf(kUser).size, 120);
  // An empty live table: the list begins with the newest message.
  const empty = setUp({count: 3});
  empty.history.liveShows(null);
  await empty.run(() => empty.history.more());
  assert.deepEqual(empty.shown(), empty.keys);
  assert.deepEqual(empty.server.historyRequests.map((r) => r.older), [kAboveAll]);
});

test('the list follows the live table: rows it gives up join the list, rows it takes leave it',
    async () => {
      const cases = [
        {name: 'moved up a little (rows marked read left it)', to: 10, list: (k) => k.slice(11)},
        {name: 'moved up past a page', to: 5, list: (k) => k.slice(6), first: 140},
        {name: 'moved down', to: 80, list: (k) => k.slice(81)},
        {name: 'emptied', to: null, list: (k) => k},
        {name: 'moved up too far for a few requests: the list begins again', to: 0, count: 700,
          live: 650, list: () => []},
      ];
      for (const c of cases) {
        const {history, shown, run, keys} = setUp({count: c.count || 250});
        const first = c.first || c.live || 60;
        history.liveShows(keys[first]);
        await run(() => history.more());
        await run(() => history.liveShows(c.to === null ? null : keys[c.to]));
        const expected = c.list(keys).filter((k) => compareKeys(k, keys[first + 101]) > 0);
        assert.deepEqual(shown(), expected, c.name);
      }
    });

test('a search reads on by itself up to a bound, then asks; it says what it found', async () => {
  const textOf = (i) => (i === 7 ? 'Disk D: on DB02 is 91% full' : i % 2 ? `printer ${i}` :
    `backup ${i}`);
  const cases = [
    {name: 'one old one, in another case', find: ' disk d:', scan: 30, found: [7],
      status: '1 found.'},
    {name: 'none', find: 'zebra', scan: 30, found: [],
      status: 'No notification contains “zebra”.'},
    {name: 'none yet at the bound', find: 'zebra', scan: 10, found: [], further: true,
      status: 'No notification found so far contains “zebra”.'},
    {name: 'the old one only when asked to search further', find: 'disk', scan: 10, found: [],
      asks: 3, found2: [7], status: '1 found.'},
    {name: 'many: a page, then the rest', find: 'printer', scan: 30, found: 'odd100',
      further: true, status: '105 found so far.'},
    {name: 'an empty text is the older notifications again', find: '  ', scan: 30, found: [],
      status: ''},
  ];
  for (const c of cases) {
    const {server, history, el, shown, run, keys} = setUp({count: 250, textOf,
      historyScan: c.scan});
    const started = history.search(c.find);
    if (c.find.trim()) assert.equal(el('hdx-history-status').textContent, 'Searching…', c.name);
    await run(() => started);
    for (let ask = 1; ask < (c.asks || 1); ask++) await run(() => history.more());
    const byIndex = (list) => list.map((i) => keys[249 - i]);
    const expected = c.found === 'odd100' ? keys.filter((k, i) => (249 - i) % 2).slice(0, 105) :
      byIndex(c.found2 || c.found);
    assert.deepEqual(shown(), expected, c.name);
    assert.equal(el('hdx-history-status').textContent, c.status, c.name);
    assert.equal(el('hdx-older').hidden, !c.further && c.find.trim() !== '', c.name);
    if (c.further) assert.equal(el('hdx-older').textContent, 'Search further', c.name);
    const searched = server.historyRequests.filter((r) => r.find);
    assert.ok(searched.every((r) => r.find === c.find.trim()), c.name);
    assert.equal(server.ackRequests, 0, c.name);
  }
});

test('a new search drops what the one before it still brings', async () => {
  const {history, shown, run, keys} = setUp({count: 50, textOf: (i) => (i % 2 ? 'odd' : 'even')});
  history.search('odd');
  await run(() => history.search('even'));
  assert.deepEqual(shown(), keys.filter((k, i) => (49 - i) % 2 === 0));
});

test('a page of the history view pairs its rows with its key lines, strictly', () => {
  const rows = [{time: 't2', text: 'two', isNew: true}, {time: 't1', text: 'one', isNew: true}];
  const cases = [
    {name: 'a new and a heard row, more below',
      lines: 'C.Key "1734339296045"\nC.Key "1734339290001"\nC.Heard "1734339290001"\n' +
        'C.Older "1734339290001"\n',
      page: {rows: [{key: '1734339296045', time: 't2', text: 'two', isNew: true},
        {key: '1734339290001', time: 't1', text: 'one', isNew: false}], older: '1734339290001'}},
    {name: 'the oldest reached: no Older', lines: 'C.Key "1734339296045"\nC.Key "1734339290001"\n',
      older: null},
    {name: 'a Heard line names the row before it only',
      lines: 'C.Key "1734339296045"\nC.Heard "1734339290001"\nC.Key "1734339290001"\n',
      heard: [false, false]},
    {name: 'a row without its key', lines: 'C.Key "1734339296045"\n', page: null},
    {name: 'a key that is no key', lines: 'C.Key "1734339296045"\nC.Key "17; x"\n', page: null},
  ];
  for (const c of cases) {
    const page = assembleHistory({rows, speechLines: c.lines});
    if ('page' in c) assert.deepEqual(page, c.page, c.name);
    if ('older' in c) assert.equal(page.older, c.older, c.name);
    if (c.heard) assert.deepEqual(page.rows.map((r) => !r.isNew), c.heard, c.name);
  }
});

test('the list begins where the live table may leave messages out; a search text is cut to ' +
    'whole characters within 200 bytes', () => {
  const limits = {newRows: 2, heardRows: 2};
  const row = (key, isNew = true) => ({key: isNew ? key : null, isNew,
    time: new Date(Number(key) + 3600000).toISOString().replace(/-/g, '/').replace('T', ' ')
        .replace(/\.(\d{3})Z$/, ':$1')});
  const n = (i) => String(1797422400000 + i * 1000);
  const cases = [
    {name: 'all shown: its oldest row, a heard one by its moment',
      rows: [row(n(9)), row(n(8), false), row(n(7), false)], edge: n(7)},
    {name: 'more unheard beyond the newest rows, heard ones older than those',
      rows: [row(n(9)), row(n(8)), row(n(3), false)], beyond: 5, edge: n(8)},
    {name: 'an older critical one after the newest rows',
      rows: [row(n(9)), row(n(8)), row(n(1))], beyond: 5, edge: n(8)},
    {name: 'heard rows cut off, the new ones older',
      rows: [row(n(9), false), row(n(8), false), row(n(2))], cutOff: true, edge: n(8)},
    {name: 'both: the newer edge', rows: [row(n(9)), row(n(7), false), row(n(6)),
      row(n(5), false)], beyond: 1, cutOff: true, edge: n(6)},
    {name: 'a heard row whose time does not read', rows: [{key: null, isNew: false, time: 'x'}],
      edge: null},
    {name: 'nothing shown', rows: [], edge: null},
  ];
  for (const c of cases) {
    const view = {rows: c.rows, beyond: c.beyond || 0, cutOff: Boolean(c.cutOff), limits};
    // The server an hour ahead of UTC.
    assert.equal(liveEdgeKey(view, 3600000), c.edge, c.name);
  }
  for (const [text, bytes, want] of [['abc', 2, 'ab'], ['aé', 2, 'a'], ['aé', 3, 'aé'],
    ['😀x', 3, ''], ['x'.repeat(250), 200, 'x'.repeat(200)]]) {
    assert.equal(clipToBytes(text, bytes), want, text);
  }
});
