// Message keys: the time a key carries.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {dateOfKey} from '../../web/message-key.js';

test('dateOfKey reads the seconds of a message key, with its milliseconds in any form', () => {
  for (const key of ['1734339296045', '17343392965', '1734339296005']) {
    assert.equal(dateOfKey(key).getTime(), 1734339296000, key);
  }
  for (const key of ['', '1734339296', 'abc1734339296045', '17343392960451234567890']) {
    assert.equal(dateOfKey(key), null, key);
  }
});
