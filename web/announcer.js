// The announcer decides what the speaker says about a view: the greeting
// once, the fanfare once per batch, at most a few messages per batch, oldest
// first, each with its time said the way a person would. Only a message that
// was really spoken is reported as heard.
import {messageTextOf, sayable} from './speech-lines.js';
import {dateOfKey} from './spoken-time.js';
import {shorten} from './speaker.js';
import {Wording} from './wording.js';

export const kMostPerBatch = 5;
export const kPauseAfterMessageMs = 1000;
const kEnglish = new Wording('en');

export class Announcer {
  // speaker: a Speaker; acknowledge(keys) reports heard keys; fanfare() an
  // async action; options() -> {fanfare: bool}; onReading(key | null) follows
  // the message being read; now() -> Date; words() -> the Wording of the
  // voice's language; holds(key) tells a key someone else speaks (a critical
  // one, repeated until a person acknowledges it).
  constructor({speaker, acknowledge, fanfare = async () => {}, options = () => ({fanfare: true}),
    onReading = () => {}, onRefused = () => {}, now = () => new Date(),
    mostPerBatch = kMostPerBatch, words = () => kEnglish, holds = () => false}) {
    Object.assign(this, {speaker, acknowledge, fanfare, options, onReading, onRefused, now,
      mostPerBatch, words, holds});
    this.active = false;
    this.greeted = true;
    this.speaking = false;
    this.heard = new Set();  // spoken here, perhaps not yet taken by the server
    this.skipped = new Set();  // stopped by the user: stay new, not read again here
  }

  // Announcements start (a click): greet with the next view.
  start() {
    this.active = true;
    this.greeted = false;
  }

  // This tab may speak (it holds the browser's one voice and has one) or not.
  setActive(active) {
    this.active = active;
  }

  // Takes over from another tab, which greeted already.
  skipGreeting() {
    this.greeted = true;
  }

  // Ends what is being said; the messages not yet heard stay new.
  stop() {
    this.stopping = true;
    this.speaker.stop();
  }

  // The keys a view shows as new that nobody has heard here yet.
  waiting(view) {
    return view.script.messages.filter((m) => m.key && !this.heard.has(m.key) &&
        !this.skipped.has(m.key) && !this.holds(m.key));
  }

  // Reads what is new in `view`, unless a batch is still being read.
  async announce(view) {
    if (!this.active || this.speaking || this.speaker.quiet) return;
    const waiting = this.waiting(view);
    if (this.greeted && waiting.length === 0) return;
    this.speaking = true;
    this.stopping = false;
    try {
      await this.readBatch(view, waiting);
    } finally {
      this.speaking = false;
      this.onReading(null);
    }
  }

  async readBatch(view, waiting) {
    if (!this.greeted && view.script.greeting) {
      const result = await this.speaker.say(this.words().greeting(sayable(view.script.greeting)));
      if (result === 'refused') return this.onRefused();
      if (result === 'quiet' || result === 'stopped') return;
    }
    this.greeted = true;
    if (waiting.length === 0) return;
    // Newest first in the view: read the newest few, the oldest of them first.
    const batch = waiting.slice(0, this.mostPerBatch).reverse();
    if (waiting.length > batch.length) {
      await this.speaker.say(this.words().newestOf(waiting.length, batch.length));
    }
    if (this.options().fanfare) await this.speaker.perform(this.fanfare);
    for (const [i, message] of batch.entries()) {
      const result = await this.speaker.say(this.wording(message),
          {onStart: () => this.onReading(message.key)});
      if (result === 'spoken') {
        this.heard.add(message.key);
        this.acknowledge([message.key]);
        await this.speaker.pause(kPauseAfterMessageMs);
      } else if (result === 'stopped' && this.stopping) {
        for (const rest of batch.slice(i)) this.skipped.add(rest.key);
        return;
      } else if (result === 'refused') {
        return this.onRefused();
      } else if (result === 'quiet' || result === 'stopped') {
        return;
      }
      // silent or failed: reported by the speaker; the message stays new
    }
  }

  wording(message) {
    const words = this.words();
    const date = dateOfKey(message.key);
    const when = date ? words.spokenTime(date, this.now()) + '. ' : '';
    return shorten(when + sayable(messageTextOf(message.speech)), undefined, words.shortened).text;
  }
}
