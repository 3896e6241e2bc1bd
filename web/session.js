// The start page's reading, without the page itself: the poller, the
// speaker and the announcer wired together, the outage said aloud, and
// "mark read" with its moment of undo. The page (start.js) shows what it
// is told through `on`; a test drives the same wiring with fakes.
//
// The rule it keeps, for each user: every stored message is either spoken
// to the user, or visibly waiting on the page (a new row, counted in the
// title) until it is spoken or a person marks it read. Nothing acknowledges
// what was not spoken. Critical messages are the alarm's: repeated until a
// person acknowledges them, never marked read with the others.
import {Announcer} from './announcer.js';
import {CriticalAlarm, criticalOf} from './critical.js';
import {compareKeys, dateOfKey} from './message-key.js';
import {OutageWatch} from './outage.js';
import {Poller} from './poller.js';
import {Speaker, shorten} from './speaker.js';
import {Wording} from './wording.js';

const kEnglish = new Wording('en');

// "Mark read" waits this long for an undo before it is sent.
export const kUndoMs = 5000;

// How many messages "Mark all read" marks for `view`: the user's new ones,
// shown or beyond the page, but the critical ones waiting for a person.
export function markAllCount(view) {
  const critical = view.criticalWaiting === null ? view.critical.length : view.criticalWaiting;
  return Math.max(0, view.newCount - critical);
}

function newestKey(keys) {
  return keys.reduce((newest, key) => (newest === null || compareKeys(key, newest) > 0 ?
    key : newest), null);
}

export class Session {
  // load, synth, makeUtterance, timers: as Poller and Speaker take them;
  // fanfare() an async action; options() -> {fanfare}; now() -> Date;
  // words() -> the Wording of the voice's language; criticalSound() an
  // async action (the critical call) played right before a critical
  // notification's words; criticalUrgent() -> whether those are said
  // through mute and snooze; mayWait() whether this page keeps a request
  // waiting for a change (Poller).
  // on: {view(view), lost(since, error), back(since), outage(since, nowMs)
  // (the outage's duration, each minute; since null: over), held(keys),
  // reading(key), problem(p), broken(bool), speaking(bool), refused(), waiting(since),
  // refusedKeys(keys, error), critical(pending, acknowledged),
  // criticalDue(entry)}; each may be left out.
  constructor({load, synth, makeUtterance, timers, fanfare, options, now = () => new Date(),
    on = {}, words = () => kEnglish, criticalSound = async () => {},
    criticalUrgent = () => true, mayWait = () => false}) {
    const tell = (name) => (...args) => on[name] && on[name](...args);
    this.on = {view: tell('view'), lost: tell('lost'), back: tell('back'), reading: tell('reading'),
      refused: tell('refused'), outage: tell('outage')};
    this.timers = timers;
    this.words = words;
    this.now = now;
    this.criticalSound = criticalSound;
    this.criticalUrgent = criticalUrgent;
    this.started = false;
    this.lostSaid = false;
    this.speaker = new Speaker({synth, makeUtterance, timers, onProblem: tell('problem'),
      onSpeaking: tell('speaking'), onBroken: tell('broken')});
    this.poller = new Poller({timers, load, mayWait,
      onView: (view) => this.showView(view),
      onLost: (since, error) => this.lost(since, error),
      onBack: (since) => this.back(since),
      onRefused: tell('refusedKeys'), onWaiting: tell('waiting')});
    // The reminder's interval is the page's to set (outage.setEvery).
    this.outage = new OutageWatch({timers, on: {
      tick: (since, nowMs) => this.on.outage(since, nowMs),
      remind: (since, nowMs) => this.remind(since, nowMs),
    }});
    this.alarm = new CriticalAlarm({timers,
      announce: (entry, how) => this.sayCritical(entry, how),
      announceCount: (n) => this.speaker.say(this.words().criticalCount(n),
          {urgent: this.criticalUrgent()}),
      acknowledge: (keys) => this.poller.teamAcknowledge(keys),
      heard: (keys) => this.poller.acknowledge(keys),
      onChange: tell('critical'), onDue: tell('criticalDue')});
    this.announcer = new Announcer({speaker: this.speaker, timers, fanfare, options, now, words,
      holds: (key) => this.alarm.holds(key),
      criticalWaiting: () => this.alarm.waitingCount,
      acknowledge: (keys) => this.poller.acknowledge(keys),
      note: (keys) => this.poller.note(keys),
      claim: (keys) => this.poller.claim(keys),
      retry: () => this.poller.lookAgainLater(),
      onReading: tell('reading'), onHeld: tell('held'), onRefused: tell('refused')});
  }

