// Critical notifications: the server names them in the view (C.Critical)
// with their repeat interval (C.Repeat). Each is said at once and again
// every interval for as long as the server still shows it new. Saying it
// never acknowledges it: only a person does (confirm()), and only then is it
// reported to the server. So a reload, another tab or another browser of
// the user repeats it until someone acknowledges it, and stops once the
// server no longer shows it.

export const kDefaultRepeatSeconds = 120;
// Never repeated more often than this, whatever the view says.
export const kRepeatFloorSeconds = 30;

// The repeat interval in ms for the view's C.Repeat value.
export function repeatMsOf(seconds) {
  if (!Number.isFinite(seconds) || seconds <= 0) return kDefaultRepeatSeconds * 1000;
  return Math.max(kRepeatFloorSeconds, seconds) * 1000;
}

export class CriticalAlarm {
  // timers: {setTimeout, clearTimeout, now}; announce(entry, {again})
  // says one (its sound, its words) and resolves to the speaker's result;
  // acknowledge(keys) reports keys a person acknowledged; onChange(entries)
  // follows the list of unacknowledged critical notifications (for the
  // banner); onDue(entry) runs each time one is due (for a desktop
  // notification).
  constructor({timers = globalThis, announce, acknowledge, onChange = () => {}, onDue = () => {}}) {
    this.timers = {
      setTimeout: timers.setTimeout.bind(timers),
      clearTimeout: timers.clearTimeout.bind(timers),
      now: timers.now ? timers.now.bind(timers) : () => Date.now(),
    };
    Object.assign(this, {announce, acknowledge, onChange, onDue});
    this.entries = new Map();  // key -> {key, text, speech, dueAt, said}
    this.confirmed = new Set();  // acknowledged here, still shown by the server
    this.repeatMs = kDefaultRepeatSeconds * 1000;
    this.active = false;
    this.saying = false;
    this.timer = null;
  }

  // Whether `key` is this alarm's to say (the announcer leaves it alone).
  holds(key) {
    return this.entries.has(key) || this.confirmed.has(key);
  }

  // Whether `key` still waits for a person: shown new, not acknowledged here.
  waiting(key) {
    return this.entries.has(key);
  }

  get pending() {
    return [...this.entries.values()];
  }

  // This tab may speak (started, elected, with a voice) or not. The banner
  // shows either way.
  setActive(active) {
    if (active === this.active) return;
    this.active = active;
    this.schedule();
  }

  // Takes the view: `messages` are its new messages, newest first, each
  // {key, text, speech} and whatever the banner shows; `critical` the keys
  // named critical; repeatSeconds the interval.
  update({messages, critical, repeatSeconds}) {
    this.repeatMs = repeatMsOf(repeatSeconds);
    const named = new Set(critical);
    const shown = messages.filter((m) => m.key && named.has(m.key));
    const shownKeys = new Set(shown.map((m) => m.key));
    let changed = false;
    // Gone from the view: acknowledged elsewhere (or deleted).
    for (const key of [...this.entries.keys()]) {
      if (!shownKeys.has(key)) changed = this.entries.delete(key) || changed;
    }
    for (const key of [...this.confirmed]) if (!shownKeys.has(key)) this.confirmed.delete(key);
    // Oldest first, each due at once when first seen.
    for (const m of shown.slice().reverse()) {
      if (this.entries.has(m.key) || this.confirmed.has(m.key)) continue;
      this.entries.set(m.key, {...m, dueAt: this.timers.now(), said: 0});
      changed = true;
    }
    if (changed) this.onChange(this.pending);
    this.schedule();
  }

  // A person acknowledged `key`: it is reported and not said again.
  confirm(key) {
    if (!this.entries.delete(key)) return false;
    this.confirmed.add(key);
    this.acknowledge([key]);
    this.onChange(this.pending);
    this.schedule();
    return true;
  }

  schedule() {
    this.timers.clearTimeout(this.timer);
    this.timer = null;
    if (!this.active || this.saying || this.entries.size === 0) return;
    const next = Math.min(...this.pending.map((e) => e.dueAt));
    this.timer = this.timers.setTimeout(() => this.sayDue(),
        Math.max(0, next - this.timers.now()));
  }

  // Says every due notification, oldest first; each is due again one
  // interval after it was said (or not said: muted, stopped, no voice).
  async sayDue() {
    this.timer = null;
    if (this.saying) return;
    this.saying = true;
    try {
      for (;;) {
        const due = this.pending.find((e) => e.dueAt <= this.timers.now());
        if (!this.active || !due) break;
        this.onDue(due);
        let result = 'failed';
        try {
          result = await this.announce(due, {again: due.said > 0});
        } catch (error) {
          console.warn('Heraldix: a critical notification could not be said', error);
        }
        if (result === 'spoken') due.said++;
        due.dueAt = this.timers.now() + this.repeatMs;
      }
    } finally {
      this.saying = false;
      this.schedule();
    }
  }
}
