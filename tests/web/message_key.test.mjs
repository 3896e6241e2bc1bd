// Message keys: the time a key carries, and a bound just below one.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {compareKeys, dateOfKey, keyBefore} from '../../web/message-key.js';

test('dateOfKey reads the seconds of a message key, with its milliseconds in any form', () => {
  for (const key of ['1734339296045', '17343392965', '1734339296005']) {
    assert.equal(dateOfKey(key).getTime(), 1734339296000, key);
  }
  for (const key of ['', '1734339296', 'abc1734339296045', '17343392960451234567890']) {
    assert.equal(dateOfKey(key), null, key);
  }
});

test('keyBefore sorts below its key and above every older key, whatever its digits', () => {
  const cases = [
    // [key, older keys, keys not older]
    ['1734339296045', ['1734339296044', '173433929644', '1734339295999999'], ['1734339296045',
      '17343392960450', '1734339296046']],
    ['1734339296000', ['17343392959999999999', '1734339295', '1734339295001'], ['1734339296',
      '1734339296000', '17343392960']],
    ['1734339296', ['1734339295999'], ['1734339296', '17343392960']],
  ];
  for (const [key, older, notOlder] of cases) {
    const bound = keyBefore(key);
    for (const k of older) assert.ok(compareKeys(k, bound) <= 0, `${k} up to ${bound}`);
    for (const k of notOlder) assert.ok(compareKeys(k, bound) > 0, `${k} beyond ${bound}`);
  }
});
