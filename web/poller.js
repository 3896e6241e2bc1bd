// The poller: fetches the notification page at the interval the page asks
// for, reports acknowledged keys with the next request, and when the server
// cannot be reached retries with a growing delay, never longer than the
// page's interval for a calm view (browserwait1). A busy server (503) is
// asked again after the time it names (Retry-After); one 503 alone is not
// reported as a lost connection. Claims of keys a browser is about to read
// go out with the next request too. Keys a person acknowledged for the team
// (teamack) go out at once, in a request of their own.

import {kDefaultLimits} from './limits.js';
import {compareKeys} from './message-key.js';

// Keys one request carries, until a view says (C.Limits).
export const kMaxKeysPerAck = kDefaultLimits.keysPerRequest;
export const kFirstRetryMs = 1000;
// Until a calm view has told the real interval.
export const kDefaultCalmMs = 10000;
// A look this long after a claim would have run out, to read what it held.
export const kClaimMarginMs = 2000;
// A server's Retry-After is followed up to this long.
export const kMostRetryAfterMs = 300000;
// Waiting is left off this long after a waiting request failed while a look worked.
export const kWaitPauseMs = 300000;
// A wait answered sooner than this with "unchanged" is not sent again at once.
export const kShortestWaitMs = 1000;

// Whether view stamp `a` ({everyone, user}) is older than `b`: both counters
// only grow, and a later view has neither smaller.
export function olderStamp(a, b) {
  return Boolean(a && b) && (a.everyone < b.everyone || a.user < b.user);
}

// The delay before retry number `failures` (1, 2, ...): doubling from
// kFirstRetryMs, capped at `capMs`.
export function retryDelay(failures, capMs) {
  return Math.min(capMs, kFirstRetryMs * 2 ** Math.min(20, failures - 1));
}

export class Poller {
  // load({ack, teamack, claim}) fetches the view (with `ack`, an array of
  // keys, it reports them first; `teamack` reports keys a person
  // acknowledged, for the team; with `claim` it claims those keys for this
  // browser)
  // and resolves to {refreshSeconds, calm, newKeys} and whatever else the
  // caller needs; it rejects with {status, retryAfterMs} for an HTTP error
  // and anything else for a lost connection or an answer that is not the page.
  // onView(view), onLost(since), onBack(since) and onRefused(keys, error)
  // tell the caller; timers: {setTimeout, clearTimeout, now}.
  // mayWait() says whether this page may keep a request waiting (the tab
  // that speaks); load({wait}) resolves then to a view or to {unchanged: true}.
  // onWaiting(since) tells when a waiting request went out (null: none is out).
  constructor({load, timers = globalThis, onView = () => {}, onLost = () => {},
    onBack = () => {}, onRefused = () => {}, mayWait = () => false, onWaiting = () => {}}) {
    this.load = load;
    this.timers = {
      setTimeout: timers.setTimeout.bind(timers),
      clearTimeout: timers.clearTimeout.bind(timers),
      now: timers.now ? timers.now.bind(timers) : () => Date.now(),
    };
    this.onView = onView;
    this.onLost = onLost;
    this.onBack = onBack;
    this.onRefused = onRefused;
    this.mayWait = mayWait;
    this.onWaiting = onWaiting;
    this.stamp = null;  // of the newest view shown
    this.waiting = false;  // a waiting request is out
    this.waitFailedAt = null;
    this.waitOffUntil = 0;
    this.pending = new Set();  // keys heard but not yet reported
    this.teamPending = new Set();  // keys a person acknowledged, not yet reported
    this.claims = new Set();  // keys to claim with the next request
    this.upTo = null;  // every waiting message up to this key is to be marked read
    this.claimWaiters = [];
    this.urgent = false;  // acknowledged keys wait to be sent
    this.calmMs = kDefaultCalmMs;
    this.calmKnown = false;
    this.keysPerRequest = kMaxKeysPerAck;
    this.failures = 0;
    this.lostSince = null;
    this.timer = null;
    this.claimTimer = null;
    this.againTimer = null;
    this.busy = false;
    this.again = false;
    this.stopped = true;
  }

  start() {
    this.stopped = false;
    this.pollNow();
  }

  stop() {
    this.stopped = true;
    this.timers.clearTimeout(this.timer);
    this.timers.clearTimeout(this.claimTimer);
    this.timers.clearTimeout(this.againTimer);
    this.againTimer = null;
  }

  // One more look after the calm interval, for work that failed meanwhile (a
  // voice that left a message unsaid). A page that waits for news would
  // otherwise look only when the store changes; one that looks at the
  // interval looks then anyway.
  lookAgainLater() {
    if (this.stopped || !this.canWait() || this.againTimer !== null) return;
    this.againTimer = this.timers.setTimeout(() => {
      this.againTimer = null;
      this.pollNow();
    }, this.calmMs);
  }

