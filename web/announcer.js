// The announcer decides what the speaker says about the views it is given.
// The rule it keeps, for each user: every new message is either spoken to
// the user, or stays visibly waiting on the page (a new row, counted in the
// title) until it is spoken or a person marks it read. Only a message the
// voice finished is reported as heard; nothing is acknowledged unspoken.
//
// A backlog is read oldest first, batch after batch, without waiting for the
// next look: the greeting once, a count first when there are more than a
// few, the fanfare once per backlog. Past kMostToReadAloud waiting it says
// the count, reads the newest few and holds the rest back: they stay new,
// shown with "Read them aloud" (readHeld) and "Mark these read". Keys another
// browser of the user has claimed are left to it. Each batch is claimed just
// before it is read, and its heard keys are reported once, when it ends.
// What the voice failed to say is tried again after a while (retry()), also
// where no look would come by itself: a page that waits for news hears of
// nothing until the store changes.
import {claimRenewMs} from './limits.js';
import {compareKeys, dateOfKey, keyBefore} from './message-key.js';
import {messageTextOf, sayable} from './speech-lines.js';
import {shorten} from './speaker.js';
import {Wording} from './wording.js';

export const kMostPerBatch = 5;
export const kPauseBetweenMessagesMs = 1000;
// More than this many waiting: the count is said first.
export const kFewMessages = 3;
// More than this many waiting is no longer sensible to read aloud (about
// two minutes of speech): the newest kNewestOfMany are read, the rest held.
export const kMostToReadAloud = 20;
export const kNewestOfMany = 5;
// A batch still being read renews its claim this often until a view tells
// how long a claim holds (C.Limits).
export const kClaimRenewMs = claimRenewMs(null);
// Heard keys of a batch still being read (a slow voice) go out at least
// this often.
export const kMostAckDelayMs = 30000;
const kEnglish = new Wording('en');
// How a voice failed; the page may try the same message again later.
const kVoiceFailures = new Set(['failed', 'silent', 'stalled']);

export class Announcer {
  // speaker: a Speaker. acknowledge(keys) reports heard keys at once;
  // note(keys) hands them to the next request; claim(keys) resolves to the
  // view that answers the claim (or is null where there are no claims).
  // fanfare() an async action; options() -> {fanfare: bool}; onReading(key |
  // null) follows the message being read; onHeld(keys) tells the keys held
  // back (by a stop or a backlog too long); now() -> Date; timers for renewals;
  // words() -> the Wording of the voice's language; holds(key) tells a key
  // said by someone else (a critical one, repeated until a person
  // acknowledges it): never read nor reported here; criticalWaiting() how
  // many of those wait, counted with the new notifications. retry() asks for
  // a look after a while, when the voice left a message unsaid.
  constructor({speaker, acknowledge, note = () => {}, claim = null, retry = () => {},
    fanfare = async () => {}, options = () => ({fanfare: true}), onReading = () => {},
    onRefused = () => {}, onHeld = () => {}, now = () => new Date(), timers = globalThis,
    mostPerBatch = kMostPerBatch, words = () => kEnglish, holds = () => false,
    criticalWaiting = () => 0}) {
    Object.assign(this, {speaker, acknowledge, note, claim, retry, fanfare, options, onReading,
      onRefused, onHeld, now, timers, mostPerBatch, words, holds, criticalWaiting});
    this.clockNow = timers.now ? () => timers.now() : () => Date.now();
    this.active = false;
    this.greeted = true;
    this.running = false;
    this.stopping = false;
    this.latest = null;
    this.heard = new Set();  // spoken here, perhaps not yet taken by the server
    this.held = new Set();  // held back: stay new and shown, read on request
    this.heldEdge = null;  // new keys up to this one belong to the held backlog
    this.readingAll = false;  // "Read them aloud": no limit until the backlog is read
    this.owed = false;  // heard keys noted for a request, not yet sent
    this.timeSaid = null;  // the spoken time of the last message of this reading
  }

  // Announcements start (a click): greet with the next view.
  start() {
    this.active = true;
    this.greeted = false;
  }

  // This tab may speak (it holds the browser's one voice and has one) or not.
  setActive(active) {
    this.active = active;
    if (active && this.latest) this.announce(this.latest);
  }

  // Takes over from another tab, which greeted already.
  skipGreeting() {
    this.greeted = true;
  }

  get speaking() {
    return this.running;
  }

  // Ends what is being said, at any moment of a batch (fanfare and gaps
  // included). What the stop skipped stays new and is held back.
  stop() {
    if (this.running) this.stopping = true;
    this.speaker.stop();
  }

  // Holds `keys` back: they are not read until readHeld().
  hold(keys) {
    for (const key of keys) this.held.add(key);
    this.onHeld([...this.held]);
  }

  // What is held back now, for restoreHeld().
  heldState() {
    return {held: new Set(this.held), edge: this.heldEdge};
  }

