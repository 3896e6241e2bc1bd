// While contact with the server is lost: the notice's "for N min", brought
// up to date at each whole minute of the outage, and a spoken reminder at
// the interval the user chose (outageReminderMinutes; 0: none). Both run on
// the timers they are given (the page's ticker, which a hidden tab does not
// slow down). A timer that comes late (a laptop that slept) fires once and
// the schedule goes on from then: nothing missed is made up for.

export const kDefaultReminderMinutes = 5;
const kMinuteMs = 60000;

export class OutageWatch {
  // timers: {setTimeout, clearTimeout, now}; everyMs: the reminder's
  // interval (0: none); on.tick(since, nowMs) shows the outage (since: ms
  // it began, null once contact is back); on.remind(since, nowMs) says the
  // reminder and returns a promise that settles once it is said or dropped
  // (or nothing, when it is not said at all).
  constructor({timers, everyMs = kDefaultReminderMinutes * kMinuteMs, on}) {
    this.timers = timers;
    this.everyMs = everyMs;
    this.on = on;
    this.since = null;
    this.lastReminder = null;  // when the last reminder was due
    this.saying = false;  // a reminder is queued or being said
    this.tickTimer = null;
    this.remindTimer = null;
  }

  // Contact lost since `since` (ms).
  lost(since) {
    this.timers.clearTimeout(this.tickTimer);
    this.since = since;
    this.lastReminder = null;
    this.tick();
    this.planReminder();
  }

  back() {
    if (this.since === null) return;
    this.since = null;
    this.timers.clearTimeout(this.tickTimer);
    this.timers.clearTimeout(this.remindTimer);
    this.on.tick(null, this.timers.now());
  }

  // A new interval, mid-outage too: the next reminder is due that long
  // after the last one (or the outage's start), at once when that is past.
  setEvery(ms) {
    this.everyMs = ms > 0 ? ms : 0;
    if (this.since !== null) this.planReminder();
  }

  // Shows the duration now and again at the outage's next whole minute.
  tick() {
    const now = this.timers.now();
    this.on.tick(this.since, now);
    const next = this.since + (Math.floor((now - this.since) / kMinuteMs) + 1) * kMinuteMs;
    this.tickTimer = this.timers.setTimeout(() => this.tick(), next - now);
  }

  planReminder() {
    this.timers.clearTimeout(this.remindTimer);
    this.remindTimer = null;
    if (this.everyMs === 0) return;
    const due = (this.lastReminder ?? this.since) + this.everyMs;
    this.remindTimer = this.timers.setTimeout(() => this.remind(),
        Math.max(0, due - this.timers.now()));
  }

  remind() {
    const now = this.timers.now();
    this.lastReminder = now;
    // One still waiting for the voice is enough: no second joins it.
    if (!this.saying) {
      const said = this.on.remind(this.since, now);
      if (said) {
        this.saying = true;
        const done = () => (this.saying = false);
        said.then(done, done);
      }
    }
    this.planReminder();
  }
}

// How long an outage has lasted, as the notice shows it: "less than a
// minute", "12 min", "2 h 5 min".
export function shownDuration(ms) {
  const minutes = Math.floor(ms / kMinuteMs);
  if (minutes < 1) return 'less than a minute';
  if (minutes < 60) return `${minutes} min`;
  const rest = minutes % 60;
  return `${Math.floor(minutes / 60)} h${rest > 0 ? ` ${rest} min` : ''}`;
}

// The notice's text for an outage since `since` (ms), seen at `nowMs`.
export function outageText(since, nowMs) {
  const time = new Date(since).toLocaleTimeString('en-GB');
  return `Contact with the notification server is lost, for ${shownDuration(nowMs - since)} ` +
      `(since ${time}). New notifications cannot come in until it is back.`;
}

// Shows the outage on `box` (an element with role="alert"), or hides it
// when `since` is null. The text changes once a minute at the most.
export function showOutage(box, since, nowMs) {
  box.hidden = since === null;
  const text = since === null ? '' : outageText(since, nowMs);
  if (box.textContent !== text) box.textContent = text;
}
