// Critical notifications: the server names them in the view (C.Critical)
// with their repeat interval (C.Repeat). Each is said at once and again
// every interval for as long as the server still shows it new. Saying it
// never acknowledges it: only a person does (confirm()), and only then is it
// reported to the server, for the whole team. So a reload, another tab,
// another browser of the user or another user's browser repeats it until
// someone acknowledges it, and stops once the server shows it taken
// (C.Acknowledged) or no longer shows it.
//
// Several waiting take turns: each is said once before any is said again,
// then the one said longest ago comes next, never sooner than one interval
// after the start of its last saying.
import {compareKeys} from './message-key.js';
import {messageTextOf, sayable} from './speech-lines.js';

export const kDefaultRepeatSeconds = 120;
// Never repeated more often than this, whatever the view says.
export const kRepeatFloorSeconds = 30;
// More than this many waiting: their count is said first, and the banner
// offers to acknowledge them all.
export const kFewCritical = 3;

// The repeat interval in ms for the view's C.Repeat value.
export function repeatMsOf(seconds) {
  if (!Number.isFinite(seconds) || seconds <= 0) return kDefaultRepeatSeconds * 1000;
  return Math.max(kRepeatFloorSeconds, seconds) * 1000;
}

// The view's new messages as the alarm takes them: {messages: [{key, text,
// speech, row, acknowledged}], critical, repeatSeconds, criticalWaiting}.
export function criticalOf(view) {
  const rows = new Map(view.rows.filter((r) => r.key).map((r) => [r.key, r]));
  const messages = view.script.messages.filter((m) => m.key).map((m) => {
    const speech = sayable(messageTextOf(m.speech));
    const row = rows.get(m.key) || null;
    return {key: m.key, speech, text: row ? row.text : speech, row,
      acknowledged: m.acknowledged || null};
  });
  return {messages, critical: view.critical || [], repeatSeconds: view.repeatSeconds,
    criticalWaiting: view.criticalWaiting === undefined ? null : view.criticalWaiting};
}

export class CriticalAlarm {
  // timers: {setTimeout, clearTimeout, now}; announce(entry, {again,
  // onStart}) says one (its sound, its words), calls onStart() as its turn
  // begins and resolves to the speaker's result; announceCount(n) says how
  // many wait; acknowledge(keys) reports keys a person acknowledged here;
  // heard(keys) reports, for this user only, keys said here that a person
  // elsewhere acknowledged; onChange(pending, acknowledged) follows the lists
  // (for the banner); onDue(entry) runs each time one is due (for a desktop
  // notification).
  constructor({timers = globalThis, announce, announceCount = async () => 'spoken', acknowledge,
    heard = () => {}, onChange = () => {}, onDue = () => {}}) {
    this.timers = {
      setTimeout: timers.setTimeout.bind(timers),
      clearTimeout: timers.clearTimeout.bind(timers),
      now: timers.now ? timers.now.bind(timers) : () => Date.now(),
    };
    Object.assign(this, {announce, announceCount, acknowledge, heard, onChange, onDue});
    this.entries = new Map();  // key -> {key, text, speech, dueAt, lastStart, said}
    this.confirmed = new Set();  // acknowledged here, still shown by the server
    this.taken = new Map();  // key -> message: acknowledged by a person elsewhere, still shown
    this.saidHere = new Set();  // keys this page has said
    this.reported = new Set();  // taken keys said here, reported heard
    this.serverWaiting = null;  // C.CriticalWaiting
    this.repeatMs = kDefaultRepeatSeconds * 1000;
    this.active = false;
    this.saying = false;
    this.timer = null;
  }

  // Whether `key` is this alarm's (the announcer leaves it alone). A message
  // a person elsewhere acknowledged before this page said it is not: the
  // announcer reads it once, as an ordinary one.
  holds(key) {
    return this.entries.has(key) || this.confirmed.has(key) ||
        (this.taken.has(key) && this.saidHere.has(key));
  }

  // Whether `key` still waits for a person: shown new, not acknowledged.
  waiting(key) {
    return this.entries.has(key);
  }

  // The waiting ones, oldest first.
  get pending() {
    return [...this.entries.values()].sort((a, b) => compareKeys(a.key, b.key));
  }

  // Those a person elsewhere acknowledged, with {by, atMs}, oldest first.
  get acknowledged() {
    return [...this.taken.values()].sort((a, b) => compareKeys(a.key, b.key));
  }

  // How many wait for a person: those shown, or the server's count of all.
  get waitingCount() {
    return Math.max(this.entries.size, this.serverWaiting || 0);
  }

  // This tab may speak (started, elected, with a voice) or not. The banner
  // shows either way.
  setActive(active) {
    if (active === this.active) return;
    this.active = active;
    this.schedule();
  }

