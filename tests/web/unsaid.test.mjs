// A message the voice failed to say is tried again after a while, by a page
// that waits for news as by one that looks at the interval, though nothing
// in the store changes: it is said once, and reported heard once said. With
// a second browser of the user, the first one's claim does not keep it
// waiting either.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {FakeClock} from './fakes.mjs';
import {Browser, FakeServer, kUser} from './fake-site.mjs';

const kText = 'Disk D: on FS01 is 95% full';
// The site's interval while new messages show (20 s), a reading, and slack.
const kRetriedWithinMs = 30000;

// How the voice fails the message's first utterances, then speaks it.
const kFailures = [
  {name: 'stalls once', times: 1, how: {startMs: 80, endMs: 500, lostEnd: true}},
  {name: 'reports an error', times: 3, how: {error: 'synthesis-failed'}},
  {name: 'never starts', times: 3, how: {startMs: null}},
  {name: 'fails three messages in a row (broken)', times: 9, how: {error: 'synthesis-failed'}},
];

// Opens `name`, whose voice fails `kText` as `failure` says.
function openFailing(name, clock, server, failure, waits) {
  const b = new Browser(name, clock, server, undefined, kUser, {waits});
  b.open();
  const normal = b.synth.behaviour;
  let left = failure.times;
  b.synth.behaviour = (text, attempt) => {
    if (!text.endsWith(kText) || left === 0) return normal(text, attempt);
    left--;
    return failure.how;
  };
  return b;
}

test('a message the voice failed is said later, once, without a change in the store',
    async () => {
      for (const failure of kFailures) {
        for (const waits of [true, false]) {
          for (const second of [false, true]) {
            const name = `the voice ${failure.name}, the page ${waits ? 'waits' : 'looks'}` +
                (second ? ', with a second browser' : '');
            process.env.TZ = 'UTC';
            const clock = new FakeClock(Date.UTC(2026, 2, 3, 12, 0), {settleRounds: 3});
            const server = new FakeServer(clock);
            const desk = openFailing('desk', clock, server, failure, waits);
            await clock.advance(10000);
            const other = second ? new Browser('wall', clock, server, undefined, kUser,
                {waits: true}) : null;
            if (other) {
              other.open();
              await clock.advance(10000);
              other.synth.behaviour = desk.synth.behaviour;  // the same trouble
            }
            const key = server.add(kText);
            const tried = () => [desk, other].filter(Boolean)
                .flatMap((b) => b.synth.spoken.filter((t) => t.endsWith(kText))).length;
            let failedAt = null;
            for (let t = 0; t < 120000 && failedAt === null; t += 500) {
              await clock.advance(500);
              if (tried() >= failure.times) failedAt = clock.now();
            }
            assert.ok(failedAt !== null, `${name}: the failures landed`);
            await clock.advance(kRetriedWithinMs);
            const said = [desk, other].filter(Boolean)
                .flatMap((b) => b.synth.heard.filter((t) => t.endsWith(kText)));
            assert.equal(said.length, 1, `${name}: ${JSON.stringify(said)}`);
            assert.ok(!server.unheard(kUser).includes(key), `${name}: reported heard`);
          }
        }
      }
    });
