// The start page's requests to the notification page: a look that marks
// nothing (GET), one that also reports keys heard, acknowledged or claimed,
// or marks every waiting message read up to a key (POST), a page of older
// notifications or of a search (GET), and the beacon of keys not yet
// reported as the page goes.
import {parseHistory} from './history.js';
import {joinKeys} from './message-key.js';
import {parseView} from './page-view.js';

// A request still running is no failure: the program answers a look within
// its view deadline (25 s), so a look is given up only well past it; a
// request that waits for news is answered after up to 25 s more, and is
// given up only past the web server's own time-out (Apache as deployed here
// and nginx: 60 s). A look that never comes back is ended and tried again
// rather than left to keep the page from reading.
export const kLookTimeoutMs = 35000;
export const kAnswerTimeoutMs = 65000;

export class ViewRequests {
  // program: the notification page's URL; claimer: this browser's id;
  // web: where fetch, AbortController, DOMParser and navigator live;
  // timers: {setTimeout, clearTimeout} for the time-out (the page's ticker,
  // which a hidden tab does not slow down).
  constructor(program, claimer, web = globalThis, timers = globalThis) {
    Object.assign(this, {program, claimer, web, timers});
  }

  // The view, after reporting `ack` (heard), `teamack` (acknowledged by a
  // person) and `claim` (about to be read) keys. Throws for an answer that
  // is no view: with its status and how long the server asks to wait. With
  // `wait` (the stamp of the view shown) the server answers once the store
  // changed since, with the view, or {unchanged: true} when nothing did for
  // a while; a view the server gave without waiting (no room) has waitFull.
  // With `ackupto` (a key) every waiting message up to it but the critical
  // ones is marked read.
  load(reports = {}) {
    const timeoutMs = reports.wait ? kAnswerTimeoutMs : kLookTimeoutMs;
    return this.withTimeout((signal) => this.send(reports, signal), timeoutMs);
  }

  // A page of the notifications older than the key `older`, whose text
  // holds `find` (any when empty): {rows, older} (history.js). It marks nothing.
  loadHistory({older, find = ''}) {
    return this.withTimeout((signal) => this.sendHistory({older, find}, signal), kLookTimeoutMs);
  }

  // Runs `request(signal)`, given up only past `timeoutMs`.
  async withTimeout(request, timeoutMs) {
    const {AbortController} = this.web;
    if (!AbortController) return request(undefined);
    const controller = new AbortController();
    const timer = this.timers.setTimeout(() => controller.abort(
        new Error(`no answer within ${timeoutMs / 1000} s`)), timeoutMs);
    try {
      return await request(controller.signal);
    } finally {
      this.timers.clearTimeout(timer);
    }
  }

  async send({ack, claim, teamack, wait, ackupto}, signal) {
    const init = {credentials: 'same-origin', cache: 'no-store', signal};
    let url = this.program + '?mark=no&claimer=' + this.claimer;
    if (wait) url += '&wait=' + encodeURIComponent(wait);
    if (ack || claim || teamack || ackupto) {
      url = this.program;
      init.method = 'POST';
      const fields = {mark: 'no', claimer: this.claimer};
      if (ack) fields.ack = joinKeys(ack);
      if (teamack) fields.teamack = joinKeys(teamack);
      if (claim) fields.claim = joinKeys(claim);
      if (ackupto) fields.ackupto = ackupto;
      init.body = new URLSearchParams(fields);
    }
    const response = await this.web.fetch(url, init);
    const text = await response.text();
    if (wait && response.status === 204) return {unchanged: true};
    throwUnlessOk(response, text);
    const view = parseView(text, this.web.DOMParser);
    if (!view) throw new Error('the answer is not the notification page');
    if (wait && response.headers.get('Heraldix-Wait') === 'full') view.waitFull = true;
    return view;
  }

  async sendHistory({older, find}, signal) {
    const init = {credentials: 'same-origin', cache: 'no-store', signal};
    const query = new URLSearchParams({mark: 'no', older});
    if (find) query.set('find', find);
    const response = await this.web.fetch(`${this.program}?${query}`, init);
    const text = await response.text();
    throwUnlessOk(response, text);
    const page = parseHistory(text, this.web.DOMParser);
    if (!page) throw new Error('the answer is no page of older notifications');
    return page;
  }

  // The page goes: keys heard (`ack`) and acknowledged (`teamack`) but not
  // yet reported go out in beacons, which outlive it.
  sendAtExit({ack, teamack}) {
    const navigator = this.web.navigator;
    if (!navigator || !navigator.sendBeacon) return;
    for (const [field, keys] of [['ack', ack], ['teamack', teamack]]) {
      if (keys.length === 0) continue;
      navigator.sendBeacon(this.program, new URLSearchParams({mark: 'no', claimer: this.claimer,
        [field]: joinKeys(keys)}));
    }
  }
}

// An answer that is no view throws, with its status and how long the
// server asks to wait.
function throwUnlessOk(response, text) {
  if (response.ok) return;
  const retryAfter = Number(response.headers.get('Retry-After'));
  throw Object.assign(new Error(`${response.status}: ${text.trim().slice(0, 200)}`),
      {status: response.status, retryAfterMs: retryAfter > 0 ? retryAfter * 1000 : 0});
}
