// A compressed day of one user with two browsers (a desk and a phone): the
// real session (poller, announcer, speaker) of each against a fake server
// that keeps the page's rules (bounded views, the count of all unheard
// messages, claims that run out, acknowledgements) and a fake voice, all on
// fake time. About 2,000 events: single ones, bursts, storms, outages, a busy
// server, closed tabs, mute and snooze, a slow voice, a broken voice. The
// desk keeps a request waiting for news (the server answers it at a change);
// the phone looks at the page's interval.
//
// The rule checked for every event: it was spoken to the user, or it is
// still visibly waiting (a new row of the page, counted); and no
// acknowledgement ever reached the server for a message not yet spoken,
// unless a person marked it read.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {compareKeys} from '../../web/message-key.js';
import {FakeClock} from './fakes.mjs';
import {Browser, FakeServer, random} from './fake-site.mjs';

const kStart = Date.UTC(2026, 2, 3, 0, 0);
const kDayMs = 24 * 3600000;
const H = 3600000;
const M = 60000;

test('a day of events: each is spoken, or still waiting in view; none acknowledged unspoken',
    {timeout: 600000}, async () => {
      process.env.TZ = 'UTC';
      const clock = new FakeClock(kStart, {settleRounds: 1});
      const server = new FakeServer(clock);
      const rand = random(15);
      const events = [];  // {key, addedAt, firstWord, finished: n, markedRead}
      const byKey = new Map();
      const log = {
        started: (i) => {
          if (events[i].firstWord === null) events[i].firstWord = clock.now();
        },
        finished: (i) => {
          events[i].finished++;
          events[i].finishedAt = events[i].finishedAt || clock.now();
        },
      };
      const unspokenAcks = [];
      server.onAck = (keys) => {
        for (const k of keys) {
          const e = byKey.get(k);
          if (e.finished === 0 && !e.markedRead) unspokenAcks.push(k);
        }
      };
      // The desk keeps a request waiting for news; the phone looks at its interval.
      const desk = new Browser('desk-browser-1', clock, server, log, undefined, {waits: true});
      const phone = new Browser('phone-browser-2', clock, server, log);

      // The day's plan: [time, action], run in time order.
      const plan = [];
      const at = (ms, action) => plan.push([ms, action]);
      const addEvent = (label) => {
        const i = events.length;
        const key = server.add(`${label} event ${i}`);
        const e = {key, label, addedAt: clock.now(), firstWord: null, finished: 0,
          markedRead: false};
        events.push(e);
        byKey.set(key, e);
      };
      // Single events all day, about one a minute.
      for (let t = 0; t < kDayMs - H; t += Math.floor(rand() * 120000)) at(t, () => addEvent('single'));
      // Bursts of 12 at once.
      for (let b = 0; b < 12; b++) {
        at(Math.floor(rand() * (kDayMs - 2 * H)), () => {
          for (let i = 0; i < 12; i++) addEvent('burst');
        });
      }
      // Two storms of 300 within a minute: one read aloud on request, one marked read.
      for (const [start, then] of [[3 * H, 'read'], [15 * H, 'mark']]) {
        for (let i = 0; i < 300; i++) at(start + i * 200, () => addEvent('storm'));
        at(start + 10 * M, () => {
          const b = desk.session ? desk : phone;
          if (then === 'read') {
            b.session.announcer.readHeld();
          } else {
            for (const k of b.held) byKey.get(k).markedRead = true;
            b.session.markRead([...b.held]);
          }
        });
      }
      // Outages: the server away for 5 minutes and for an hour; a busy server.
      at(5 * H, () => (server.down = true));
      at(5 * H + 5 * M, () => (server.down = false));
      at(9 * H, () => (server.down = true));
      at(10 * H, () => (server.down = false));
      for (let h = 1; h < 23; h += 2) at(h * H + 7 * M, () => (server.busy = 1));
      at(11 * H, () => (server.busy = 3));
      // Closed tabs: the desk for two hours; both for half an hour.
      at(6 * H, () => desk.close());
      at(8 * H, () => desk.open());
      at(12 * H, () => {
        desk.close();
        phone.close();
      });
      at(12 * H + 30 * M, () => {
        desk.open();
        phone.open();
      });
      // Mute (both browsers) for an hour; the phone snoozed for 15 minutes.
      at(13 * H, () => [desk, phone].forEach((b) => b.session.speaker.setMuted(true)));
      at(14 * H, () => [desk, phone].forEach((b) => {
        b.session.speaker.setMuted(false);
        b.session.poller.pollNow();
      }));
      at(16 * H, () => phone.session.speaker.snooze(clock.now() + 15 * M));
      at(16 * H + 15 * M + 50, () => phone.session.poller.pollNow());
      // A slow voice on the desk; a broken one on the phone.
      at(17 * H, () => (desk.voice = 'slow'));
      at(19 * H, () => (desk.voice = 'normal'));
      at(20 * H, () => (phone.voice = 'broken'));
      at(20 * H + 40 * M, () => (phone.voice = 'normal'));
      // Mark all read on the desk, with an event just after (it stays new).
      let lateKey = null;
      at(21 * H, () => {
        for (let i = 0; i < 8; i++) addEvent('to mark');
      });
      at(21 * H + 5000, () => {
        desk.session.speaker.setMuted(true);  // the person reads them on the screen
        phone.session.speaker.setMuted(true);
      });
      at(21 * H + 30000, () => {
        const keys = desk.view.newKeys;
        for (const k of keys) byKey.get(k).markedRead = true;
        desk.session.markRead(keys);
        addEvent('after mark');
        lateKey = events.at(-1).key;
      });
      at(21 * H + 60000, () => [desk, phone].forEach((b) => {
        b.session.speaker.setMuted(false);
        b.session.poller.pollNow();
      }));

      plan.sort((a, b) => a[0] - b[0]);
      desk.open();
      phone.open();
      for (const [ms, action] of plan) {
        await clock.advance(kStart + ms - clock.now());
        action();
      }
      await clock.advance(kStart + kDayMs - clock.now());

      // The rule, for every event.
      const unheard = new Set(server.unheard());
      for (const b of [desk, phone]) {
        assert.equal(b.view.newCount, unheard.size, `${b.name} counts every unheard message`);
      }
      // Every unheard one is a new row, or counted among those beyond the
      // page (the newest are shown, so those beyond are the oldest).
      const shown = new Set(desk.view.newKeys);
      assert.ok([...shown].every((k) => unheard.has(k)));
      assert.equal(desk.view.beyond, unheard.size - shown.size);
      const oldestShown = [...shown].sort(compareKeys)[0];
      const problems = [];
      for (const e of events) {
        if (unheard.has(e.key)) {
          if (!shown.has(e.key) && compareKeys(e.key, oldestShown) > 0) {
            problems.push(`${e.key} neither shown nor counted beyond`);
          }
        } else if (e.finished === 0 && !e.markedRead) {
          problems.push(`${e.key} heard on the server, never spoken`);
        }
      }
      assert.deepEqual(problems, []);
      assert.deepEqual(unspokenAcks, []);
      // The event after Mark all read was not marked with the others.
      assert.ok(!byKey.get(lateKey).markedRead);
      assert.ok(unheard.has(lateKey) || byKey.get(lateKey).finished > 0);

      // Figures.
      const percentiles = (list) => {
        const delays = list.filter((e) => e.firstWord !== null)
            .map((e) => e.firstWord - e.addedAt).sort((a, b) => a - b);
        const pct = (p) => delays[Math.min(delays.length - 1, Math.floor(p * delays.length))];
        return `median ${(pct(0.5) / 1000).toFixed(1)} s, 95th percentile ` +
            `${(pct(0.95) / 1000).toFixed(1)} s`;
      };
      const spoken = events.filter((e) => e.firstWord !== null);
      const twice = events.filter((e) => e.finished > 1).length;
      const marked = events.filter((e) => e.markedRead && e.finished === 0).length;
      console.log(`# day: ${events.length} events, ${spoken.length} spoken, ${marked} marked ` +
          `read unspoken, ${unheard.size} still waiting, ${twice} spoken twice`);
      console.log(`# add to first word, all spoken: ${percentiles(events)}`);
      console.log(`# add to first word, single events: ${percentiles(
          events.filter((e) => e.label === 'single'))}`);
      console.log(`# add to first word, bursts of 12: ${percentiles(
          events.filter((e) => e.label === 'burst'))}`);
      console.log(`# requests carrying acknowledgements per event: ` +
          `${(server.ackRequests / events.length).toFixed(3)} (of them acknowledgements alone: ` +
          `${(server.ackOnlyRequests / events.length).toFixed(3)}); requests in all ` +
          `${server.requests}`);
      assert.ok(events.length >= 1800);
      // Two browsers of one user read a message once, but for an
      // acknowledgement lost with a closing tab or an outage.
      assert.ok(twice <= events.length / 100, `${twice} spoken twice`);
    });