  // Reports `keys` as heard, with the next request, which goes out at once.
  acknowledge(keys) {
    this.note(keys);
    this.urgent = true;
    this.pollNow();
  }

  // Marks every waiting message up to `key` read (but the critical ones),
  // with the next request, which goes out at once.
  acknowledgeUpTo(key) {
    if (this.upTo === null || compareKeys(key, this.upTo) > 0) this.upTo = key;
    this.urgent = true;
    this.pollNow();
  }

  // Reports `keys` as acknowledged by a person, for the team, at once.
  teamAcknowledge(keys) {
    for (const key of keys) this.teamPending.add(key);
    this.urgent = true;
    this.pollNow();
  }

  // Reports `keys` as heard with the next request, whenever it goes out
  // (a look, a claim, or the next acknowledge()).
  note(keys) {
    for (const key of keys) this.pending.add(key);
  }

  // Claims `keys` for this browser with a request that goes out at once;
  // resolves to the view that answers it (rejects when it failed).
  claim(keys) {
    for (const key of keys) this.claims.add(key);
    const answer = new Promise((resolve, reject) => this.claimWaiters.push({resolve, reject}));
    this.pollNow();
    return answer;
  }

  // Whether the next calm look is a waiting request.
  canWait() {
    return this.mayWait() && this.stamp !== null && this.timers.now() >= this.waitOffUntil &&
        this.lostSince === null;
  }

  // Sends the waiting request, unless one is out.
  startWait() {
    if (this.waiting || this.stopped) return;
    this.clearCalmLook();
    this.waiting = true;
    const sent = this.timers.now();
    this.onWaiting(sent);
    const ended = () => {
      this.waiting = false;
      this.onWaiting(null);
    };
    this.load({wait: this.stamp.text}).then((answer) => {
      ended();
      if (this.stopped) return;
      if (answer.unchanged) {
        // Quick "unchanged" answers would make a busy loop: look at the interval.
        if (this.busy) return;
        if (this.timers.now() - sent < kShortestWaitMs) this.schedule(this.calmMs, {calm: true});
        else this.lookLater(this.calmMs);
        return;
      }
      if (!olderStamp(answer.stamp, this.stamp)) this.succeeded(answer);
      // No room at the server: a look at the interval, then waiting again.
      if (answer.waitFull) this.waitOffUntil = this.timers.now() + answer.refreshSeconds * 1000;
      if (!this.busy) this.lookLater(answer.refreshSeconds * 1000);
    }, (error) => {
      ended();
      if (this.stopped || this.busy) return;
      if (error && error.status === 503) {
        this.schedule(this.failed(error));
        return;
      }
      // A look tells whether the server or only the waiting is in trouble.
      this.waitFailedAt = this.timers.now();
      this.schedule(0);
    });
  }

  // The next calm look after `ms`: a waiting request where the page may wait.
  lookLater(ms) {
    if (!this.canWait()) this.schedule(ms, {calm: true});
    else if (!this.waiting) this.startWait();
    else this.clearCalmLook();
  }

