// The critical notifications' side of the start page, with the real alarm
// and banner on a small fake document: the banner's times as the table's,
// who acknowledged one elsewhere (on the banner and in its row), what the
// banner promises before a click, and the desktop notifications closed
// once a person acknowledged.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {CriticalAlarm} from '../../web/critical.js';
import {CriticalAlerts} from '../../web/critical-alerts.js';
import {RowsView} from '../../web/rows-view.js';
import {FakeClock} from './fakes.mjs';
import {FakeDocument} from './fake-dom.mjs';

// Two critical rows; the server's clock runs an hour ahead of UTC (the
// browser's zone here): the first key says 14:02:28 UTC, its list time 15:02:28.
const kRows = [
  {time: '2026/12/16 15:02:28:123', text: 'Fire in hall 1', isNew: true, key: '1797429748123'},
  {time: '2026/12/16 15:05:00:000', text: 'Fire in hall 2', isNew: true, key: '1797429900000'},
];
const kAliceMs = Date.UTC(2026, 11, 16, 14, 3, 10);

function setUp() {
  const doc = new FakeDocument();
  const clock = new FakeClock();
  const told = {acknowledged: [], titles: 0, closedAllBut: []};
  const rows = new RowsView(doc);
  let alerts = null;
  const alarm = new CriticalAlarm({timers: clock, announce: async () => 'spoken',
    acknowledge: (keys) => told.acknowledged.push(...keys), onChange: () => alerts.show()});
  const page = {started: false};
  alerts = new CriticalAlerts({box: doc.getElementById('hdx-critical'), alarm, rows,
    desktop: {closeAllBut: (keys) => told.closedAllBut.push([...keys])},
    started: () => page.started, showTitle: () => told.titles++});
  // A look: the rows first, as the page shows them, then the alarm.
  const look = (taken = {}) => {
    const view = kRows.map((r) => ({...r}));
    rows.show({heading: '', rows: view, cutOff: false});
    alarm.update({critical: view.map((r) => r.key), repeatSeconds: 60,
      messages: view.map((r) => ({key: r.key, text: r.text, speech: r.text, row: r,
        acknowledged: taken[r.key] || null}))});
    alerts.show();
  };
  const box = doc.getElementById('hdx-critical');
  const find = (cls) => box.querySelectorAll(`.${cls}`);
  return {doc, alarm, alerts, rows, page, told, look, box, find};
}

test('the banner shows the rows\' times, and who acknowledged one elsewhere, there and in its row',
    () => {
      assert.equal(process.env.TZ, 'UTC', 'run with TZ=UTC');
      const {look, find, doc} = setUp();
      look();
      assert.deepEqual(find('hdx-critical-time').map((e) => e.textContent),
          ['16 Dec 14:02:28', '16 Dec 14:05:00']);

      look({[kRows[0].key]: {by: 'CORP\\alice', atMs: kAliceMs}});
      assert.deepEqual(find('hdx-critical-item').map((e) => [e.dataset.key, e.className]), [
        [kRows[1].key, 'hdx-critical-item'],
        [kRows[0].key, 'hdx-critical-item hdx-critical-taken']]);
      assert.deepEqual(find('hdx-critical-note').map((e) => e.textContent),
          ['acknowledged by CORP\\alice at 16 Dec 14:03:10']);

      // The next look's rows say it too.
      look({[kRows[0].key]: {by: 'CORP\\alice', atMs: kAliceMs}});
      const row = doc.getElementById('hdx-rows').rows[0];
      assert.equal(row.querySelector('.hdx-taken').textContent,
          'acknowledged by CORP\\alice at 16 Dec 14:03:10');
    });

test('before a click the banner and the title say announcements are off, not that they repeat',
    () => {
      const {alerts, page, look, find, told} = setUp();
      assert.equal(alerts.silent, false, 'nothing waits');
      look();
      const head = () => find('hdx-critical-head')[0].textContent;
      assert.equal(alerts.silent, true, 'not started');
      assert.match(head(), /announcements are off until a click on this page$/);

      page.started = true;
      alerts.show();
      assert.equal(alerts.silent, false);
      assert.match(head(), /\(repeated every 60 s\)$/);

      const titles = told.titles;
      alerts.setRefused(true);
      assert.equal(alerts.silent, true, 'the browser refused to speak');
      assert.match(head(), /announcements are off until a click on this page$/);
      assert.ok(told.titles > titles, 'the title follows');
      const after = told.titles;
      alerts.setRefused(true);
      assert.equal(told.titles, after, 'no change, nothing shown again');
      alerts.setRefused(false);
      assert.match(head(), /\(repeated every 60 s\)$/);
    });

test('Acknowledge reports the key, takes the entry off and closes its desktop notification', () => {
  const {look, find, box, told} = setUp();
  look();
  const [first] = find('hdx-critical-item');
  first.querySelector('button').click();
  assert.deepEqual(told.acknowledged, [kRows[0].key]);
  assert.deepEqual(find('hdx-critical-item').map((e) => e.dataset.key), [kRows[1].key]);
  assert.deepEqual(told.closedAllBut.at(-1), [kRows[1].key]);

  find('hdx-critical-item')[0].querySelector('button').click();
  assert.equal(box.hidden, true);
  assert.deepEqual(told.closedAllBut.at(-1), [], 'every desktop notification closes');
});
