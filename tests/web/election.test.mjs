// Which tab of a browser speaks, against a small fake of Web Locks: a tab
// learns that another one holds the voice only when one does, so a single
// tab never says "Another tab ... reads the notifications aloud".
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {electSpeaker} from '../../web/election.js';
import {settle} from './fakes.mjs';

// One browser's locks: a lock is granted to the first asker, the others
// wait in line (or get null with ifAvailable) until its callback's promise ends.
class FakeLocks {
  constructor() {
    this.holder = null;
    this.line = [];
  }

  request(name, options, callback) {
    if (typeof options === 'function') [options, callback] = [{}, options];
    if (this.holder && options.ifAvailable) return Promise.resolve(callback(null));
    return new Promise((resolve) => {
      this.line.push({callback, resolve});
      this.grant();
    });
  }

  grant() {
    if (this.holder || this.line.length === 0) return;
    this.holder = this.line.shift();
    Promise.resolve(this.holder.callback({name: 'lock'})).then((value) => {
      const done = this.holder;
      this.holder = null;
      done.resolve(value);
      this.grant();
    });
  }
}

// A tab that asks for the voice; `told` lists what it was told, in order.
function tab(locks) {
  const told = [];
  const release = electSpeaker({elected: (atOnce) => told.push(atOnce ? 'elected' : 'took over'),
    waiting: () => told.push('another speaks')}, locks);
  return {told, release};
}

test('one tab speaks at once; a second learns that another speaks and takes over when the ' +
    'first lets go', async () => {
  const locks = new FakeLocks();
  const first = tab(locks);
  await settle();
  assert.deepEqual(first.told, ['elected']);
  const second = tab(locks);
  await settle();
  assert.deepEqual(second.told, ['another speaks']);
  first.release();
  await settle();
  assert.deepEqual(second.told, ['another speaks', 'took over']);
  assert.deepEqual(first.told, ['elected']);
});

test('without Web Locks every tab speaks, and none is told that another does', () => {
  const {told} = tab(undefined);
  assert.deepEqual(told, ['elected']);
});