  // Takes the view as criticalOf() gives it.
  update({messages, critical, repeatSeconds, criticalWaiting = null}) {
    this.repeatMs = repeatMsOf(repeatSeconds);
    const before = this.signature();
    this.serverWaiting = criticalWaiting;
    const named = new Set(critical);
    const shown = messages.filter((m) => m.key && named.has(m.key));
    this.forgetAllBut(new Set(shown.map((m) => m.key)));
    for (const m of shown) {
      if (m.acknowledged) this.take(m);
      else if (!this.entries.has(m.key) && !this.confirmed.has(m.key)) this.add(m);
    }
    if (this.signature() !== before) this.onChange(this.pending, this.acknowledged);
    this.schedule();
  }

  // Gone from the view: heard (here or elsewhere) or deleted.
  forgetAllBut(shownKeys) {
    for (const set of [this.entries, this.confirmed, this.taken, this.saidHere, this.reported]) {
      for (const key of [...set.keys()]) if (!shownKeys.has(key)) set.delete(key);
    }
  }

  add(m) {
    this.entries.set(m.key, {...m, dueAt: this.timers.now(), lastStart: null, said: 0});
  }

  // A person elsewhere acknowledged it: never said as critical again here.
  take(m) {
    this.entries.delete(m.key);
    this.confirmed.delete(m.key);
    this.taken.set(m.key, m);
    this.reportTaken(m.key);
  }

  // A taken key said here is heard: reported for this user, once.
  reportTaken(key) {
    if (!this.taken.has(key) || !this.saidHere.has(key) || this.reported.has(key)) return;
    this.reported.add(key);
    this.heard([key]);
  }

  signature() {
    return JSON.stringify([[...this.entries.keys()], [...this.taken.keys()], this.serverWaiting]);
  }

  // A person acknowledged `key`: it is reported and not said again.
  confirm(key) {
    return this.confirmAll([key]) > 0;
  }

  // A person acknowledged all of `keys` (all waiting when left out) at once;
  // returns how many were waiting.
  confirmAll(keys = [...this.entries.keys()]) {
    const confirmed = keys.filter((key) => this.entries.delete(key));
    if (confirmed.length === 0) return 0;
    for (const key of confirmed) this.confirmed.add(key);
    this.acknowledge(confirmed);
    this.onChange(this.pending, this.acknowledged);
    this.schedule();
    return confirmed.length;
  }

  schedule() {
    this.timers.clearTimeout(this.timer);
    this.timer = null;
    if (!this.active || this.saying || this.entries.size === 0) return;
    const next = Math.min(...this.pending.map((e) => e.dueAt));
    this.timer = this.timers.setTimeout(() => this.sayDue(),
        Math.max(0, next - this.timers.now()));
  }

  // The next to say: one never said yet, oldest first; else the one due
  // whose last saying started longest ago. Null when none is due.
  next() {
    const now = this.timers.now();
    const due = this.pending.filter((e) => e.dueAt <= now);
    const fresh = due.find((e) => e.lastStart === null);
    if (fresh) return fresh;
    return due.reduce((a, e) => (a === null || e.lastStart < a.lastStart ? e : a), null);
  }

  // Says every due notification in turn, their count first when more than
  // a few wait for their first saying; each is due again one interval after
  // its saying started (said or not: muted, stopped, no voice).
  async sayDue() {
    this.timer = null;
    if (this.saying) return;
    this.saying = true;
    let counted = false;
    try {
      for (;;) {
        const due = this.next();
        if (!this.active || !due) break;
        if (!counted && due.lastStart === null && this.waitingCount > kFewCritical) {
          counted = true;
          await this.sayCount();
          continue;
        }
        await this.sayOne(due);
      }
    } finally {
      this.saying = false;
      this.schedule();
    }
  }

  async sayCount() {
    try {
      await this.announceCount(this.waitingCount);
    } catch (error) {
      console.warn('Heraldix: the count of critical notifications could not be said', error);
    }
  }

  async sayOne(entry) {
    this.onDue(entry);
    const calledAt = this.timers.now();
    let startedAt = null;
    const onStart = () => {
      if (startedAt === null) startedAt = this.timers.now();
    };
    let result = 'failed';
    try {
      result = await this.announce(entry, {again: entry.said > 0, onStart});
    } catch (error) {
      console.warn('Heraldix: a critical notification could not be said', error);
    }
    if (result === 'spoken') {
      entry.said++;
      this.saidHere.add(entry.key);
      this.reportTaken(entry.key);
    }
    entry.lastStart = startedAt === null ? calledAt : startedAt;
    entry.dueAt = entry.lastStart + this.repeatMs;
  }
}
