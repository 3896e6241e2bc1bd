// A fake site for the start page's logic: the notification page of one user
// as the program keeps it (bounded views, the count of all unheard messages,
// claims that run out, acknowledgements, outages and busy answers), and
// browsers of that user, each the real session (poller, announcer, speaker)
// with a fake voice, all on a fake clock.
import {Session} from '../../web/session.js';
import {compareKeys} from '../../web/message-key.js';
import {assembleView} from '../../web/page-view.js';
import {FakeSynth} from './fakes.mjs';

const kMostNewRows = 100;
const kClaimMs = 90000;
const kRoundTripMs = 40;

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

// The notification page of one user, as the program keeps it.
export class FakeServer {
  constructor(clock) {
    this.clock = clock;
    this.messages = new Map();  // key -> {text, addedAt}
    this.seen = new Set();
    this.claims = new Map();  // key -> {claimer, until}
    this.down = false;
    this.busy = 0;  // the next this-many requests get a 503
    this.requests = 0;
    this.ackRequests = 0;  // requests that carry acknowledgements
    this.ackOnlyRequests = 0;  // of them, those that claim nothing
    this.onAck = () => {};
    this.lastMs = 0;
  }

  add(text) {
    // Keys: seconds and milliseconds, unique even for adds in the same ms.
    let ms = Math.max(this.clock.now(), this.lastMs + 1);
    this.lastMs = ms;
    const key = String(Math.floor(ms / 1000)) + String(ms % 1000).padStart(3, '0');
    this.messages.set(key, {text, addedAt: this.clock.now()});
    return key;
  }

  unheard() {
    return [...this.messages.keys()].filter((k) => !this.seen.has(k))
        .sort((a, b) => compareKeys(b, a));
  }

  // One request of a browser: {ack, claim, claimer}; the view after kRoundTripMs.
  request({ack, claim}, claimer) {
    return new Promise((resolve, reject) => this.clock.setTimeout(() => {
      try {
        resolve(this.answer({ack, claim}, claimer));
      } catch (e) {
        reject(e);
      }
    }, kRoundTripMs));
  }

  answer({ack, claim}, claimer) {
    this.requests++;
    if (this.down) throw new TypeError('Failed to fetch');
    if (this.busy > 0) {
      this.busy--;
      throw httpError(503, {retryAfterMs: 3000});
    }
    const now = this.clock.now();
    if (ack) {
      this.ackRequests++;
      if (!claim) this.ackOnlyRequests++;
      if (ack.some((k) => !this.messages.has(k))) throw httpError(409);
      this.onAck(ack);
      for (const k of ack) this.seen.add(k);
    }
    for (const [k, c] of this.claims) if (c.until <= now) this.claims.delete(k);
    for (const k of claim || []) {
      const c = this.claims.get(k);
      if (this.messages.has(k) && (!c || c.claimer === claimer)) {
        this.claims.set(k, {claimer, until: now + kClaimMs});
      }
    }
    return this.view(claimer);
  }

  view(claimer) {
    const unheard = this.unheard();
    const shown = unheard.slice(0, kMostNewRows);
    const lines = ['\tC.Speak "Hello demo in domain CORP!"', '\tC.Play "Announce"'];
    if (unheard.length > 0) lines.push(`\tC.Unheard "${unheard.length}"`);
    for (const k of shown) {
      lines.push(`\tC.Key "${k}"`);
      const c = this.claims.get(k);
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

// One browser of the user: its page (a Session) can be closed and opened again.
export class Browser {
  constructor(name, clock, server, log) {
    Object.assign(this, {name, clock, server, log});
    this.voice = 'normal';  // normal | slow | broken
    this.session = null;
    this.view = null;
    this.held = [];
  }

  open() {
    const {clock, server, log} = this;
    this.synth = new FakeSynth(clock, (text) => this.behaviour(text));
    const session = new Session({
      load: (request) => server.request(request, this.name),
      synth: this.synth,
      makeUtterance: (text) => ({text}),
      timers: clock,
      fanfare: () => new Promise((resolve) => clock.setTimeout(resolve, 2000)),
      options: () => ({fanfare: true}),
      now: () => new Date(clock.now()),
      on: {
        view: (view) => (this.view = view),
        held: (keys) => (this.held = keys),
      },
    });
    // What the voice did, per event: its first word and its end.
    const speak = this.synth.speak.bind(this.synth);
    this.synth.speak = (u) => {
      const event = /event (\d+)$/.exec(u.text);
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
    this.session = session;
    session.start();
    session.announcer.setActive(true);
  }

  // The tab goes: what it is saying stops, the keys it heard go out with the page.
  close() {
    const session = this.session;
    session.poller.stop();
    session.speaker.stop();
    const keys = session.unsent;
    if (keys.length > 0) this.server.request({ack: keys}, this.name).catch(() => {});
    this.session = null;
    this.view = null;
    this.held = [];
  }

  behaviour(text) {
    if (this.voice === 'broken') return {error: 'synthesis-failed'};
    const perChar = this.voice === 'slow' ? 180 : 65;
    return {startMs: 80, endMs: 300 + perChar * text.length,
      boundaryMs: this.voice === 'slow' ? 350 : undefined};
  }
}
