// The herald's own words in the language of the chosen voice: the greeting,
// counts, "message shortened", the spoken time of a message, the words for a
// lost and a regained connection and for critical notifications. English and
// German so far; a voice whose language starts with "de" gets German, any
// other English. The texts of the notifications themselves are never
// translated: they are said as the server stored them. The page's own
// notices and controls (`words`, at the end) stay English.

// A message's time is said in the browser's time zone unless one is given.
function clockParts(date, timeZone) {
  const format = new Intl.DateTimeFormat('en-US', {timeZone, year: 'numeric', month: 'numeric',
    day: 'numeric', hour: 'numeric', minute: '2-digit', hourCycle: 'h23'});
  const parts = {};
  for (const p of format.formatToParts(date)) parts[p.type] = p.value;
  return {year: Number(parts.year), month: Number(parts.month), day: Number(parts.day),
    clock: `${Number(parts.hour) % 24}:${parts.minute}`};
}

const sameDay = (a, b) => a.year === b.year && a.month === b.month && a.day === b.day;

// The calendar day before `day` ({year, month, day}).
function dayBefore({year, month, day}) {
  const d = new Date(Date.UTC(year, month - 1, day - 1));
  return {year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate()};
}

const kEnglish = {
  locale: 'en-US',
  at: (clock) => `at ${clock}`,
  onDay: (day, clock) => `on ${day} at ${clock}`,
  dayBefore: (yesterday, clock) => `${yesterday} at ${clock}`,
  notifications: {one: (n) => `${n} new notification`, other: (n) => `${n} new notifications`},
  newest: (n) => `The newest ${n}:`,
  tooMany: 'too many to read aloud',
  shortened: 'Message shortened.',
  greeting: (name, domain) => `Hello ${name} in domain ${domain}!`,
  lost: 'Contact with the notification server is lost.',
  back: 'Contact with the notification server is back.',
  stillLost: (duration) => `Contact with the notification server is still lost, for ${duration}.`,
  and: 'and',
  critical: 'Critical notification',
  criticalAgain: 'Not yet acknowledged: critical notification',
  criticalCount: {one: (n) => `${n} critical notification`,
    other: (n) => `${n} critical notifications`},
  testVoice: 'This is how the herald sounds.',
};

const kGerman = {
  locale: 'de-DE',
  at: (clock) => `um ${clock} Uhr`,
  onDay: (day, clock) => `am ${day} um ${clock} Uhr`,
  dayBefore: (yesterday, clock) => `${yesterday} um ${clock} Uhr`,
  notifications: {one: (n) => `${n} neue Benachrichtigung`,
    other: (n) => `${n} neue Benachrichtigungen`},
  newest: (n) => (n === 1 ? 'Die neueste:' : `Die neuesten ${n}:`),
  tooMany: 'zu viele zum Vorlesen',
  shortened: 'Nachricht gekürzt.',
  greeting: (name, domain) => `Hallo ${name} in der Domäne ${domain}!`,
  lost: 'Die Verbindung zum Benachrichtigungsserver ist unterbrochen.',
  back: 'Die Verbindung zum Benachrichtigungsserver ist wieder da.',
  stillLost: (duration) => `Die Verbindung zum Benachrichtigungsserver ist seit ${duration} ` +
      'unterbrochen.',
  and: 'und',
  critical: 'Kritische Benachrichtigung',
  criticalAgain: 'Noch nicht bestätigt: kritische Benachrichtigung',
  criticalCount: {one: (n) => `${n} kritische Benachrichtigung`,
    other: (n) => `${n} kritische Benachrichtigungen`},
  testVoice: 'So klingt der Herold.',
};

const kLanguages = {en: kEnglish, de: kGerman};

// The language of the herald's words for a voice language ("de-AT" -> "de").
export function languageOf(voiceLang) {
  return /^de\b/i.test(String(voiceLang || '')) ? 'de' : 'en';
}

// The server's greeting as it writes it; the only line of its own the
// herald says in the voice's language.
const kServerGreeting = /^Hello (.+) in domain (.+)!$/;

export class Wording {
  // lang: a language tag (the chosen voice's); timeZone: an IANA zone, or
  // undefined for the browser's own.
  constructor(lang, {timeZone} = {}) {
    this.lang = languageOf(lang);
    this.words = kLanguages[this.lang];
    this.timeZone = timeZone;
    this.plural = new Intl.PluralRules(this.words.locale);
    this.relative = new Intl.RelativeTimeFormat(this.words.locale, {numeric: 'auto'});
    this.dayFormat = new Intl.DateTimeFormat(this.words.locale, {timeZone, day: 'numeric',
      month: 'long'});
    this.dayYearFormat = new Intl.DateTimeFormat(this.words.locale, {timeZone, day: 'numeric',
      month: 'long', year: 'numeric'});
  }

  // `date` as spoken, seen from `now` (Dates): "at 6:54", "yesterday at
  // 6:54", "on March 3 at 6:54", "on March 3, 2025 at 6:54"; in German
  // "um 6:54 Uhr", "gestern um 6:54 Uhr", "am 3. März um 6:54 Uhr".
  spokenTime(date, now) {
    const w = this.words;
    const when = clockParts(date, this.timeZone);
    const today = clockParts(now, this.timeZone);
    if (sameDay(when, today)) return w.at(when.clock);
    if (sameDay(when, dayBefore(today))) {
      return w.dayBefore(this.relative.format(-1, 'day'), when.clock);
    }
    const format = when.year === today.year ? this.dayFormat : this.dayYearFormat;
    return w.onDay(format.format(date), when.clock);
  }

