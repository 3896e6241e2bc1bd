// How a message's time is said, seen from a given moment (in TZ=UTC, set by
// the test runner's script).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spokenTime, dateOfKey} from '../../web/spoken-time.js';

test('spoken time: today, yesterday, this year, another year', () => {
  const now = new Date(2026, 2, 3, 18, 30);  // 3 March 2026, 18:30 local
  const cases = [
    {date: new Date(2026, 2, 3, 6, 54), said: 'at 6:54'},
    {date: new Date(2026, 2, 3, 0, 5), said: 'at 0:05'},
    {date: new Date(2026, 2, 2, 23, 59), said: 'yesterday at 23:59'},
    {date: new Date(2026, 1, 28, 9, 0), said: 'on February 28 at 9:00'},
    {date: new Date(2025, 11, 31, 17, 45), said: 'on December 31, 2025 at 17:45'},
    {date: new Date(2026, 2, 4, 8, 0), said: 'on March 4 at 8:00'},
  ];
  for (const c of cases) assert.equal(spokenTime(c.date, now), c.said, String(c.date));
  // Yesterday across a month and a year boundary.
  assert.equal(spokenTime(new Date(2025, 11, 31, 7, 1), new Date(2026, 0, 1, 9, 0)),
      'yesterday at 7:01');
});

test('dateOfKey reads the seconds of a message key, with its milliseconds in any form', () => {
  for (const key of ['1734339296045', '17343392965', '1734339296005']) {
    assert.equal(dateOfKey(key).getTime(), 1734339296000, key);
  }
  for (const key of ['', '1734339296', 'abc1734339296045', '17343392960451234567890']) {
    assert.equal(dateOfKey(key), null, key);
  }
});
