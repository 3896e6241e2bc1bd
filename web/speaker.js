// The speaker: one queue of things to say, spoken one after the other
// through a speech synthesizer (the browser's speechSynthesis, or a fake in
// tests). Long texts go out in chunks, a voice that does not start is
// retried, a voice that stalls cannot hold the queue, and nothing reaches
// the synthesizer while the speaker is muted or snoozed. A text counts as
// spoken only when the voice says it finished it (its `end`).

// Chromium cuts long utterances off; texts are split near this length.
export const kChunkChars = 200;
// At most this much of one message is spoken.
export const kMaxSpokenChars = 600;
export const kShortenedNote = 'Message shortened.';
// A started voice is looked at this often; one that is neither speaking
// (speechSynthesis.speaking) nor reporting progress (boundary events) at
// kStallChecks looks in a row has stalled.
export const kStallCheckMs = 2000;
export const kStallChecks = 2;
// A voice that says it speaks but never ends is given up after this long
// (far beyond any real reading of one chunk; the text then counts as unheard).
export const kMostUtteranceMs = (chars, rate) => 60000 + (500 * chars) / Math.max(0.1, rate);
// After this many texts in a row that the voice did not speak, it is broken.
export const kBrokenAfter = 3;

// Splits `text` into pieces of at most `max` characters, at the end of a
// sentence when one is near enough, else at a blank, else anywhere.
export function chunkText(text, max = kChunkChars) {
  const chunks = [];
  let rest = text.trim();
  while (rest.length > max) {
    const head = rest.slice(0, max + 1);
    let cut = Math.max(head.lastIndexOf('. '), head.lastIndexOf('! '), head.lastIndexOf('? '),
        head.lastIndexOf('; '));
    if (cut >= max / 2) {
      cut += 1;  // keep the full stop with its sentence
    } else {
      cut = head.lastIndexOf(' ');
      if (cut < max / 4) cut = max;
    }
    chunks.push(rest.slice(0, cut).trim());
    rest = rest.slice(cut).trim();
  }
  if (rest !== '') chunks.push(rest);
  return chunks;
}

// Cuts `text` to at most `max` characters at a blank and says so with
// `note`. Returns {text, shortened}.
export function shorten(text, max = kMaxSpokenChars, note = kShortenedNote) {
  if (text.length <= max) return {text, shortened: false};
  let cut = text.lastIndexOf(' ', max);
  if (cut < max / 2) cut = max;
  return {text: `${text.slice(0, cut).trim()} ... ${note}`, shortened: true};
}

// How a job ended:
//   spoken   every chunk was spoken
//   quiet    not spoken: the speaker was (or became) muted or snoozed
//   stopped  not (fully) spoken: stop() was called
//   silent   the voice did not start, retries included
//   refused  the browser wants a click on the page first
//   failed   the synthesizer reported an error, retries included
//   stalled  the voice started and then stalled (no `end`): not counted as spoken
export class Speaker {
  // synth: {speak(u), cancel(), getVoices()}; makeUtterance(text) returns an
  // object with onstart/onend/onerror and voice/rate/volume/lang fields.
  // timers: {setTimeout, clearTimeout, now}. onProblem({kind, attempt, error})
  // reports a slow or failing voice; onSpeaking(bool) follows the voice;
  // onBroken(bool) tells when kBrokenAfter texts in a row were not spoken,
  // and when a text is spoken again.
  constructor({synth, makeUtterance, timers = globalThis, startTimeoutMs = 5000, attempts = 3,
    onProblem = () => {}, onSpeaking = () => {}, onBroken = () => {}}) {
    this.synth = synth;
    this.makeUtterance = makeUtterance;
    this.timers = {
      setTimeout: timers.setTimeout.bind(timers),
      clearTimeout: timers.clearTimeout.bind(timers),
      now: timers.now ? timers.now.bind(timers) : () => Date.now(),
    };
    this.startTimeoutMs = startTimeoutMs;
    this.attempts = attempts;
    this.onProblem = onProblem;
    this.onSpeaking = onSpeaking;
    this.onBroken = onBroken;
    this.failuresInRow = 0;
    this.broken = false;
    this.voiceSettings = {voice: null, rate: 1, volume: 1, lang: ''};
    this.muted = false;
    this.snoozedUntil = 0;
    this.jobs = [];
    this.running = false;
    // The utterance being spoken, kept so it is not collected mid-speech,
    // and how to end its wait at once.
    this.current = null;
  }

