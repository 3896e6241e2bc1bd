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
//
// Over the same day, for each browser (the speaking tab of each):
// - While contact is lost, the outage notice shows from at most kNoticeMs
//   after the server went away (a waiting request's time-out, or a look's
//   interval, and the round trip) until contact is back, and is gone at
//   most kNoticeMs after the server is back; it shows at no other time but
//   a busy server's refusals.
// - The spoken reminder: the first not before the interval has passed since
//   contact was lost, two never closer than the interval less kReminderSlackMs
//   (one may wait for the voice to end a message), none after contact is
//   back; and while the tab may talk (started, may speak, not muted nor
//   snoozed), no stretch longer than the interval plus kReminderSlackMs
//   without one. The desk keeps the default interval, the phone sets 3 min.
// - While the desk alone speaks, with a voice that stalls now and then, a
//   single event is said whole within kSaidWithinMs: what the voice failed
//   is tried again, though no change in the store wakes the waiting desk.
// - "Mark all N read", pressed at random moments (in storms and outages
//   too): undone in the moment, it sends nothing and holds back nothing the
//   press held; let through, exactly one request marks, up to the newest key
//   the press saw, what waits there (the server marks the waiting ones up to
//   that key); nothing newer. The day has no critical messages (the alarm's
//   own tests keep them from this marking).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {compareKeys} from '../../web/message-key.js';
import {kDefaultReminderMinutes} from '../../web/outage.js';
import {kUndoMs} from '../../web/session.js';
import {FakeClock} from './fakes.mjs';
import {Browser, FakeServer, random} from './fake-site.mjs';

const kStart = Date.UTC(2026, 2, 3, 0, 0);
const kDayMs = 24 * 3600000;
const H = 3600000;
const M = 60000;
// An outage is noticed within this: the longest a request waits for news
// (25 s) or the looks' interval (20 s), and a round trip.
const kNoticeMs = 30000;
// A reminder may wait this long for the voice: the message being said, slow.
const kReminderSlackMs = 20000;
const kPhoneReminderMs = 3 * M;
// How often the test looks whether a page may talk, during outages.
const kSampleMs = 5000;
// A stalled text is noticed (4 s), tried again at the next look (the calm
// interval, 10 s), where it may stall once more; and read.
const kSaidWithinMs = 45000;
const kFlakyFrom = 22 * H;
const kFlakyTo = 22 * H + 40 * M;

// When the outage notice showed `b` at `t`: since when contact was lost (null: hidden).
function noticeAt(b, t) {
  let since = null;
  for (const [a, lostSince] of b.contact.notice) {
    if (a > t) break;
    since = lostSince;
  }
  return since;
}

// The outage notice of each page, for each outage (downs: [went, back])
// the page saw whole: {problems, figures: [[ms to show, ms to hide]]}.
function noticeProblems({browsers, downs, busySpells, openThroughout}) {
  const problems = [];
  const figures = [];
  for (const b of browsers) {
    for (const [went, back] of downs) {
      if (back - went <= kNoticeMs || !openThroughout(b, went - M, back + kNoticeMs)) continue;
      const shownAt = b.contact.notice.find(([a, since]) => a >= went && since !== null);
      const hiddenAt = b.contact.notice.find(([a, since]) => a >= back && since === null);
      if (shownAt && hiddenAt) figures.push([shownAt[0] - went, hiddenAt[0] - back]);
      if (noticeAt(b, went + kNoticeMs) === null) {
        problems.push(`${b.name}: the outage at ${went} not shown in time`);
      }
      if (b.contact.notice.some(([a, since]) => a > went + kNoticeMs && a < back &&
          since === null)) {
        problems.push(`${b.name}: the notice of the outage at ${went} went early`);
      }
      if (noticeAt(b, back + kNoticeMs) !== null) {
        problems.push(`${b.name}: the notice of the outage at ${went} stayed`);
      }
    }
    for (const [a, since] of b.contact.notice) {
      if (since !== null && !downs.some(([went, back]) => a >= went && a <= back + kNoticeMs) &&
          !busySpells.some((t) => a >= t && a <= t + 2 * M)) {
        problems.push(`${b.name}: an outage shown at ${a}, the server up`);
      }
    }
  }
  return {problems, figures};
}

