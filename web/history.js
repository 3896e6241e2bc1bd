// The whole incident below the start page's live table: older notifications
// page by page, and a search through the text of all of them. Both read the
// notification page's history view (older=KEY, find=TEXT), which marks,
// claims and waits for nothing; its rows are only shown, never read aloud.
// The live table goes on updating above: the list starts right below its
// oldest row, and fills the gap when that row moves up (rows marked read
// leave the table's new rows, say).
import {compareKeys, isMessageKey} from './message-key.js';
import {rowDate} from './row-time.js';
import {parseStatements} from './speech-lines.js';
import {tableRows} from './table-rows.js';

// Above every key: a search starts from the newest message.
export const kAboveAll = '9'.repeat(20);
// The program reads a search text of at most this many bytes.
export const kMostFindBytes = 200;
// A search goes on by itself until it found a page of rows or made this
// many requests (each reads a bounded part of the store); then it asks.
export const kRowsPerAsk = 100;
export const kSearchStepsPerAsk = 10;
// Filling the gap below a live table that moved up takes at most this many
// requests; a larger gap starts the list over.
export const kMostGapSteps = 5;
// Thrown for the answer of a list that was started over meanwhile.
const kStale = Symbol('stale');

export const historyWords = {
  older: () => 'Older notifications',
  searchFurther: () => 'Search further',
  noOlder: () => 'No older notifications.',
  searching: () => 'Searching…',
  loading: () => 'Loading older notifications…',
  found: (n, more) => `${n} found${more ? ' so far' : ''}.`,
  noneFound: (text, more) => more ? `No notification found so far contains “${text}”.` :
    `No notification contains “${text}”.`,
  failed: (reason) => `Could not look at older notifications (${reason}).`,
};

// A page of the history view from its rows ([{time, text, isNew}], as the
// table shows them) and its speech lines: [{key, time, text, isNew}] newest
// first, and the key to continue below (null: the oldest was reached).
// Row i belongs to the i-th key line; an answer that does not pair them is
// no history page (null).
export function assembleHistory({rows, speechLines}) {
  const keyed = [];
  let older = null;
  for (const s of parseStatements(speechLines).statements) {
    if (s.method === 'Key') keyed.push({key: isMessageKey(s.text) ? s.text : null, heard: false});
    else if (s.method === 'Heard' && keyed.length > 0 && keyed.at(-1).key === s.text) {
      keyed.at(-1).heard = true;
    } else if (s.method === 'Older' && isMessageKey(s.text)) older = s.text;
  }
  if (keyed.length !== rows.length || keyed.some((k) => k.key === null)) return null;
  return {rows: rows.map((r, i) => ({key: keyed[i].key, time: r.time, text: r.text,
    isNew: !keyed[i].heard})), older};
}

// Reads the program's answer `html` to a history request (null: not one).
export function parseHistory(html, Parser = globalThis.DOMParser) {
  const doc = new Parser().parseFromString(html, 'text/html');
  if (!doc.getElementById('hdx-table')) return null;
  const block = doc.getElementById('hdx-script');
  return assembleHistory({
    rows: tableRows(doc.querySelectorAll('#hdx-rows tr')).map(({time, text, isNew}) =>
      ({time, text, isNew})),
    speechLines: block ? block.textContent : '',
  });
}

// The key below which the live view may leave messages out (null: it
// shows none): where its newest unheard rows end when more wait beyond
// them, or where its heard rows end when they are cut off, whichever is
// newer; else its oldest row. Rows it shows below that key (older critical
// ones, older heard ones) come again in the list. A heard row carries no
// key: its moment in ms is its key (seconds, then three digits of
// milliseconds), placed with the server's offset as the table knows it.
export function liveEdgeKey(view, serverOffset) {
  const keyOf = (row) => {
    if (row.key) return row.key;
    const date = rowDate(row, serverOffset);
    const key = date ? String(date.getTime()) : '';
    return isMessageKey(key) ? key : null;
  };
  const newRows = view.rows.filter((r) => r.isNew);
  const heardRows = view.rows.filter((r) => !r.isNew);
  const edges = [];
  if (view.beyond > 0 && newRows.length > 0) {
    edges.push(newRows[Math.min(newRows.length, view.limits.newRows) - 1]);
  }
  if (view.cutOff && heardRows.length > 0) edges.push(heardRows.at(-1));
  if (edges.length === 0 && view.rows.length > 0) edges.push(view.rows.at(-1));
  const keys = edges.map(keyOf);
  if (keys.length === 0 || keys.includes(null)) return null;
  return keys.reduce((a, b) => (compareKeys(a, b) >= 0 ? a : b));
}

// `text` cut to at most `bytes` bytes of UTF-8, never inside a character.
export function clipToBytes(text, bytes = kMostFindBytes) {
  const encoder = new TextEncoder();
  let out = '';
  let used = 0;
  for (const ch of text) {
    used += encoder.encode(ch).length;
    if (used > bytes) break;
    out += ch;
  }
  return out;
}