  configure(settings) {
    Object.assign(this.voiceSettings, settings);
  }

  get quiet() {
    return this.muted || this.timers.now() < this.snoozedUntil;
  }

  setMuted(muted) {
    this.muted = muted;
    if (this.quiet) this.hush('quiet');
  }

  // Quiet until the time `until` (ms since 1970); 0 ends a snooze.
  snooze(until) {
    this.snoozedUntil = until;
    if (this.quiet) this.hush('quiet');
  }

  // Ends what is being said and drops everything queued.
  stop() {
    this.hush('stopped');
  }

  get busy() {
    return this.running || this.jobs.length > 0;
  }

  // Queues `text`; resolves to how it ended. onStart runs when its voice
  // starts. An urgent text is said even while muted or snoozed. A prelude
  // (an async action: a sound of its own) is played right before the text,
  // in the same turn, so nothing queued meanwhile comes between them; a text
  // that is no longer wanted() when its turn comes (or its prelude is over)
  // is not said ('stopped').
  say(text, {onStart = () => {}, urgent = false, prelude = null, wanted = () => true} = {}) {
    return this.enqueue({kind: 'say', text, onStart, urgent, prelude, wanted});
  }

  // Queues a silence of `ms`.
  pause(ms) {
    return this.enqueue({kind: 'pause', ms});
  }

  // Queues an action (a fanfare): an async function, skipped while quiet
  // unless urgent.
  perform(action, {urgent = false} = {}) {
    return this.enqueue({kind: 'perform', action, urgent});
  }

  enqueue(job) {
    const done = new Promise((resolve) => (job.resolve = resolve));
    this.jobs.push(job);
    if (!this.running) this.run();
    return done;
  }

  async run() {
    this.running = true;
    while (this.jobs.length > 0) {
      const job = this.jobs.shift();
      this.currentJob = job;
      job.resolve(await this.carryOut(job));
      this.currentJob = null;
    }
    this.running = false;
  }

  carryOut(job) {
    if (this.quiet && !job.urgent) return 'quiet';
    if (job.kind === 'pause') return this.wait(job.ms);
    if (job.kind === 'perform') return this.interruptible(job.action());
    return this.speakText(job);
  }

  hush(reason) {
    // Muting and snoozing spare what is urgent; stop() ends everything.
    const spared = (job) => reason === 'quiet' && Boolean(job && job.urgent);
    const dropped = this.jobs.filter((job) => !spared(job));
    this.jobs = this.jobs.filter(spared);
    if (spared(this.currentJob)) {
      for (const job of dropped) job.resolve(reason);
      return;
    }
    if (this.current) this.current.finish(reason);
    this.synth.cancel();
    for (const job of dropped) job.resolve(reason);
  }

  // Waits `ms`, or less when hushed meanwhile.
  wait(ms) {
    return this.interruptible(new Promise((resolve) => this.timers.setTimeout(resolve, ms)));
  }

  interruptible(promise) {
    return new Promise((resolve) => {
      const finish = (result) => {
        if (this.current === holder) this.current = null;
        resolve(result);
      };
      const holder = {finish};
      this.current = holder;
      Promise.resolve(promise).then(() => finish('spoken'), () => finish('spoken'));
    });
  }