  // "12 new notifications", "1 new notification".
  newNotifications(count) {
    const forms = this.words.notifications;
    return (forms[this.plural.select(count)] || forms.other)(count);
  }

  // Said before the newest few of a larger batch: "12 new notifications.
  // The newest 5:".
  newestOf(count, shown) {
    return `${this.newNotifications(count)}. ${this.words.newest(shown)}`;
  }

  // Said before a backlog read whole: "12 new notifications."
  count(count) {
    return `${this.newNotifications(count)}.`;
  }

  // Said before the newest few of a backlog too long to read aloud.
  tooMany(count, shown) {
    return `${this.newNotifications(count)}, ${this.words.tooMany}. ${this.words.newest(shown)}`;
  }

  get shortened() {
    return this.words.shortened;
  }

  get testVoice() {
    return this.words.testVoice;
  }

  // The server's greeting in this language; a greeting of another form is
  // said as it came.
  greeting(serverGreeting) {
    const m = kServerGreeting.exec(serverGreeting);
    return m ? this.words.greeting(m[1], m[2]) : serverGreeting;
  }

  // Said once when the server cannot be reached.
  contactLost() {
    return this.words.lost;
  }

  // Said once when it answers again.
  contactBack() {
    return this.words.back;
  }

  // Said every few minutes while it cannot be reached, `ms` after the
  // outage began: "... still lost, for 12 minutes."
  contactStillLost(ms) {
    return this.words.stillLost(this.duration(ms));
  }

  // "40 seconds", "12 minutes", "2 hours and 5 minutes" (whole units, rounded down).
  duration(ms) {
    const unit = (n, name) => new Intl.NumberFormat(this.words.locale,
        {style: 'unit', unit: name, unitDisplay: 'long'}).format(n);
    const minutes = Math.floor(ms / 60000);
    if (minutes < 1) return unit(Math.floor(ms / 1000), 'second');
    if (minutes < 60) return unit(minutes, 'minute');
    const hours = unit(Math.floor(minutes / 60), 'hour');
    if (minutes % 60 === 0) return hours;
    return `${hours} ${this.words.and} ${unit(minutes % 60, 'minute')}`;
  }

  // Said before several critical notifications: "12 critical notifications."
  criticalCount(count) {
    const forms = this.words.criticalCount;
    return `${(forms[this.plural.select(count)] || forms.other)(count)}.`;
  }

  // A critical notification: its heading, its time and its text as stored;
  // `again` for a repetition.
  critical(date, now, text, {again = false} = {}) {
    const heading = again ? this.words.criticalAgain : this.words.critical;
    const when = date ? ` ${this.spokenTime(date, now)}` : '';
    return `${heading}${when}. ${text}`;
  }
}

// A moment as the page shows it: its time, with its date when it is not
// today (both in the browser's time zone).
export function shownMoment(ms, nowMs = Date.now()) {
  const time = new Date(ms).toLocaleTimeString('en-GB');
  if (new Date(ms).toDateString() === new Date(nowMs).toDateString()) return time;
  const date = new Date(ms).toLocaleDateString('en-GB',
      {day: 'numeric', month: 'long', year: 'numeric'});
  return `${date} ${time}`;
}

// The page's notices, controls and title, in English, one function per
// phrase.
const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

export const words = {
  waitingNotice: (n) => `${plural(n, 'notification has', 'notifications have')} not been ` +
      'read aloud.',
  readThemAloud: () => 'Read them aloud',
  markTheseRead: () => 'Mark these read',
  markAllRead: (n) => (n > 0 ? `Mark all ${n} read` : 'Mark all read'),
  markedRead: (n) => `${plural(n, 'notification', 'notifications')} will be marked read.`,
  undo: () => 'Undo',
  voiceBroken: () => 'The voice keeps failing: new notifications are not read aloud. They ' +
      'stay new on this page. Check the speech settings of this computer, then press ' +
      '"Test voice".',
  voiceBrokenDesktop: () => 'The voice of the Heraldix page keeps failing',
  lostSince: (when, reason) => `Connection lost since ${when}, retrying (${reason}).`,
  stillWaitForAcknowledge: (n) => `${plural(n, 'critical notification still waits',
      'critical notifications still wait')} for Acknowledge.`,
  acknowledgedBy: (user, time) => `acknowledged by ${user} at ${time}`,
  criticalHead: (n) => (n === 1 ? 'Critical notification, not yet acknowledged' :
      `${n} critical notifications, not yet acknowledged`),
  criticalShown: (n) => `, ${n} shown`,
  criticalRepeated: (seconds) => ` (repeated every ${seconds} s)`,
  criticalSilent: () => ': announcements are off until a click on this page',
  criticalTaken: (n) => (n === 1 ? 'Critical notification, acknowledged' :
      `${n} critical notifications, acknowledged`),
  acknowledgeAll: () => 'Acknowledge all',

  // The tab's title; `silent`: critical notifications wait and the page
  // will not say them before a click; `off`: the page says nothing before a
  // click (reloaded without the browser's leave to speak, or refused).
  title: ({count = 0, lost = false, broken = false, silent = false, off = false}) =>
    [lost ? 'Contact lost' : '', broken ? 'Voice broken' : '',
      silent || off ? 'Announcements off' : '', count > 0 ? `(${count})` : '', 'Heraldix']
        .filter(Boolean).join(' '),
};
