// A fake site for the start page's logic: the notification page of its
// users as the program keeps it (bounded views, the count of all unheard
// messages, claims that run out, acknowledgements, critical messages with
// their team acknowledgements, outages and busy answers), and browsers of
// those users, each the real session (poller, announcer, speaker, critical
// alarm, outage watch) with a fake voice, all on a fake clock.
import {Session} from '../../web/session.js';
import {compareKeys} from '../../web/message-key.js';
import {assembleView} from '../../web/page-view.js';
import {assembleHistory} from '../../web/history.js';
import {FakeSynth} from './fakes.mjs';

const kMostNewRows = 100;
// Critical rows beyond the newest unheard ones a view shows at most.
const kMostCriticalBeyond = 100;
export const kUser = 'CORP\\demo';
const kClaimMs = 90000;
const kRoundTripMs = 40;
// A waiting request: answered this long after a change (a burst settles), or
// "unchanged" after kMostWaitMs.
const kSettleMs = 200;
const kMostWaitMs = 25000;
// A history request: rows it shows, store records it reads at most.
const kMostHistoryRows = 100;
const kMostHistoryScan = 20000;

// A small seeded random source, so that every run lives the same day.
export function random(seed) {
  return () => {
    seed = (seed + 0x6D2B79F5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const httpError = (status, extra = {}) => Object.assign(new Error(`HTTP ${status}`), {status},
    extra);

// The notification page of its users, as the program keeps it. `critical`
// marks the critical messages (a RegExp; none when null), repeated every
// `repeatSeconds`; criticalAck 'team' takes a person's acknowledgement for
// every user, 'user' for that user alone.
export class FakeServer {
  constructor(clock, {critical = null, repeatSeconds = 30, criticalAck = 'team',
    historyScan = kMostHistoryScan} = {}) {
    this.clock = clock;
    Object.assign(this, {critical, repeatSeconds, criticalAck, historyScan});
    this.historyRequests = [];  // {older, find} as asked
    this.messages = new Map();  // key -> {text, addedAt}
    this.seenBy = new Map();  // user -> Set of keys
    this.teamAcks = new Map();  // key -> {by, atSeconds}
    this.claims = new Map();  // user and key -> {claimer, until}
    this.down = false;
    this.busy = 0;  // the next this-many requests get a 503
    this.requests = 0;
    this.ackRequests = 0;  // requests that carry acknowledgements
    this.ackOnlyRequests = 0;  // of them, those that claim nothing
    this.onAck = () => {};
    this.lastMs = 0;
    this.everyone = 0;  // the change counters, as the program's signal keeps them
    this.ofUser = new Map();
    this.waiters = [];  // {user, stamp, wake()}
  }

  stampOf(user = kUser) {
    return `${this.everyone}.${this.ofUser.get(user) || 0}`;
  }

  // A change that `user`'s pages (all users' when null) must see.
  changed(user = null) {
    if (user === null) this.everyone++;
    else this.ofUser.set(user, (this.ofUser.get(user) || 0) + 1);
    for (const w of [...this.waiters]) if (this.stampOf(w.user) !== w.stamp) w.wake();
  }

  // A request that waits for a change since `stamp`; the view, or {unchanged}.
  waitFor(stamp, claimer, user) {
    if (this.down) return Promise.reject(new TypeError('Failed to fetch'));
    if (this.stampOf(user) !== stamp) return this.request({}, claimer, user);
    return new Promise((resolve, reject) => {
      const waiter = {user, stamp};
      const end = (answer) => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        this.clock.clearTimeout(timer);
        answer.then(resolve, reject);
      };
      const timer = this.clock.setTimeout(() => end(Promise.resolve({unchanged: true})), kMostWaitMs);
      waiter.wake = () => {
        waiter.wake = () => {};
        this.clock.setTimeout(() => end(this.request({}, claimer, user)), kSettleMs);
      };
      this.waiters.push(waiter);
    });
  }

  add(text) {
    // Keys: seconds and milliseconds, unique even for adds in the same ms.
    let ms = Math.max(this.clock.now(), this.lastMs + 1);
    this.lastMs = ms;
    const key = String(Math.floor(ms / 1000)) + String(ms % 1000).padStart(3, '0');
    this.messages.set(key, {text, addedAt: this.clock.now()});
    this.changed();
    return key;
  }

  seenOf(user = kUser) {
    if (!this.seenBy.has(user)) this.seenBy.set(user, new Set());
    return this.seenBy.get(user);
  }

  // The keys of the messages `user` has not heard, newest first.
  unheard(user = kUser) {
    const seen = this.seenOf(user);
    return [...this.messages.keys()].filter((k) => !seen.has(k))
        .sort((a, b) => compareKeys(b, a));
  }

  isCritical(key) {
    return this.critical !== null && this.critical.test(this.messages.get(key).text);
  }

  // Critical messages `user` has not heard that no person of the team acknowledged.
  criticalWaiting(user = kUser) {
    return this.unheard(user).filter((k) => this.isCritical(k) && !this.teamAcks.has(k));
  }

  // One request of a browser of `user`: {ack, teamack, claim, ackupto}; the view
  // after kRoundTripMs.
  request({ack, teamack, claim, ackupto}, claimer, user = kUser) {
    return new Promise((resolve, reject) => this.clock.setTimeout(() => {
      try {
        resolve(this.answer({ack, teamack, claim, ackupto}, claimer, user));
      } catch (e) {
        reject(e);
      }
    }, kRoundTripMs));
  }

  answer({ack, teamack, claim, ackupto}, claimer, user = kUser) {
    this.requests++;
    if (this.down) throw new TypeError('Failed to fetch');
    if (this.busy > 0) {
      this.busy--;
      throw httpError(503, {retryAfterMs: 3000});
    }
    const now = this.clock.now();
    if (ack || teamack) {
      const keys = [...(ack || []), ...(teamack || [])];
      this.ackRequests++;
      if (!claim) this.ackOnlyRequests++;
      if (keys.some((k) => !this.messages.has(k))) throw httpError(409);
      this.onAck(keys, {user, team: Boolean(teamack)});
      for (const k of keys) this.seenOf(user).add(k);
      for (const k of teamack || []) this.takeForTeam(k, user, now);
      this.changed(user);
      if (teamack) this.changed();
    }
    let marked = null;
    if (ackupto) {
      if (!/^\d{10,20}$/.test(ackupto)) throw httpError(400);
      const keys = this.unheard(user).filter((k) => compareKeys(k, ackupto) <= 0 &&
          !this.isCritical(k));
      this.onAck(keys, {user, team: false, upTo: ackupto, claimer});
      for (const k of keys) this.seenOf(user).add(k);
      marked = keys.length;
      this.changed(user);
    }
    for (const [k, c] of this.claims) if (c.until <= now) this.claims.delete(k);
    for (const k of claim || []) {
      const c = this.claims.get(`${user} ${k}`);
      if (this.messages.has(k) && (!c || c.claimer === claimer)) {
        this.claims.set(`${user} ${k}`, {claimer, until: now + kClaimMs});
      }
    }
    if (claim && claim.length > 0) this.changed(user);
    return this.view(claimer, user, marked);
  }

  // A page of older notifications of `user` (older=KEY, find=TEXT), as
  // the program answers it after kRoundTripMs.
  history({older, find = ''}, user = kUser) {
    return new Promise((resolve, reject) => this.clock.setTimeout(() => {
      try {
        resolve(this.historyPage({older, find}, user));
      } catch (e) {
        reject(e);
      }
    }, kRoundTripMs));
  }

  historyPage({older, find}, user = kUser) {
    this.historyRequests.push({older, find});
    if (this.down) throw new TypeError('Failed to fetch');
    if (!/^\d{10,20}$/.test(older)) throw httpError(400);
    const below = [...this.messages.keys()].filter((k) => compareKeys(k, older) < 0)
        .sort((a, b) => compareKeys(b, a));
    const wanted = find.toLowerCase();
    const rows = [];
    let read = 0;
    while (read < below.length && read < this.historyScan && rows.length < kMostHistoryRows) {
      const k = below[read++];
      if (this.messages.get(k).text.toLowerCase().includes(wanted)) rows.push(k);
    }
    const seen = this.seenOf(user);
    const lines = [];
    for (const k of rows) {
      lines.push(`\tC.Key "${k}"`);
      if (seen.has(k)) lines.push(`\tC.Heard "${k}"`);
    }
    if (read < below.length) lines.push(`\tC.Older "${below[read - 1]}"`);
    return assembleHistory({
      rows: rows.map((k) => ({time: 't', text: this.messages.get(k).text, isNew: !seen.has(k)})),
      speechLines: lines.join('\n') + '\n',
    });
  }

  // A person's acknowledgement of a critical message, for the whole team.
  takeForTeam(key, user, now) {
    if (this.criticalAck !== 'team' || !this.isCritical(key) || this.teamAcks.has(key)) return;
    this.teamAcks.set(key, {by: user, atSeconds: Math.floor(now / 1000)});
  }

  // The newest unheard rows, and the critical ones beyond them, newest first.
  shownOf(user) {
    const unheard = this.unheard(user);
    const beyond = unheard.slice(kMostNewRows).filter((k) => this.isCritical(k) &&
        !this.teamAcks.has(k)).slice(0, kMostCriticalBeyond);
    return [...unheard.slice(0, kMostNewRows), ...beyond];
  }

  view(claimer, user = kUser, marked = null) {
    const unheard = this.unheard(user);
    const shown = this.shownOf(user);
    const name = user.split('\\').pop();
    const lines = [`\tC.Speak "Hello ${name} in domain CORP!"`, '\tC.Play "Announce"',
      `\tC.Stamp "${this.stampOf(user)}"`];
    if (marked !== null) lines.push(`\tC.Marked "${marked}"`);
    if (this.critical !== null) lines.push(`\tC.Repeat "${this.repeatSeconds}"`);
    if (unheard.length > 0) lines.push(`\tC.Unheard "${unheard.length}"`);
    if (this.critical !== null) {
      lines.push(`\tC.CriticalWaiting "${this.criticalWaiting(user).length}"`);
    }
    for (const k of shown) {
      lines.push(`\tC.Key "${k}"`);
      if (this.isCritical(k)) {
        lines.push(`\tC.Critical "${k}"`);
        const taken = this.teamAcks.get(k);
        if (taken) lines.push(`\tC.Acknowledged "${k} ${taken.atSeconds} ${taken.by}"`);
      }
      const c = this.claims.get(`${user} ${k}`);
      if (c && c.claimer !== claimer) lines.push(`\tC.Claimed "${k}"`);
      lines.push(`\tC.Speak "Time. ${this.messages.get(k).text}"`, '\tC.Speak "\\pau=1000\\"');
    }
    return assembleView({
      rows: shown.map((k) => ({time: 't', text: this.messages.get(k).text, isNew: true})),
      speechLines: lines.join('\n') + '\n',
      refreshSeconds: shown.length > 0 ? 20 : 10,
      calm: shown.length === 0,
    });
  }
}

// One browser of `user`: its page (a Session) can be closed and opened
// again. `critical` follows its critical sayings: {due: [{key, at}] as
// each was chosen, sounds: [at], said: [{key, at}] as each one's words
// started, banner: {pending, acknowledged}}. `contact` follows its
// outages over all its pages: {notice: [[at, since]] as the outage notice
// was shown (since null: hidden, the page closed too), lost: [at], back:
// [at], reminders: [at] as each spoken reminder's words started}.
export class Browser {
  // With `waits`, the page keeps a request waiting for a change, as the
  // speaking tab of a real browser does. `reminderMs`: the outage
  // reminder's interval as the page sets it (null: the watch's default).
  constructor(name, clock, server, log = {started() {}, finished() {}}, user = kUser,
      {waits = false, reminderMs = null} = {}) {
    Object.assign(this, {name, clock, server, log, user, waits, reminderMs});
    this.critical = {due: [], sounds: [], said: [], banner: {pending: [], acknowledged: []}};
    this.contact = {notice: [], lost: [], back: [], reminders: []};
    this.voice = 'normal';  // normal | slow | broken | flaky (stalls one text in four)
    this.texts = 0;  // handed to the voice
    this.stalls = 0;  // of them stalled by a flaky voice
    this.session = null;
    this.view = null;
    this.held = [];
  }

  open() {
    const {clock, server, log} = this;
    this.synth = new FakeSynth(clock, (text) => this.behaviour(text));
    const session = new Session({
      load: (request) => request.wait ? server.waitFor(request.wait, this.name, this.user) :
        server.request(request, this.name, this.user),
      mayWait: () => this.waits,
      synth: this.synth,
      makeUtterance: (text) => ({text}),
      timers: clock,
      fanfare: () => new Promise((resolve) => clock.setTimeout(resolve, 2000)),
      options: () => ({fanfare: true}),
      now: () => new Date(clock.now()),
      criticalSound: () => {
        this.critical.sounds.push(clock.now());
        return new Promise((resolve) => clock.setTimeout(resolve, 1800));
      },
      on: {
        view: (view) => (this.view = view),
        held: (keys) => (this.held = keys),
        outage: (since) => this.contact.notice.push([clock.now(), since]),
        lost: () => this.contact.lost.push(clock.now()),
        back: () => this.contact.back.push(clock.now()),
        reading: (key) => {
          const playing = this.synth.playing;
          if (key && playing && /^(Critical|Not yet)/.test(playing.u.text)) {
            this.critical.said.push({key, at: clock.now()});
          }
        },
        critical: (pending, acknowledged) => (this.critical.banner = {pending, acknowledged}),
        criticalDue: (entry) => this.critical.due.push({key: entry.key, at: clock.now()}),
      },
    });
    // What the voice did, per event: its first word and its end.
    const speak = this.synth.speak.bind(this.synth);
    this.synth.speak = (u) => {
      const event = /event (\d+)$/.exec(u.text);
      if (/still lost/.test(u.text)) {
        const onstart = u.onstart;
        u.onstart = () => {
          this.contact.reminders.push(clock.now());
          if (onstart) onstart();
        };
      }
      if (event) {
        const onstart = u.onstart;
        u.onstart = () => {
          log.started(Number(event[1]), this.name);
          if (onstart) onstart();
        };
        const onend = u.onend;
        u.onend = () => {
          log.finished(Number(event[1]), this.name);
          if (onend) onend();
        };
      }
      speak(u);
    };
    if (this.reminderMs !== null) session.outage.setEvery(this.reminderMs);
    this.session = session;
    session.start();
    session.setActive(true);
  }

  // The tab goes: what it is saying stops, the keys it heard go out with the page.
  close() {
    const session = this.session;
    session.poller.stop();
    session.speaker.stop();
    const keys = session.unsent;
    if (keys.length > 0) this.server.request({ack: keys}, this.name, this.user).catch(() => {});
    const acknowledged = session.unsentAcknowledged;
    if (acknowledged.length > 0) {
      this.server.request({teamack: acknowledged}, this.name, this.user).catch(() => {});
    }
    session.outage.back();  // its timers go with the page
    this.contact.notice.push([this.clock.now(), null]);
    this.session = null;
    this.view = null;
    this.held = [];
  }

  behaviour(text) {
    if (this.voice === 'broken') return {error: 'synthesis-failed'};
    this.texts++;
    if (this.voice === 'flaky' && this.texts % 4 === 0) {
      this.stalls++;
      return {startMs: 80, endMs: 300, lostEnd: true};
    }
    const perChar = this.voice === 'slow' ? 180 : 65;
    return {startMs: 80, endMs: 300 + perChar * text.length,
      boundaryMs: this.voice === 'slow' ? 350 : undefined};
  }
}
