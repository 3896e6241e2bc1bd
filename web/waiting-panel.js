// The start page's line for notifications held back (a backlog too long to
// read aloud, or what a stop skipped) with "Read them aloud" and "Mark these
// read", and the line that offers to undo a "mark read" for a few seconds.
import {words} from './wording.js';

export class WaitingPanel {
  // doc: the document; on: {readHeld(), markHeld()}.
  constructor(doc, on) {
    this.el = (id) => doc.getElementById(id);
    this.el('hdx-readheld').addEventListener('click', () => on.readHeld());
    this.el('hdx-markheld').addEventListener('click', () => on.markHeld());
    this.el('hdx-readheld').textContent = words.readThemAloud();
    this.el('hdx-markheld').textContent = words.markTheseRead();
    this.undoing = null;
    this.el('hdx-undo-button').textContent = words.undo();
    this.el('hdx-undo-button').addEventListener('click', () => {
      if (this.undoing) this.undoing();
      this.hideUndo();
    });
  }

  // Shows how many notifications are held back (none: the line goes).
  showHeld(count) {
    this.el('hdx-waiting-text').textContent = count > 0 ? words.waitingNotice(count) : '';
    this.el('hdx-waiting').hidden = count === 0;
  }

  // Offers to undo marking `count` read for `ms`; undo() takes it back.
  offerUndo(count, undo, ms, timers) {
    this.undoing = undo;
    this.el('hdx-undo-text').textContent = words.markedRead(count);
    this.el('hdx-undo').hidden = false;
    timers.clearTimeout(this.undoTimer);
    this.undoTimer = timers.setTimeout(() => this.hideUndo(), ms);
  }

  hideUndo() {
    this.undoing = null;
    this.el('hdx-undo').hidden = true;
  }
}