  async speakText(job) {
    if (job.prelude) {
      const played = await this.interruptible(job.prelude());
      if (played !== 'spoken') return played;
    }
    if (!job.wanted()) return 'stopped';
    let first = true;
    for (const chunk of chunkText(job.text)) {
      const result = await this.speakChunk(chunk, first ? job.onStart : () => {}, job.urgent);
      if (result !== 'spoken') {
        if (['silent', 'failed', 'stalled'].includes(result)) this.countFailure();
        return result;
      }
      first = false;
    }
    this.failuresInRow = 0;
    if (this.broken) {
      this.broken = false;
      this.onBroken(false);
    }
    return 'spoken';
  }

  countFailure() {
    this.failuresInRow++;
    if (this.failuresInRow >= kBrokenAfter && !this.broken) {
      this.broken = true;
      this.onBroken(true);
    }
  }

  // One chunk, tried up to `attempts` times while the voice does not start.
  async speakChunk(chunk, onStart, urgent) {
    let result = 'silent';
    for (let attempt = 1; attempt <= this.attempts; attempt++) {
      const {outcome, error} = await this.utter(chunk, onStart);
      if (outcome === 'spoken' || outcome === 'quiet' || outcome === 'stopped' ||
          outcome === 'refused') {
        return outcome;
      }
      if (outcome === 'stalled') {
        // Some of it may have been heard: not tried again at once.
        this.onProblem({kind: 'stalled', attempt});
        return outcome;
      }
      result = outcome;
      this.onProblem({kind: outcome === 'silent' ? 'slow-start' : 'error', attempt, error});
      if (this.quiet && !urgent) return 'quiet';
    }
    this.onProblem({kind: result === 'silent' ? 'silent' : 'failed', attempt: this.attempts});
    return result;
  }

  // Speaks one utterance. Resolves to {outcome, error}.
  utter(text, onStart) {
    return new Promise((resolve) => {
      const u = this.makeUtterance(text);
      const {voice, rate, volume, lang} = this.voiceSettings;
      if (voice) {
        try {
          u.voice = voice;
        } catch (e) {
          // not a voice this browser knows: its default speaks
        }
      }
      if (lang) u.lang = lang;
      u.rate = rate;
      u.volume = volume;
      let started = false;
      let settled = false;
      let timer = null;
      const finish = (outcome, error) => {
        if (settled) return;
        settled = true;
        this.timers.clearTimeout(timer);
        if (this.current === holder) this.current = null;
        if (started) this.onSpeaking(false);
        resolve({outcome, error});
      };
      const holder = {utterance: u, finish};
      this.current = holder;
      // No start in time: cancel it, so that a late start cannot overlap the next.
      timer = this.timers.setTimeout(() => {
        finish('silent');
        this.synth.cancel();
      }, this.startTimeoutMs);
      u.onstart = () => {
        if (settled) {
          this.synth.cancel();  // given up on already
          return;
        }
        started = true;
        startedAt = this.timers.now();
        this.timers.clearTimeout(timer);
        watchProgress();
        this.onSpeaking(true);
        onStart();
      };
      // The guard for a lost `end`: it gives up only on a voice that has
      // stalled, and then the text is not counted as spoken.
      let progressed = false;
      let quietLooks = 0;
      let startedAt = 0;
      const watchProgress = () => {
        timer = this.timers.setTimeout(() => {
          const speaking = Boolean(this.synth.speaking);
          quietLooks = speaking || progressed ? 0 : quietLooks + 1;
          progressed = false;
          if (quietLooks >= kStallChecks ||
              this.timers.now() - startedAt > kMostUtteranceMs(text.length, rate)) {
            finish('stalled');
            this.synth.cancel();
            return;
          }
          watchProgress();
        }, kStallCheckMs);
      };
      u.onboundary = () => {
        progressed = true;
      };
      u.onend = () => finish(started ? 'spoken' : 'silent');
      u.onerror = (e) => {
        const error = (e && e.error) || 'unknown';
        finish(error === 'not-allowed' ? 'refused' : 'failed', error);
      };
      this.synth.speak(u);
    });
  }
}
