// Acknowledgement requests in a burst: one browser of one user, the real
// session (poller, announcer, speaker) against the fake site of the start
// page's tests, on fake time, with a voice that takes 65 ms a character.
// For bursts of 8 to 300 events added at once it reports the requests that
// carried acknowledgements, per event, and how long after the burst the last
// one was heard. The page before batching sent one request per event (1.00).
//
//   node bench/ack_requests.mjs
//
// Exits 1 when an event of a burst was not spoken (the figures would lie).
import {FakeClock} from '../tests/web/fakes.mjs';
import {Browser, FakeServer} from '../tests/web/fake-site.mjs';

const kBursts = [8, 12, 50, 300];
const kMostMs = 3 * 3600000;

async function measureBurst(size) {
  const clock = new FakeClock(Date.UTC(2026, 2, 3, 9, 0), {settleRounds: 1});
  const server = new FakeServer(clock);
  const heard = new Set();
  let lastWord = 0;
  const log = {
    started: () => {},
    finished: (i) => {
      heard.add(i);
      lastWord = clock.now();
    },
  };
  const desk = new Browser('desk', clock, server, log);
  desk.open();
  await clock.advance(30000);  // the greeting and the first looks
  const acksBefore = server.ackRequests;
  const addedAt = clock.now();
  for (let i = 0; i < size; i++) server.add(`burst event ${i}`);
  // A person asks for what is held back to be read aloud, as often as it is.
  while (server.unheard().length > 0 && clock.now() - addedAt < kMostMs) {
    await clock.advance(1000);
    if (desk.held.length > 0) desk.session.announcer.readHeld();
  }
  desk.close();
  return {size, heard: heard.size, acks: server.ackRequests - acksBefore,
    lastWordSeconds: (lastWord - addedAt) / 1000};
}

process.env.TZ = 'UTC';
console.log('burst  heard  requests with acks  per event  before  last word after');
let failed = false;
for (const size of kBursts) {
  const r = await measureBurst(size);
  if (r.heard !== size) failed = true;
  console.log(`${String(size).padStart(5)}  ${String(r.heard).padStart(5)}  ` +
      `${String(r.acks).padStart(18)}  ${(r.acks / size).toFixed(2).padStart(9)}  ` +
      `${'1.00'.padStart(6)}  ${r.lastWordSeconds.toFixed(0).padStart(13)} s`);
}
if (failed) {
  console.error('bench: a burst was not heard whole');
  process.exit(1);
}
