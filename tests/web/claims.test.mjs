// Two browsers of one user on the fake site, on fake time: a message one of
// them claimed is left to it, and read by the other once that claim has run
// out, should the first browser be gone, though nothing in the store changes
// that the other's waiting request would hear.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {FakeClock} from './fakes.mjs';
import {Browser, FakeServer, kUser} from './fake-site.mjs';
import {kDefaultLimits} from '../../web/limits.js';
import {kClaimMarginMs} from '../../web/poller.js';

const kClaimMs = kDefaultLimits.claimSeconds * 1000;

test('a message claimed by a browser that goes mid-reading is read by the other, waiting one ' +
    'within the claim\'s time, once', async () => {
  // When the first browser goes, counted from the add: in the fanfare, in
  // the message, just after its claim.
  for (const goneAfterMs of [300, 1500, 3000, 4500]) {
    for (const waits of [true, false]) {
      process.env.TZ = 'UTC';
      const clock = new FakeClock(Date.UTC(2026, 2, 3, 12, 0), {settleRounds: 3});
      const server = new FakeServer(clock);
      const desk = new Browser('desk', clock, server, undefined, kUser, {waits: true});
      const wall = new Browser('wall', clock, server, undefined, kUser, {waits});
      desk.open();
      await clock.advance(10000);  // the desk has greeted and waits for news
      wall.open();
      await clock.advance(10000);
      const key = server.add('Disk D: on FS01 is 95% full');
      await clock.advance(goneAfterMs);
      const name = `gone after ${goneAfterMs} ms, the other ${waits ? 'waits' : 'looks'}`;
      const claimedByDesk = server.claims.size > 0;
      desk.close();
      await clock.advance(kClaimMs + kClaimMarginMs + 10000);
      const said = [...desk.synth.heard, ...wall.synth.heard].filter((t) => t.endsWith('95% full'));
      assert.equal(said.length, 1, `${name}: ${JSON.stringify(said)}`);
      assert.deepEqual(server.unheard(kUser).filter((k) => k === key), [], name);
      if (goneAfterMs >= 1500) assert.ok(claimedByDesk, `${name}: the desk had claimed it`);
    }
  }
});
