// Small fakes for the browser modules: a clock whose timers run only when
// the test moves time on, and a speech synthesizer that follows a script.
import {assembleView} from '../../web/page-view.js';

// Lets every pending promise callback run.
export async function settle(rounds = 20) {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setImmediate(resolve));
}

export class FakeClock {
  // settleRounds: how many turns of the event loop run after each timer.
  constructor(start = Date.UTC(2026, 2, 3, 12, 0, 0), {settleRounds = 20} = {}) {
    this.time = start;
    this.settleRounds = settleRounds;
    this.timers = new Map();
    this.nextId = 1;
  }

  now() {
    return this.time;
  }

  setTimeout(fn, ms = 0) {
    const id = this.nextId++;
    this.timers.set(id, {fn, at: this.time + Math.max(0, ms)});
    return id;
  }

  clearTimeout(id) {
    this.timers.delete(id);
  }

  // Moves time on by `ms`, running each timer at its time, in order.
  async advance(ms) {
    const end = this.time + ms;
    await settle(this.settleRounds);
    for (;;) {
      let next = null;
      for (const [id, t] of this.timers) {
        if (t.at <= end && (!next || t.at < next[1].at)) next = [id, t];
      }
      if (!next) break;
      this.timers.delete(next[0]);
      this.time = next[1].at;
      next[1].fn();
      await settle(this.settleRounds);
    }
    this.time = end;
    await settle(this.settleRounds);
  }

  // A machine that slept `ms` (a closed laptop): no timer runs meanwhile;
  // on waking, each timer that came due runs once, late, in order.
  async sleep(ms) {
    this.time += ms;
    for (const t of this.timers.values()) t.at = Math.max(t.at, this.time);
    await this.advance(0);
  }
}

// A synthesizer whose voice behaves as `behaviour(text, attempt)` says:
//   {startMs, endMs}  starts after startMs, ends endMs later
//   {startMs: null}   never starts
//   {startMs, endMs: null}  starts, never ends
//   {error}           fails with that error
//   {startMs, endMs, lostEnd: true}  speaks for endMs, then falls quiet without `end`
// A playing voice sends a boundary event every `boundaryMs` when given.
// It records every text handed to speak() and counts cancel() calls.
export class FakeSynth {
  constructor(clock, behaviour = () => ({startMs: 5, endMs: 100})) {
    this.clock = clock;
    this.behaviour = behaviour;
    this.spoken = [];  // texts handed to speak()
    this.heard = [];  // texts that started and were not cancelled before their end
    this.cancels = 0;
    this.playing = null;
    this.attempts = new Map();
  }

  // What speechSynthesis.speaking tells: a voice is playing.
  get speaking() {
    return this.playing !== null;
  }

  getVoices() {
    return [{name: 'Fake', lang: 'en-US', default: true}];
  }

  speak(u) {
    this.spoken.push(u.text);
    const attempt = (this.attempts.get(u.text) || 0) + 1;
    this.attempts.set(u.text, attempt);
    const b = this.behaviour(u.text, attempt);
    const entry = {u, timers: []};
    this.queue = entry;
    if (b.error) {
      entry.timers.push(this.clock.setTimeout(() => u.onerror && u.onerror({error: b.error}), 1));
      return;
    }
    if (b.startMs === null) return;
    entry.timers.push(this.clock.setTimeout(() => {
      this.playing = entry;
      if (u.onstart) u.onstart();
      if (b.boundaryMs) {
        const tick = () => entry.timers.push(this.clock.setTimeout(() => {
          if (this.playing !== entry) return;
          if (u.onboundary) u.onboundary({name: 'word'});
          tick();
        }, b.boundaryMs));
        tick();
      }
      if (b.endMs === null) return;
      entry.timers.push(this.clock.setTimeout(() => {
        this.playing = null;
        if (b.lostEnd) return;
        this.heard.push(u.text);
        if (u.onend) u.onend();
      }, b.endMs));
    }, b.startMs));
  }

  cancel() {
    this.cancels++;
    for (const entry of [this.queue, this.playing]) {
      if (!entry) continue;
      for (const id of entry.timers) this.clock.clearTimeout(id);
    }
    const playing = this.playing;
    this.playing = null;
    this.queue = null;
    if (playing && playing.u.onerror) playing.u.onerror({error: 'interrupted'});
  }
}

export const makeUtterance = (text) => ({text});

// A view as the start page reads it from the program's answer: `messages`
// [{key, text, claimed}] newest first, `heard` grey rows, `unheard` the
// count of all unheard messages (defaults to the messages shown), `limits`
// the text of a C.Limits line (none when not given).
export function pageView({messages = [], heard = 0, unheard = messages.length,
  refreshSeconds = 10, limits = null} = {}) {
  const lines = ['\tC.Speak "Hello x in domain y!"', '\tC.Play "Announce"'];
  if (limits !== null) lines.unshift(`\tC.Limits "${limits}"`);
  if (messages.length > 0) lines.push(`\tC.Unheard "${unheard}"`);
  const rows = [];
  for (const m of messages) {
    lines.push(`\tC.Key "${m.key}"`);
    if (m.claimed) lines.push(`\tC.Claimed "${m.key}"`);
    lines.push(`\tC.Speak "Time. ${m.text}"`, '\tC.Speak "\\pau=1000\\"');
    rows.push({time: 't', text: m.text, isNew: true});
  }
  for (let i = 0; i < heard; i++) rows.push({time: 't', text: `old ${i}`, isNew: false});
  return assembleView({rows, speechLines: lines.join('\n') + '\n', refreshSeconds,
    calm: messages.length === 0});
}