  // Holds back again only what was held at `state` (heldState()): the keys
  // held since go back to the reading queue and are read like any new ones.
  restoreHeld(state) {
    for (const key of [...this.held]) if (!state.held.has(key)) this.held.delete(key);
    this.heldEdge = state.edge;
    this.onHeld([...this.held]);
    if (this.latest) this.announce(this.latest);
  }

  // Reads the held keys (and the rest of their backlog) aloud, oldest first.
  readHeld() {
    this.held.clear();
    this.heldEdge = null;
    this.readingAll = true;
    this.onHeld([]);
    if (this.latest) this.announce(this.latest);
  }

  // The keys of `view` read next, oldest first: new, not heard here, not
  // held, not claimed by another browser.
  waiting(view) {
    return view.script.messages
        .filter((m) => m.key && !m.claimed && !this.heard.has(m.key) && !this.held.has(m.key) &&
            !this.holds(m.key))
        .sort((a, b) => compareKeys(a.key, b.key));
  }

  // How many of the new messages `view` shows are held back (the critical
  // ones aside: the alarm has them, and they are counted apart).
  heldIn(view) {
    return view.newKeys.filter((key) => this.held.has(key) && !this.holds(key)).length;
  }

  // Takes in a new view and reads what waits in it, unless a batch is being
  // read: then the batch goes on with it.
  announce(view) {
    this.latest = view;
    this.followHeld(view);
    if (!this.running) this.run();
    return this.done;
  }

  // The held keys the view no longer shows as new were heard elsewhere or
  // marked read; older new keys that come into view join the held backlog.
  followHeld(view) {
    const shown = new Set(view.newKeys);
    let changed = false;
    for (const key of this.held) {
      if (!shown.has(key)) {
        this.held.delete(key);
        changed = true;
      }
    }
    if (this.heldEdge !== null) {
      for (const key of view.newKeys) {
        if (!this.held.has(key) && !this.heard.has(key) && compareKeys(key, this.heldEdge) <= 0) {
          this.held.add(key);
          changed = true;
        }
      }
      if (this.held.size === 0 && view.beyond === 0) this.heldEdge = null;
    }
    if (changed) this.onHeld([...this.held]);
  }

  run() {
    this.running = true;
    this.stopping = false;
    this.timeSaid = null;
    this.done = (async () => {
      try {
        let fresh = true;  // the first batch of a backlog
        while (this.active && !this.speaker.quiet && !this.stopping && this.latest) {
          const view = this.latest;
          const outcome = await this.readNext(view, fresh);
          if (outcome === 'read') {
            fresh = false;
            continue;
          }
          // What the voice did not say is tried again after a while: a
          // claim's answer is no reason to try a failing voice at once.
          if (outcome === 'unsaid') this.retry();
          if (outcome === 'failed' || outcome === 'unsaid') break;
          // A view that came meanwhile (during the greeting, say) is read too:
          // with a page that waits for news, no other view may follow soon.
          if (this.latest === view) break;
        }
      } finally {
        this.running = false;
        this.stopping = false;
        this.onReading(null);
        if (this.owed) {
          this.owed = false;
          this.acknowledge([]);
        }
      }
    })();
    return this.done;
  }

  // Reads the next batch of `view`. Returns 'read' when it was read whole
  // and more may follow, 'idle' when nothing waits in `view`, 'unsaid' when
  // the voice failed a message, 'failed' when something else kept it from
  // being said (mute, a stop, a refusal, a claim that failed). What was not
  // said stays new.
  async readNext(view, fresh) {
    if (!this.greeted && view.script.greeting) {
      const result = await this.speaker.say(this.words().greeting(sayable(view.script.greeting)));
      if (result === 'refused') this.onRefused();
      if (result !== 'spoken' && result !== 'failed' && result !== 'silent' &&
          result !== 'stalled') {
        return 'failed';
      }
    }
    this.greeted = true;
    const waiting = this.waiting(view);
    if (waiting.length === 0) {
      if (this.held.size === 0) this.readingAll = false;
      return 'idle';
    }
    const total = waiting.length + view.beyond;
    // The count said includes the critical ones, said by the alarm.
    const counted = total + this.criticalWaiting();
    let batch;
    let intro = null;
    if (this.speaker.broken) {
      // A broken voice is tried with one message at a time, at each look.
      batch = waiting.slice(0, 1);
    } else if (!this.readingAll && total > kMostToReadAloud) {
      batch = waiting.slice(-kNewestOfMany);
      // Those held since an earlier try of this storm are new all the same.
      intro = this.words().tooMany(counted + this.heldIn(view), batch.length);
      // The backlog is what is older than the newest few: these stay in the
      // queue, so a reading cut short (mute, a failing voice) tries them again.
      this.heldEdge = keyBefore(batch[0].key);
      this.hold(waiting.slice(0, -kNewestOfMany).map((m) => m.key));
    } else {
      batch = waiting.slice(0, this.mostPerBatch);
      if (fresh && counted > kFewMessages) intro = this.words().count(counted);
    }
    batch = await this.claimBatch(batch);
    if (batch === null) return 'failed';
    if (batch.length === 0) return 'read';  // all claimed by another browser: look again
    const fanfare = fresh && !this.speaker.broken && this.options().fanfare;
    const result = await this.readBatch(batch, {intro, fanfare, gapFirst: !fresh});
    if (result === 'spoken' && !this.speaker.broken) return 'read';
    return kVoiceFailures.has(result) || this.speaker.broken ? 'unsaid' : 'failed';
  }