// The spoken reminder of each page, for each time it lost contact (until
// contact was back or the tab closed): {problems, reminderFigures:
// [{name, minutes, said}], mostLateMs: the latest one after its interval}.
function reminderProblems({browsers, openings, mayTalkSamples, everyOf}) {
  const problems = [];
  const reminderFigures = [];
  let mostLateMs = 0;
  for (const b of browsers) {
    const every = everyOf(b);
    const ends = [...b.contact.back, ...openings.get(b).map(([, closed]) => closed)]
        .sort((x, y) => x - y);
    const spells = b.contact.lost.map((lost) => [lost, ends.find((e) => e >= lost)]);
    const reminders = b.contact.reminders;
    for (const r of reminders) {
      if (!spells.some(([lost, end]) => r > lost && r < end)) {
        problems.push(`${b.name}: a reminder at ${r}, contact not lost`);
      }
    }
    for (const [lost, end] of spells) {
      const said = reminders.filter((r) => r > lost && r < end);
      if (end - lost >= every) {
        reminderFigures.push({name: b.name, minutes: Math.round((end - lost) / M),
          said: said.length});
      }
      if (said.length > 0 && said[0] - lost < every) {
        problems.push(`${b.name}: a reminder ${said[0] - lost} ms into an outage`);
      }
      for (let i = 1; i < said.length; i++) {
        if (said[i] - said[i - 1] < every - kReminderSlackMs) {
          problems.push(`${b.name}: reminders at ${said[i - 1]} and ${said[i]}`);
        }
      }
      // No long stretch without one while the page may talk.
      const quiet = mayTalkSamples.get(b).filter(([t, may]) => !may && t >= lost && t <= end)
          .map(([t]) => t + kSampleMs);
      const marks = [lost, ...said, ...quiet, end].sort((x, y) => x - y);
      for (let i = 1; i < marks.length; i++) {
        const gap = marks[i] - marks[i - 1];
        if (said.includes(marks[i])) mostLateMs = Math.max(mostLateMs, gap - every);
        if (gap > every + kReminderSlackMs) {
          problems.push(`${b.name}: no reminder from ${marks[i - 1]} to ${marks[i]}`);
        }
      }
    }
  }
  return {problems, reminderFigures, mostLateMs};
}

