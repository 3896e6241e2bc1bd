// The start page's state as it tells it: the status line under the start
// button, the tab's title, the line of the last look, the page's state for
// its style (lost, muted) and the lasting notice of a voice that keeps failing.
import {shownMoment, words} from './wording.js';

const clock = (ms) => new Date(ms).toLocaleTimeString('en-GB');

// Why the notifications could not be looked at, in the status line's words.
export function lostReasonOf(error) {
  if (error && error.status) return `the server answered ${error.status}`;
  if (error && /not the notification page/.test(error.message)) return 'the answer was not the page';
  return 'no answer';
}

// The status line: the first state that applies, then the count of new
// notifications. `facts`: {lostSince, lostReason, started, elected,
// otherSpeaks (another tab is known to hold the voice), voices (null until
// the browser told), newCount}; `settings` the controls'.
export function statusText(facts, settings, nowMs = Date.now()) {
  let text;
  if (facts.lostSince !== null) {
    text = words.lostSince(shownMoment(facts.lostSince, nowMs), facts.lostReason);
  } else if (!facts.started) {
    text = 'Announcements are off.';
  } else if (settings.muted) {
    text = 'Muted.';
  } else if (settings.snoozedUntil > nowMs) {
    text = `Snoozed until ${clock(settings.snoozedUntil)}.`;
  } else if (!facts.elected && facts.otherSpeaks) {
    text = 'Another tab of this browser reads the notifications aloud; this one stays silent.';
  } else if (facts.voices !== null && facts.voices.length === 0) {
    text = 'No voice: the notifications are shown, not read aloud.';
  } else if (facts.voices === null) {
    text = 'Waiting for the browser\'s voices.';
  } else {
    text = 'Announcements are on.';
  }
  const count = facts.newCount;
  if (count > 0) text += ` ${count} new notification${count > 1 ? 's' : ''}.`;
  return text;
}

export class StatusLine {
  // doc: the document; facts() -> {started, elected, otherSpeaks, voices,
  // newCount, settings, silent: critical notifications wait that this page
  // will not say before a click, off: it says nothing before a click}.
  constructor(doc, facts) {
    this.doc = doc;
    this.facts = facts;
    this.lostSince = null;
    this.lostReason = '';
    this.broken = false;  // the voice keeps failing
  }

  el(id) {
    return this.doc.getElementById(id);
  }

  // The notifications could not be looked at since `since` (ms), for `error`.
  lost(since, error) {
    this.lostSince = since;
    this.lostReason = lostReasonOf(error);
    this.show();
  }

  back() {
    this.lostSince = null;
    this.show();
  }

  // The status line is a polite live region: it changes (and is read out)
  // when the state or the number of new notifications changes, not every look.
  show(nowMs = Date.now()) {
    const facts = this.facts();
    const text = statusText({...facts, lostSince: this.lostSince, lostReason: this.lostReason},
        facts.settings, nowMs);
    this.showTitle();
    const status = this.el('hdx-status');
    if (status.textContent !== text) status.textContent = text;
    this.doc.body.dataset.hdxState = this.lostSince !== null ? 'lost' :
        facts.settings.muted ? 'muted' : '';
  }

  showTitle() {
    const facts = this.facts();
    const title = words.title({count: facts.newCount, lost: this.lostSince !== null,
      broken: this.broken, silent: facts.silent, off: facts.off});
    if (this.doc.title !== title) this.doc.title = title;
  }

  // A look at the notifications succeeded at `ms`.
  lookedAt(ms) {
    this.el('hdx-last').textContent = `Last look at the notifications: ${clock(ms)}.`;
  }

  // A request waits at the server for news since `since` (ms; null: none
  // does). The server knew the page's state when it was sent, so that is a
  // look too; the body's data-hdx-listening holds it.
  listening(since) {
    if (since === null) {
      delete this.doc.body.dataset.hdxListening;
      return;
    }
    this.el('hdx-last').textContent =
        `Last look at the notifications: ${clock(since)}; listening for news.`;
    this.doc.body.dataset.hdxListening = String(since);
  }

  // A voice that keeps failing: a lasting notice and the title.
  setBroken(broken) {
    this.broken = broken;
    const box = this.el('hdx-voice-broken');
    box.textContent = broken ? words.voiceBroken() : '';
    box.hidden = !broken;
    this.showTitle();
  }
}