  // Announcements on (a click on the page).
  start() {
    this.started = true;
    this.announcer.start();
    if (this.poller.stopped) this.poller.start();
    else this.poller.pollNow();
  }

  showView(view) {
    this.alarm.update(criticalOf(view));
    this.on.view(view);
    if (this.started) this.announcer.announce(view);
  }

  // This page may speak (started, the browser's speaking tab, with a voice) or not.
  setActive(active) {
    this.announcer.setActive(active);
    this.alarm.setActive(active);
  }

  // Says a critical notification: its sound, its heading, time and text.
  async sayCritical(entry, {again, onStart}) {
    const words = this.words();
    const text = words.critical(dateOfKey(entry.key), this.now(), entry.speech, {again});
    const result = await this.speaker.say(shorten(text, undefined, words.shortened).text, {
      urgent: this.criticalUrgent(),
      prelude: async () => {
        onStart();
        await this.criticalSound();
      },
      // Acknowledged meanwhile (here, or elsewhere as the last look showed): not said.
      wanted: () => this.alarm.waiting(entry.key),
      onStart: () => this.on.reading(entry.key),
    });
    this.on.reading(null);
    if (result === 'refused') this.on.refused();
    return result;
  }

  get mayTalk() {
    return this.started && this.announcer.active && !this.speaker.quiet;
  }

  // Contact lost and back are said once each, and a reminder every few
  // minutes in between. Only the tab that speaks says them, and not while
  // muted or snoozed, "critical when quiet" or not: they tell of the page,
  // not of a critical notification, and the notice and the title show it.
  lost(since, error) {
    this.on.lost(since, error);
    this.outage.lost(since);
    if (!this.mayTalk || this.lostSaid) return;
    this.lostSaid = true;
    this.speaker.say(this.words().contactLost());
  }

  // Returns how the reminder ended (a promise), or null when it is not said.
  // One still waiting for the voice when contact is back is dropped.
  remind(since, nowMs) {
    if (!this.mayTalk) return null;
    this.lostSaid = true;  // so that "back" follows
    return this.speaker.say(this.words().contactStillLost(nowMs - since),
        {wanted: () => this.outage.since === since});
  }

  back(since) {
    this.outage.back();
    this.on.back(since);
    if (!this.lostSaid) return;
    this.lostSaid = false;
    if (this.mayTalk) this.speaker.say(this.words().contactBack());
  }

  // A person marks `keys` (those on the screen) read: the herald stops, the
  // keys are not read meanwhile, and after kUndoMs the poller reports them
  // (its timeout and its handling of refused keys apply). Critical ones
  // still waiting for a person are left out: only Acknowledge takes them.
  // Returns {undo(), marked: the keys to be marked, criticalWaiting: how
  // many critical ones still wait}.
  markRead(keys) {
    const marked = keys.filter((key) => !this.alarm.holds(key));
    const criticalWaiting = this.alarm.waitingCount;
    if (marked.length === 0) return {undo: () => {}, marked, criticalWaiting};
    const undo = this.holdForUndo(marked, () => this.poller.acknowledge(marked));
    return {undo, marked, criticalWaiting};
  }

  // "Mark all N read": every new message of the user up to the newest key
  // `view` shows, those beyond the page too, in one request after kUndoMs,
  // but the critical ones still waiting for a person. Returns {undo(),
  // count: N as markAllCount(view) tells, criticalWaiting}. A message
  // another browser of the user is reading is marked too (that browser ends
  // its batch); one being read here stops at once.
  markAllRead(view) {
    const criticalWaiting = this.alarm.waitingCount;
    const upTo = newestKey(view.newKeys);
    const count = markAllCount(view);
    if (upTo === null || count === 0) return {undo: () => {}, count: 0, criticalWaiting};
    const shown = view.newKeys.filter((key) => !this.alarm.holds(key));
    const undo = this.holdForUndo(shown, () => this.poller.acknowledgeUpTo(upTo));
    return {undo, count, criticalWaiting};
  }

  // Stops the herald and holds `keys` back for kUndoMs, then `send`s the
  // marking; undo() cancels it and gives what the marking held back to the
  // reading queue again.
  holdForUndo(keys, send) {
    const before = this.announcer.heldState();
    this.announcer.stop();
    this.announcer.hold(keys);
    const timer = this.timers.setTimeout(send, kUndoMs);
    return () => {
      this.timers.clearTimeout(timer);
      this.announcer.restoreHeld(before);
    };
  }

  // Keys heard here and not yet taken by the server (sent as the page goes).
  get unsent() {
    return [...this.poller.pending];
  }

  // Keys a person acknowledged here, not yet taken by the server.
  get unsentAcknowledged() {
    return [...this.poller.teamPending];
  }
}