  // A calm look is not needed while a request waits; a look due for work
  // (a claim, keys to report) always goes out.
  clearCalmLook() {
    if (!this.timerCalm) return;
    this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  pollNow() {
    if (this.stopped) return;
    if (this.busy) {
      this.again = true;
      return;
    }
    this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.cycle();
  }

  // The next look after `ms`; `calm` when it only looks (no work waits for it).
  schedule(ms, {calm = false} = {}) {
    if (calm && this.timer !== null && !this.timerCalm) return;  // a look for work is due
    this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.timerCalm = calm;
    if (this.stopped) return;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      this.pollNow();
    }, ms);
  }

  async cycle() {
    const kMaxKeysPerAck = this.keysPerRequest;  // as the last view said
    this.busy = true;
    this.again = false;
    this.urgent = false;
    const team = this.teamPending.size > 0;
    // A person's acknowledgement goes first, alone; the rest follows at once.
    const keys = team ? [] : [...this.pending].slice(0, kMaxKeysPerAck);
    const teamKeys = [...this.teamPending].slice(0, kMaxKeysPerAck);
    const claim = team ? [] : [...this.claims].slice(0, kMaxKeysPerAck);
    const upTo = team ? null : this.upTo;
    if (!team) this.claims.clear();
    const waiters = team ? [] : this.claimWaiters.splice(0);
    let nextMs;
    try {
      const view = team ? await this.requestTeam(teamKeys) :
          await this.request(keys, claim, upTo);
      for (const w of waiters) w.resolve(view);
      // Keys that did not fit, or were acknowledged meanwhile, go at once.
      const more = (this.pending.size > 0 &&
          (team || this.urgent || keys.length === kMaxKeysPerAck)) ||
          this.teamPending.size > 0 || (team && this.claimWaiters.length > 0) ||
          this.upTo !== null;
      nextMs = more ? 0 : view.refreshSeconds * 1000;
      if (this.waitFailedAt !== null) {
        // The look worked where the waiting request did not.
        this.waitOffUntil = this.timers.now() + kWaitPauseMs;
        this.waitFailedAt = null;
      }
    } catch (error) {
      for (const w of waiters) w.reject(error);
      this.waitFailedAt = null;
      this.busy = false;
      const retryMs = this.failed(error);
      this.schedule(this.again ? 0 : retryMs);
      return;
    }
    this.busy = false;
    if (this.again || nextMs === 0) this.schedule(0);
    else this.lookLater(nextMs);
  }

  // One request (and, after a 409, one more); resolves to the view shown.
  // `upTo`: mark every waiting message up to that key read too.
  async request(keys, claim, upTo = null) {
    const claiming = claim.length > 0 ? {claim} : {};
    if (keys.length === 0 && upTo === null) return this.succeeded(await this.load(claiming));
    const marking = {...(keys.length > 0 ? {ack: keys} : {}),
      ...(upTo !== null ? {ackupto: upTo} : {})};
    try {
      const view = await this.load({...marking, ...claiming});
      for (const key of keys) this.pending.delete(key);
      if (this.upTo === upTo) this.upTo = null;
      return this.succeeded(view);
    } catch (error) {
      if (error.status === 400) {
        // Keys the program cannot take; sending them again would not help.
        for (const key of keys) this.pending.delete(key);
        if (this.upTo === upTo) this.upTo = null;
        this.onRefused(upTo !== null ? [...keys, upTo] : keys, error);
        return this.succeeded(await this.load(claiming));
      }
      if (error.status !== 409) throw error;
    }
    // A key is no message any more (deleted meanwhile): look again, and
    // report again only the keys that are still shown as new.
    const view = await this.load(claiming);
    const stillNew = new Set(view.newKeys);
    for (const key of keys) if (!stillNew.has(key)) this.pending.delete(key);
    if (keys.some((key) => this.pending.has(key))) this.urgent = true;
    return this.succeeded(view);
  }

  // One request with a person's acknowledgement; resolves to the view shown.
  async requestTeam(keys) {
    try {
      const view = await this.load({teamack: keys});
      for (const key of keys) this.teamPending.delete(key);
      return this.succeeded(view);
    } catch (error) {
      if (error.status === 400) {
        for (const key of keys) this.teamPending.delete(key);
        this.onRefused(keys, error);
        return this.succeeded(await this.load({}));
      }
      if (error.status !== 409) throw error;
    }
    // A key is no message any more: report again those still shown new.
    const view = await this.load({});
    const stillNew = new Set(view.newKeys);
    for (const key of keys) if (!stillNew.has(key)) this.teamPending.delete(key);
    return this.succeeded(view);
  }

  succeeded(view) {
    if (view.stamp && !olderStamp(view.stamp, this.stamp)) this.stamp = view.stamp;
    // Until a calm view tells browserwait1, a shorter interval seen is a bound.
    if (view.calm) {
      this.calmMs = view.refreshSeconds * 1000;
      this.calmKnown = true;
    } else if (!this.calmKnown) {
      this.calmMs = Math.min(this.calmMs, view.refreshSeconds * 1000);
    }
    if (view.limits) this.keysPerRequest = view.limits.keysPerRequest;
    this.followClaims(view);
    this.failures = 0;
    if (this.lostSince !== null) {
      const since = this.lostSince;
      this.lostSince = null;
      this.onBack(since);
    }
    this.onView(view);
    return view;
  }

  // A message another browser claimed is left to it. Should that browser be
  // gone, its claim runs out without a change a waiting request would hear:
  // so a look follows once the claim seen in `view` has run out.
  followClaims(view) {
    this.timers.clearTimeout(this.claimTimer);
    this.claimTimer = null;
    if (!view.claimedKeys || view.claimedKeys.size === 0 || this.stopped) return;
    const holdsMs = (view.limits || kDefaultLimits).claimSeconds * 1000;
    this.claimTimer = this.timers.setTimeout(() => {
      this.claimTimer = null;
      this.pollNow();
    }, holdsMs + kClaimMarginMs);
  }

  // Returns the delay before the next try.
  failed(error) {
    this.failures++;
    const busy = error && error.status === 503;
    const wait = busy && error.retryAfterMs > 0 ? Math.min(kMostRetryAfterMs, error.retryAfterMs) :
        retryDelay(this.failures, this.calmMs);
    // A busy server once is no lost connection.
    if (busy && this.failures === 1) return wait;
    if (this.lostSince === null) {
      this.lostSince = this.timers.now();
      this.onLost(this.lostSince, error);
    }
    return wait;
  }
}