// "Mark all N read": each press let through was sent in one marking up to
// the newest key it saw, once the moment to undo it (and an outage then)
// was over, unless its tab went first; an undone one sent none and held
// nothing back. Sets each press's sentBy.
function markAllProblems({presses, markings, openings, downs}) {
  const problems = [];
  for (const m of markings) {
    const sent = presses.filter((p) => !p.undone && p.b.name === m.by && p.sentBy === null &&
        p.at + kUndoMs <= m.at && compareKeys(p.upTo, m.upTo) <= 0);
    if (!sent.some((p) => p.upTo === m.upTo)) {
      problems.push(`a marking up to ${m.upTo} by ${m.by} that no press let through`);
    }
    for (const p of sent) p.sentBy = m;
  }
  for (const p of presses) {
    const due = p.at + kUndoMs;
    const down = downs.find(([went, back]) => went <= due && back >= due);
    const sendBy = (down ? down[1] : due) + kNoticeMs;
    const closed = openings.get(p.b).find(([o, c]) => o <= p.at && c >= p.at)[1];
    if (!p.undone && p.sentBy === null && closed >= sendBy) {
      problems.push(`the press at ${p.at} by ${p.b.name} marked nothing`);
    }
    if (p.sentBy && p.sentBy.at > sendBy) {
      problems.push(`the press at ${p.at} by ${p.b.name} sent at ${p.sentBy.at}`);
    }
    if (p.heldBack.length > 0) {
      problems.push(`the press at ${p.at} undone, ${p.heldBack.length} still held back`);
    }
  }
  return problems;
}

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
      const markings = [];  // {at, by, upTo, keys}: requests that mark up to a key
      server.onAck = (keys, {upTo, claimer}) => {
        if (upTo) {
          markings.push({at: clock.now(), by: claimer, upTo, keys});
          for (const k of keys) byKey.get(k).markedRead = true;
        }
        for (const k of keys) {
          const e = byKey.get(k);
          if (e.finished === 0 && !e.markedRead) unspokenAcks.push(k);
        }
      };
      // The desk keeps a request waiting for news; the phone looks at its interval.
      const desk = new Browser('desk-browser-1', clock, server, log, undefined, {waits: true});
      const phone = new Browser('phone-browser-2', clock, server, log, undefined,
          {reminderMs: kPhoneReminderMs});
      const browsers = [desk, phone];
      const openings = new Map(browsers.map((b) => [b, []]));  // [opened, closed] spans
      for (const b of browsers) {
        const [open, close] = [b.open.bind(b), b.close.bind(b)];
        b.open = () => {
          open();
          openings.get(b).push([clock.now(), Infinity]);
        };
        b.close = () => {
          close();
          openings.get(b).at(-1)[1] = clock.now();
        };
      }
      const openThroughout = (b, from, to) => openings.get(b).some(([o, c]) => o <= from && c >= to);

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
      const bursts = [];
      for (let b = 0; b < 12; b++) {
        bursts.push(Math.floor(rand() * (kDayMs - 2 * H)));
        at(bursts.at(-1), () => {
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
      // Outages: the server away for 5 minutes and for an hour, and more:
      // the desk's tab closed (7 h), both muted (13 h), in the second storm
      // (15 h), a slow voice (17 h), the phone's voice broken (20 h); a busy server.
      const downs = [];  // [went, back]
      let lastUp = -Infinity;
      const mayTalkSamples = new Map(browsers.map((b) => [b, []]));  // [at, may]
      // Whether each page may talk (its voice works), looked at while the server is away.
      const sample = () => {
        for (const b of browsers) {
          mayTalkSamples.get(b).push([clock.now(),
            Boolean(b.session && b.session.mayTalk && b.voice !== 'broken')]);
        }
        if (server.down || clock.now() < lastUp + 2 * kNoticeMs) clock.setTimeout(sample, kSampleMs);
      };
      const setDown = (value) => () => {
        if (value === server.down) return;
        server.down = value;
        if (value) {
          downs.push([clock.now(), Infinity]);
          sample();
        } else {
          downs.at(-1)[1] = lastUp = clock.now();
        }
      };
      for (const [from, minutes] of [[5 * H, 5], [7 * H + 10 * M, 20], [9 * H, 60],
        [13 * H + 20 * M, 25], [15 * H + 30000, 25], [17 * H + 30 * M, 12], [20 * H + 5 * M, 25]]) {
        at(from, setDown(true));
        at(from + minutes * M, setDown(false));
      }
      const busySpells = [];  // when a busy server began refusing
      const busy = (n) => () => {
        server.busy = n;
        busySpells.push(clock.now());
      };
      for (let h = 1; h < 23; h += 2) at(h * H + 7 * M, busy(1));
      at(11 * H, busy(3));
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
      // The desk alone, with a voice that stalls one text in four.
      at(kFlakyFrom, () => {
        phone.close();
        desk.voice = 'flaky';
      });
      at(kFlakyTo, () => {
        desk.voice = 'normal';
        phone.open();
      });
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

      // The day ends muted, with a storm late at night: more wait than the page shows.
      at(23 * H, () => [desk, phone].forEach((b) => b.session.speaker.setMuted(true)));
      for (let i = 0; i < 150; i++) at(23 * H + 10 * M + i * 400, () => addEvent('late storm'));
      // "Mark all N read" at random moments before the 21 h marking, while a
      // burst is read, and in both storms; each press undone within the
      // moment or let through.
      const presses = [];  // {at, b, session, upTo, shown, undone, sentBy, heldBack}
      const newest = (keys) => keys.reduce((n, k) => (n === null || compareKeys(k, n) > 0 ? k : n),
          null);
      const press = (undoAfter) => () => {
        const open = browsers.filter((b) => b.session && b.view);
        if (open.length === 0) return;
        const b = open[presses.length % open.length];
        const p = {at: clock.now(), b, session: b.session, upTo: newest(b.view.newKeys),
          shown: new Set(b.view.newKeys), heldBefore: new Set(b.held), undone: false,
          sentBy: null, heldBack: []};
        const {undo} = b.session.markAllRead(b.view);
        if (p.upTo === null) return;  // nothing waits: the press marks nothing
        presses.push(p);
        if (undoAfter === null) return;
        clock.setTimeout(() => {
          if (b.session !== p.session) return;  // the tab went meanwhile
          undo();
          p.undone = true;
          // What the press held back goes back to the reading queue.
          p.heldBack = b.held.filter((k) => p.shown.has(k) && !p.heldBefore.has(k));
        }, undoAfter);
      };
      const pressTimes = [3 * H + 30000, 3 * H + 4 * M, 15 * H + 40000, 15 * H + 5 * M];
      for (let i = 0; i < 16; i++) pressTimes.push(Math.floor(rand() * (21 * H - M)));
      for (const t of bursts) if (t < 21 * H - M) pressTimes.push(t + 3000);
      for (const t of pressTimes) {
        at(t, press(rand() < 0.5 ? 300 + Math.floor(rand() * (kUndoMs - 600)) : null));
      }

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
      // A flaky voice: each single event said whole in time.
      const flaky = events.filter((e) => e.label === 'single' &&
          e.addedAt >= kStart + kFlakyFrom && e.addedAt < kStart + kFlakyTo - kSaidWithinMs);
      assert.ok(desk.stalls >= 5, `the voice stalled ${desk.stalls} times`);
      assert.deepEqual(flaky.filter((e) => !(e.finishedAt - e.addedAt <= kSaidWithinMs))
          .map((e) => `${e.key} said after ${(e.finishedAt - e.addedAt) / 1000} s`), []);
      // The event after Mark all read was not marked with the others.
      assert.ok(!byKey.get(lateKey).markedRead);
      assert.ok(unheard.has(lateKey) || byKey.get(lateKey).finished > 0);

      // The outage notice and the spoken reminder.
      const notice = noticeProblems({browsers, downs, busySpells, openThroughout});
      const reminding = reminderProblems({browsers, openings, mayTalkSamples,
        everyOf: (b) => b === phone ? kPhoneReminderMs : kDefaultReminderMinutes * M});
      assert.deepEqual([...notice.problems, ...reminding.problems], []);
      // Mark all N read.
      assert.deepEqual(markAllProblems({presses, markings, openings, downs}), []);
      const noticeFigures = notice.figures;
      const {reminderFigures, mostLateMs} = reminding;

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
      const perOutage = reminderFigures.map((f) => `${f.name.split('-')[0]} ${f.minutes} min: ` +
          `${f.said}`).join(', ');
      console.log(`# outages: reminders said (per page, outage length: reminders) ${perOutage}; ` +
          `latest reminder ${(mostLateMs / 1000).toFixed(1)} s after its interval`);
      console.log(`# outage notice: shown after ${Math.max(...noticeFigures.map(([s]) => s)) / 1000} s ` +
          `at most, gone ${Math.max(...noticeFigures.map(([, h]) => h)) / 1000} s after contact ` +
          `came back at most (${noticeFigures.length} outages seen whole)`);
      console.log(`# a flaky voice (${desk.stalls} stalls): ${flaky.length} single events, the ` +
          `slowest said whole ${Math.max(...flaky.map((e) => e.finishedAt - e.addedAt)) / 1000} ` +
          `s after it came`);
      const letThrough = presses.filter((p) => !p.undone);
      const together = letThrough.filter((p) => p.sentBy).length -
          new Set(letThrough.map((p) => p.sentBy).filter(Boolean)).size;
      const gone = letThrough.filter((p) => !p.sentBy).length;
      console.log(`# Mark all N read: ${presses.length} presses, ${presses.length - letThrough.length} ` +
          `undone, ${letThrough.length} let through (${together} sent with another press, ` +
          `${gone} gone with their tab); ${markings.length} requests marked ` +
          `${markings.reduce((n, m) => n + m.keys.length, 0)} messages`);
      assert.ok(events.length >= 1800);
      // Two browsers of one user read a message once, but for an
      // acknowledgement lost with a closing tab or an outage.
      assert.ok(twice <= events.length / 100, `${twice} spoken twice`);
    });
