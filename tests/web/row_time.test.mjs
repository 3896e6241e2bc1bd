// How the start page shows a row's time (in TZ=UTC, set by the test
// runner's script; the server's zone is learned from a row's key).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {fullTime, parseListTime, rowDate, serverOffsetOf, shortTime} from '../../web/row-time.js';

// 2026-12-16 08:17:28 UTC, as a server at UTC+5:45 lists it.
const kKey = '1797409048123';
const kKathmandu = '2026/12/16 14:02:28:123';

test('the server\'s zone comes from a keyed row and places every row in the browser\'s zone', () => {
  const offset = serverOffsetOf([{time: '2026/12/16 13:00:00:000', key: null},
    {time: kKathmandu, key: kKey}]);
  assert.equal(offset, (5 * 60 + 45) * 60000);
  // A row without a key (one already heard) is placed by the same offset.
  const cases = [
    {row: {time: kKathmandu, key: kKey}, full: '2026/12/16 08:17:28:123 UTC+00:00'},
    {row: {time: '2026/12/16 05:00:00:007', key: null}, full: '2026/12/15 23:15:00:007 UTC+00:00'},
    {row: {time: '2026/01/01 00:10:00:000', key: null}, full: '2025/12/31 18:25:00:000 UTC+00:00'},
  ];
  for (const c of cases) assert.equal(fullTime(rowDate(c.row, offset)), c.full, c.row.time);
  // Unknown offset: the server is taken to share the browser's zone.
  assert.equal(fullTime(rowDate({time: kKathmandu}, null)), '2026/12/16 14:02:28:123 UTC+00:00');
  // Nothing to learn from rows without a key or with a time that is not a list time.
  assert.equal(serverOffsetOf([{time: kKathmandu, key: null}, {time: 'soon', key: kKey}]), null);
});

test('the short form fits one line and names the year only when it is not this one', () => {
  const now = new Date(2026, 11, 16, 18, 0);
  const cases = [
    {date: new Date(2026, 11, 16, 14, 2, 28), shown: '16 Dec 14:02:28'},
    {date: new Date(2026, 0, 1, 0, 0, 5), shown: '1 Jan 00:00:05'},
    {date: new Date(2025, 11, 31, 23, 59, 59), shown: '31 Dec 2025 23:59:59'},
  ];
  for (const c of cases) assert.equal(shortTime(c.date, now), c.shown);
});

test('list times that are not one are refused', () => {
  for (const text of ['', '2026/12/16 14:02:28', '2026-12-16 14:02:28:123', '16 Dec 14:02:28']) {
    assert.equal(parseListTime(text), null, text);
    assert.equal(rowDate({time: text, key: kKey}, 0), null, text);
  }
});
