// The start page's own table of notifications: the heading, a row per
// notification ("New" or "Seen", its time in the browser's zone, who
// acknowledged a critical one), the row being read, and the notes for an
// empty table and for older rows cut off.
import {fullTime, rowDate, serverOffsetOf, shortTime} from './row-time.js';
import {words} from './wording.js';

export class RowsView {
  // doc: the document with the table (hdx-rows, hdx-table, hdx-scroll).
  constructor(doc) {
    this.doc = doc;
    this.serverOffset = null;  // how far the server's clock readings are ahead of UTC, once known
    this.taken = new Map();  // key -> {by, atMs}: critical ones a person acknowledged, as seen here
    this.reading = null;  // the key being read
    this.shown = '';  // what the rows show now
  }

  el(id) {
    return this.doc.getElementById(id);
  }

  // Shows the view's heading and rows; the rows are rebuilt only when what
  // they show changes, so a look that brings nothing new keeps them as they are.
  show(view) {
    this.el('hdx-userinfo').textContent = view.heading;
    const learned = serverOffsetOf(view.rows);
    if (learned !== null) this.serverOffset = learned;
    const signature = JSON.stringify([view.rows, this.serverOffset, [...this.taken]]);
    if (signature !== this.shown) {
      this.shown = signature;
      const now = new Date();
      this.el('hdx-rows').replaceChildren(...view.rows.map((row) => this.rowElement(row, now)));
    }
    this.el('hdx-table').classList.toggle('hdx-empty', view.rows.length === 0);
    this.el('hdx-cutoff').hidden = !view.cutOff;
    this.markReading();
  }

  // Critical messages a person acknowledged ([{key, acknowledged: {by,
  // atMs}}]): their rows say who and when from the next view on.
  noteTaken(acknowledged) {
    for (const m of acknowledged) this.taken.set(m.key, m.acknowledged);
  }

  // Marks the row of `key` (null: none) as the one being read.
  setReading(key) {
    this.reading = key;
    this.markReading();
  }

  // A row's time as the page shows it: in the browser's zone.
  timeOf(row, now) {
    const date = rowDate(row, this.serverOffset);
    return date ? shortTime(date, now) : row.time;
  }

  rowElement(row, now) {
    const doc = this.doc;
    const tr = doc.createElement('tr');
    const date = rowDate(row, this.serverOffset);
    const taken = this.takenOf(row, date);
    // A critical one no person has acknowledged yet stands out.
    const urgent = row.isNew && row.critical && !row.acknowledged && !taken;
    tr.className = row.isNew ? 'hdx-new' : 'hdx-seen';
    if (urgent) tr.classList.add('hdx-urgent');
    if (row.key) tr.dataset.key = row.key;
    const time = doc.createElement('td');
    time.className = 'hdx-time';
    time.textContent = this.timeOf(row, now);
    if (date) time.title = fullTime(date);
    const text = doc.createElement('td');
    const tag = doc.createElement('span');
    tag.className = 'hdx-tag';
    tag.textContent = urgent ? 'Critical' : row.isNew ? 'New' : 'Seen';
    text.append(tag, ' ', row.text);
    if (taken) {
      const note = doc.createElement('span');
      note.className = 'hdx-taken';
      note.textContent = words.acknowledgedBy(taken.by, shortTime(new Date(taken.atMs), now));
      text.append(' ', note);
    }
    tr.append(time, text);
    return tr;
  }

  // Who acknowledged a critical row's message and when, as seen here; a row
  // already heard (no key) is known by its moment.
  takenOf(row, date) {
    if (row.key) return this.taken.get(row.key) || null;
    if (!date || this.taken.size === 0) return null;
    for (const [key, taken] of this.taken) {
      if (key.length === 13 && Number(key) === date.getTime()) return taken;
    }
    return null;
  }

  markReading() {
    for (const tr of this.el('hdx-rows').rows) {
      const reading = this.reading !== null && tr.dataset.key === this.reading;
      if (tr.classList.contains('hdx-reading') !== reading) {
        tr.classList.toggle('hdx-reading', reading);
        if (reading) scrollTableTo(this.el('hdx-scroll'), tr);
      }
    }
  }
}

// Scrolls the table's own box, never the page, so that the row `tr` shows
// below the table's head: the status line stays where it is.
export function scrollTableTo(box, tr) {
  const row = tr.getBoundingClientRect();
  const view = box.getBoundingClientRect();
  const head = box.querySelector('thead');
  const top = view.top + (head ? head.getBoundingClientRect().height : 0);
  if (row.top < top) box.scrollTop -= top - row.top;
  else if (row.bottom > view.bottom) box.scrollTop += Math.min(row.bottom - view.bottom, row.top - top);
}