export class History {
  // doc: the document (hdx-history-rows, hdx-history-status, hdx-older,
  // hdx-search, hdx-find); load({older, find}) resolves to a history page
  // ({rows, older}); rowElement(row) draws a row as the live table does.
  constructor(doc, {load, rowElement}) {
    this.doc = doc;
    this.load = load;
    this.rowElement = rowElement;
    this.mode = 'pages';  // or 'search'
    this.rows = [];
    this.top = null;  // the list holds rows strictly below this key (null: not begun)
    this.next = null;  // where the list goes on (null: at the end)
    this.find = '';
    this.found = 0;
    this.liveOldest = null;  // the oldest key of the live table
    this.liveKnown = false;
    this.run = Promise.resolve();  // requests go out one after another
    this.generation = 0;  // a new search or list drops the answers of the old one
    this.el('hdx-older').textContent = historyWords.older();
    this.el('hdx-history-table').hidden = true;
    this.el('hdx-older').addEventListener('click', () => this.more());
    this.el('hdx-search').addEventListener('submit', (event) => {
      event.preventDefault();
      this.search(this.el('hdx-find').value);
    });
  }

  el(id) {
    return this.doc.getElementById(id);
  }

  // Queues `task` after the requests before it; resolves when it is done.
  queue(task) {
    const generation = this.generation;
    this.run = this.run.then(() => (generation === this.generation ? task() : null))
        .catch((error) => {
          if (error !== kStale) this.say(historyWords.failed(error.message || String(error)));
        });
    return this.run;
  }

  // One page of the history view; a list started over meanwhile drops it.
  async page(request) {
    const generation = this.generation;
    const page = await this.load(request);
    if (generation !== this.generation) throw kStale;
    return page;
  }

  // The live table shows rows down to `key` (null: none): the list begins
  // below it, and takes in or gives up rows as it moves.
  liveShows(key) {
    this.liveOldest = key;
    this.liveKnown = true;
    if (this.mode !== 'pages' || this.top === null) return null;
    const top = key === null ? kAboveAll : key;
    if (compareKeys(top, this.top) < 0) {
      this.rows = this.rows.filter((r) => compareKeys(r.key, top) < 0);
      this.top = top;
      this.render();
      return null;
    }
    if (compareKeys(top, this.top) === 0) return null;
    return this.queue(() => this.fillGap());
  }

  // The rows between the live table's oldest and the list's top.
  async fillGap() {
    const top = this.liveOldest === null ? kAboveAll : this.liveOldest;
    if (this.top === null || compareKeys(top, this.top) <= 0) return;
    const gap = [];
    let from = top;
    for (let step = 0; step < kMostGapSteps; step++) {
      const page = await this.page({older: from});
      // The list's old top was the live table's: it comes into the list too.
      const fresh = page.rows.filter((r) => compareKeys(r.key, this.top) >= 0);
      gap.push(...fresh);
      if (fresh.length < page.rows.length || page.older === null) {
        this.rows = [...gap, ...this.rows];
        this.top = top;
        this.render();
        return;
      }
      from = page.older;
    }
    this.restart();  // too far: the list begins again below the live table
  }

  restart() {
    this.generation++;
    this.mode = 'pages';
    this.rows = [];
    this.top = null;
    this.next = null;
    this.find = '';
    this.render();
    this.say('');
  }

  // The next page: older notifications, or more of the search.
  more() {
    return this.mode === 'search' ? this.queue(() => this.searchOn()) :
      this.queue(() => this.olderPage());
  }

  async olderPage() {
    if (this.top === null) {
      this.top = this.liveOldest === null ? kAboveAll : this.liveOldest;
      this.next = this.top;
    }
    if (this.next === null) return;
    this.say(historyWords.loading());
    const page = await this.page({older: this.next});
    this.rows.push(...page.rows);
    this.next = page.older;
    this.render();
    this.say(this.next === null ? historyWords.noOlder() : '');
  }

  // Searches every notification's text for `text`, from the newest; an
  // empty text goes back to the older notifications.
  search(text) {
    const find = clipToBytes(text.replace(/\0/g, '').trim());  // the program refuses a NUL
    this.restart();
    if (find === '') return this.run;
    this.mode = 'search';
    this.find = find;
    this.found = 0;
    this.next = kAboveAll;
    this.top = kAboveAll;
    this.say(historyWords.searching());
    return this.queue(() => this.searchOn());
  }

  async searchOn() {
    if (this.next === null) return;
    this.say(historyWords.searching());
    this.el('hdx-older').hidden = true;
    let got = 0;
    for (let step = 0; step < kSearchStepsPerAsk && this.next !== null && got < kRowsPerAsk;
      step++) {
      const page = await this.page({older: this.next, find: this.find});
      this.rows.push(...page.rows);
      got += page.rows.length;
      this.next = page.older;
      if (page.rows.length > 0) this.render();
    }
    this.render();
    const more = this.next !== null;
    this.say(this.rows.length > 0 ? historyWords.found(this.rows.length, more) :
      historyWords.noneFound(this.find, more));
  }

  say(text) {
    this.el('hdx-history-status').textContent = text;
  }

  render() {
    this.el('hdx-history-rows').replaceChildren(...this.rows.map((row) => this.rowElement(row)));
    this.el('hdx-history-table').hidden = this.rows.length === 0;
    const button = this.el('hdx-older');
    const atEnd = this.top !== null && this.next === null;
    button.hidden = atEnd;
    button.textContent = this.mode === 'search' ? historyWords.searchFurther() :
      historyWords.older();
  }
}
