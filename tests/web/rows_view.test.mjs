// The start page's table against a small fake document: the rows' times
// in the browser's zone once a keyed row told the server's, who
// acknowledged a critical one, rows kept as they are between looks that
// bring nothing new, and the row being read scrolled into the table's box.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {RowsView, scrollTableTo} from '../../web/rows-view.js';
import {FakeDocument} from './fake-dom.mjs';

// The server's clock runs an hour ahead of UTC (the browser's zone here):
// its key says 14:02:28 UTC, its list time 15:02:28.
const kNewRow = {time: '2026/12/16 15:02:28:123', text: 'Disk full on db01', isNew: true,
  key: '1797429748123'};
const kHeardRow = {time: '2026/12/16 13:00:00:000', text: 'Backup done', isNew: false, key: null};
// The heard row's moment as a key of seconds and milliseconds.
const kHeardKey = '1797422400000';

const viewOf = (rows, more = {}) => ({heading: 'Notifications for user "demo"', rows,
  cutOff: false, ...more});

function setUp() {
  const doc = new FakeDocument();
  const view = new RowsView(doc);
  const rows = () => doc.getElementById('hdx-rows').rows;
  const cells = () => rows().map((tr) => tr.children.map((td) => td.textContent));
  return {doc, view, rows, cells, el: (id) => doc.getElementById(id)};
}

test('rows show their time in the browser\'s zone, the keyless ones too once a keyed row told', () => {
  assert.equal(process.env.TZ, 'UTC', 'run with TZ=UTC');
  const {view, rows, cells, el} = setUp();
  view.show(viewOf([kNewRow, kHeardRow]));
  assert.deepEqual(cells(), [['16 Dec 14:02:28', 'New Disk full on db01'],
    ['16 Dec 12:00:00', 'Seen Backup done']]);
  assert.deepEqual(rows().map((tr) => [tr.className, tr.dataset.key]),
      [['hdx-new', kNewRow.key], ['hdx-seen', undefined]]);
  assert.equal(rows()[0].children[0].title, '2026/12/16 14:02:28:123 UTC+00:00');
  assert.equal(el('hdx-userinfo').textContent, 'Notifications for user "demo"');

  // A later view of heard rows only keeps the offset learned before.
  view.show(viewOf([kHeardRow]));
  assert.deepEqual(cells(), [['16 Dec 12:00:00', 'Seen Backup done']]);
  assert.equal(view.timeOf({time: 'not a list time'}, new Date()), 'not a list time');
});

test('a critical row a person acknowledged says who and when, by its key or, heard, by its moment',
    () => {
      const {view, cells} = setUp();
      view.show(viewOf([kNewRow, kHeardRow]));
      const atMs = Date.UTC(2026, 11, 16, 14, 3, 10);
      view.noteTaken([{key: kNewRow.key, acknowledged: {by: 'CORP\\alice', atMs}},
        {key: kHeardKey, acknowledged: {by: 'CORP\\bob', atMs}}]);
      view.show(viewOf([kNewRow, kHeardRow]));
      assert.deepEqual(cells().map((c) => c[1]), [
        'New Disk full on db01 acknowledged by CORP\\alice at 16 Dec 14:03:10',
        'Seen Backup done acknowledged by CORP\\bob at 16 Dec 14:03:10']);
    });

test('a critical row stands out until a person acknowledged it', () => {
  const atMs = Date.UTC(2026, 11, 16, 14, 3, 10);
  const critical = {...kNewRow, critical: true, acknowledged: null};
  const cases = [
    {name: 'critical, waiting', row: critical, tag: 'Critical', urgent: true},
    {name: 'critical, acknowledged as the server tells', row: {...critical,
      acknowledged: {by: 'CORP\\alice', atMs}}, tag: 'New', urgent: false},
    {name: 'critical, acknowledged as seen here', row: critical, taken: true, tag: 'New',
      urgent: false},
    {name: 'ordinary new', row: {...kNewRow, critical: false}, tag: 'New', urgent: false},
    {name: 'heard', row: kHeardRow, tag: 'Seen', urgent: false},
  ];
  for (const c of cases) {
    const {view, rows, cells} = setUp();
    if (c.taken) view.noteTaken([{key: c.row.key, acknowledged: {by: 'CORP\\bob', atMs}}]);
    view.show(viewOf([c.row]));
    assert.equal(cells()[0][1].split(' ')[0], c.tag, c.name);
    assert.equal(rows()[0].classList.contains('hdx-urgent'), c.urgent, c.name);
    assert.equal(rows()[0].classList.contains('hdx-new'), c.row.isNew, c.name);
  }
});

test('a look that brings nothing new keeps the rows; the table says when it is empty or cut off',
    () => {
      const {view, rows, el} = setUp();
      view.show(viewOf([kNewRow, kHeardRow]));
      const shown = rows();
      view.setReading(kNewRow.key);
      view.show(viewOf([kNewRow, kHeardRow], {cutOff: true}));
      assert.ok(rows().every((tr, i) => tr === shown[i]), 'the same row elements');
      assert.equal(el('hdx-cutoff').hidden, false);
      assert.equal(el('hdx-table').classList.contains('hdx-empty'), false);

      view.show(viewOf([kHeardRow]));
      assert.notEqual(rows()[0], shown[1], 'rebuilt for other rows');
      view.show(viewOf([]));
      assert.equal(el('hdx-table').classList.contains('hdx-empty'), true);
      assert.equal(el('hdx-cutoff').hidden, true);
    });

test('the row being read is marked, also when a look rebuilds the rows, and only it', () => {
  const {view, rows} = setUp();
  const other = {...kNewRow, key: '1797429749000', text: 'CPU hot'};
  view.show(viewOf([other, kNewRow, kHeardRow]));
  const reading = () => rows().map((tr) => tr.classList.contains('hdx-reading'));
  view.setReading(kNewRow.key);
  assert.deepEqual(reading(), [false, true, false]);
  view.show(viewOf([kNewRow, kHeardRow]));
  assert.deepEqual(reading(), [true, false]);
  view.setReading(null);
  assert.deepEqual(reading(), [false, false]);
});

test('the table\'s box scrolls just enough to show the row below its head', () => {
  // The box shows 100..400 on the screen; its head is 30 high.
  const cases = [
    {name: 'a row in view', row: {top: 200, bottom: 220}, scrolled: 0},
    {name: 'a row under the head', row: {top: 110, bottom: 130}, scrolled: -20},
    {name: 'a row above the box', row: {top: 40, bottom: 60}, scrolled: -90},
    {name: 'a row below the box', row: {top: 420, bottom: 440}, scrolled: 40},
    {name: 'a row taller than the box', row: {top: 500, bottom: 900}, scrolled: 370},
  ];
  for (const c of cases) {
    const doc = new FakeDocument();
    const box = doc.getElementById('hdx-scroll');
    box.box = {top: 100, bottom: 400};
    const head = doc.createElement('thead');
    head.box = {height: 30};
    const tr = doc.createElement('tr');
    tr.box = c.row;
    box.append(head);
    box.scrollTop = 1000;
    scrollTableTo(box, tr);
    assert.equal(box.scrollTop - 1000, c.scrolled, c.name);
  }
});