  // Claims `batch` and keeps what this browser may read; null when the claim
  // failed (the messages stay new, tried again with the next look).
  async claimBatch(batch) {
    if (!this.claim) return batch;
    let answer;
    const carried = this.owed;
    this.owed = false;  // the claim carries the keys heard so far
    try {
      answer = await this.claim(batch.map((m) => m.key));
    } catch (e) {
      this.owed = this.owed || carried;
      return null;
    }
    this.latest = answer;
    this.followHeld(answer);
    if (this.stopping) {
      this.holdBacklog(batch);
      return null;
    }
    const mine = new Set(answer.script.messages.filter((m) => m.key && !m.claimed)
        .map((m) => m.key));
    return batch.filter((m) => mine.has(m.key));
  }

  // Speaks `batch` (oldest first), a pause between two messages. Returns
  // 'spoken' when every message was heard, else how the step that ended it
  // went (a Speaker's result). Its heard keys are reported as soon as it ends.
  async readBatch(batch, {intro, fanfare, gapFirst}) {
    const heardNow = [];
    let unsent = [];
    let sentAt = this.clockNow();
    const renewal = this.renewClaims(batch, heardNow);
    try {
      const steps = [];
      if (intro !== null) steps.push(() => this.speaker.say(intro));
      if (fanfare) steps.push(() => this.speaker.perform(this.fanfare));
      for (const step of steps) {
        const result = await step();
        if (!this.carriesOn(result, batch)) return result;
      }
      for (const [i, message] of batch.entries()) {
        if (i > 0 || gapFirst) {
          const result = await this.speaker.pause(kPauseBetweenMessagesMs);
          if (!this.carriesOn(result, batch.slice(i))) return result;
        }
        const result = await this.speaker.say(this.wording(message),
            {onStart: () => this.onReading(message.key)});
        if (result === 'spoken') {
          this.heard.add(message.key);
          heardNow.push(message.key);
          unsent.push(message.key);
          this.note([message.key]);
          if (this.clockNow() - sentAt >= kMostAckDelayMs) {
            this.acknowledge(unsent);
            unsent = [];
            sentAt = this.clockNow();
          }
          this.onReading(null);
        } else {
          this.carriesOn(result, batch.slice(i));
          return result;  // not heard: stays new
        }
      }
      return 'spoken';
    } finally {
      this.timers.clearTimeout(renewal.timer);
      renewal.over = true;
      if (unsent.length > 0) this.report(unsent);
    }
  }

  // Reports heard keys: where batches are claimed, they ride with the next
  // batch's claim, or go on their own when no batch follows.
  report(keys) {
    if (!this.claim) {
      this.acknowledge(keys);
      return;
    }
    this.note(keys);
    this.owed = true;
  }

  // Whether a batch goes on after a step that ended with `result`; a stop
  // holds back `rest` with the backlog, a refusal asks for a click.
  carriesOn(result, rest) {
    if (this.stopping) {
      this.holdBacklog(rest);
      return false;
    }
    if (result === 'refused') this.onRefused();
    return result === 'spoken';
  }

  // Holds back what a stop skipped: the rest of the batch and all that
  // waits with it.
  holdBacklog(rest) {
    const waiting = this.latest ? this.waiting(this.latest) : [];
    const keys = [...rest.map((m) => m.key), ...waiting.map((m) => m.key)]
        .filter((k) => !this.heard.has(k));
    if (keys.length === 0) return;
    keys.sort(compareKeys);
    const edge = keys[keys.length - 1];
    if (this.heldEdge === null || compareKeys(edge, this.heldEdge) > 0) this.heldEdge = edge;
    this.readingAll = false;
    this.hold(keys);
  }

  // Renews the claim of the batch's unheard keys while it is read.
  renewClaims(batch, heardNow) {
    const renewal = {timer: null, over: false};
    if (!this.claim) return renewal;
    const renew = () => {
      renewal.timer = this.timers.setTimeout(() => {
        if (renewal.over) return;
        const keys = batch.map((m) => m.key).filter((k) => !heardNow.includes(k));
        if (keys.length > 0) this.claim(keys).catch(() => {});
        renew();
      }, claimRenewMs(this.latest && this.latest.limits));
    };
    renew();
    return renewal;
  }

  // A message's words, after its time ("at 2:37. "): the time is said once
  // for the messages of one minute read one after the other, and again when
  // it changes.
  wording(message) {
    const words = this.words();
    const date = dateOfKey(message.key);
    const time = date ? words.spokenTime(date, this.now()) : null;
    const when = time !== null && time !== this.timeSaid ? time + '. ' : '';
    this.timeSaid = time;
    return shorten(when + sayable(messageTextOf(message.speech)), undefined, words.shortened).text;
  }
}
