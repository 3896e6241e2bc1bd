// The start page's reading, without the page itself: the poller, the
// speaker and the announcer wired together, the outage said aloud, and
// "mark read" with its moment of undo. The page (start.js) shows what it
// is told through `on`; a test drives the same wiring with fakes.
//
// The rule it keeps, for each user: every stored message is either spoken
// to the user, or visibly waiting on the page (a new row, counted in the
// title) until it is spoken or a person marks it read. Nothing acknowledges
// what was not spoken.
import {Announcer} from './announcer.js';
import {Poller} from './poller.js';
import {Speaker} from './speaker.js';
import {words} from './wording.js';

// "Mark read" waits this long for an undo before it is sent.
export const kUndoMs = 5000;

export class Session {
  // load, synth, makeUtterance, timers: as Poller and Speaker take them;
  // fanfare() an async action; options() -> {fanfare}; now() -> Date.
  // on: {view(view), lost(since, error), back(since), held(keys),
  // reading(key), problem(p), broken(bool), speaking(bool), refused(),
  // refusedKeys(keys, error)}; each may be left out.
  constructor({load, synth, makeUtterance, timers, fanfare, options, now, on = {}}) {
    const tell = (name) => (...args) => on[name] && on[name](...args);
    this.on = {view: tell('view'), lost: tell('lost'), back: tell('back')};
    this.timers = timers;
    this.started = false;
    this.lostSaid = false;
    this.speaker = new Speaker({synth, makeUtterance, timers, onProblem: tell('problem'),
      onSpeaking: tell('speaking'), onBroken: tell('broken')});
    this.poller = new Poller({timers, load,
      onView: (view) => this.showView(view),
      onLost: (since, error) => this.lost(since, error),
      onBack: (since) => this.back(since),
      onRefused: tell('refusedKeys')});
    this.announcer = new Announcer({speaker: this.speaker, timers, fanfare, options, now,
      acknowledge: (keys) => this.poller.acknowledge(keys),
      note: (keys) => this.poller.note(keys),
      claim: (keys) => this.poller.claim(keys),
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
    this.on.view(view);
    if (this.started) this.announcer.announce(view);
  }

  get mayTalk() {
    return this.started && this.announcer.active && !this.speaker.quiet;
  }

  // Contact lost and back are said once each.
  lost(since, error) {
    this.on.lost(since, error);
    if (!this.mayTalk || this.lostSaid) return;
    this.lostSaid = true;
    this.speaker.say(words.contactLost());
  }

  back(since) {
    this.on.back(since);
    if (!this.lostSaid) return;
    this.lostSaid = false;
    if (this.mayTalk) this.speaker.say(words.contactBack());
  }

  // A person marks `keys` (those on the screen) read: the herald stops, the
  // keys are not read meanwhile, and after kUndoMs the poller reports them
  // (its timeout and its handling of refused keys apply). Returns undo().
  markRead(keys) {
    this.announcer.stop();
    this.announcer.hold(keys);
    const timer = this.timers.setTimeout(() => this.poller.acknowledge(keys), kUndoMs);
    return () => this.timers.clearTimeout(timer);
  }

  // Keys heard here and not yet taken by the server (sent as the page goes).
  get unsent() {
    return [...this.poller.pending];
  }
}
