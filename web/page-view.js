// One view of the notification page, read from the program's answer: its
// rows, its speech lines and the interval it asks to be looked at again.
import {limitsOf} from './limits.js';
import {parseStatements, readScript} from './speech-lines.js';
import {tableRows} from './table-rows.js';

const kDefaultRefreshSeconds = 10;

// Reads the page text `html`. Returns null when it is not the notification
// page. Nothing in it is run: the text is parsed into an inert document.
export function parseView(html, Parser = globalThis.DOMParser) {
  const doc = new Parser().parseFromString(html, 'text/html');
  if (!doc.getElementById('hdx-table')) return null;
  const rows = tableRows(doc.querySelectorAll('#hdx-rows tr'))
      .map(({time, text, isNew}) => ({time, text, isNew}));
  const block = doc.getElementById('hdx-script');
  const template = doc.body ? doc.body.dataset.hdxTemplate || '' : '';
  const heading = doc.getElementById('hdx-userinfo');
  return assembleView({
    rows,
    speechLines: block ? block.textContent : '',
    heading: heading ? heading.textContent.trim() : '',
    refreshSeconds: refreshSecondsOf(doc),
    calm: template !== 'speak',
  });
}

// The view from what the page holds: rows [{time, text, isNew}], newest
// first; the speech lines as text. Every new row gets its message's key and
// marks. newCount counts all unheard messages of the user, those shown and
// those waiting beyond the page (`beyond`).
export function assembleView({rows, speechLines, heading = '', refreshSeconds =
    kDefaultRefreshSeconds, calm = true}) {
  const parsed = parseStatements(speechLines);
  const limits = limitsOf(parsed.statements);
  const script = readScript(parsed.statements);
  const shown = rows.map((r) => ({...r, key: null, claimed: false, critical: false,
    acknowledged: null}));
  // New rows and message lines come in the same order, newest first.
  const newRows = shown.filter((r) => r.isNew);
  if (newRows.length === script.messages.length) {
    script.messages.forEach((m, i) => Object.assign(newRows[i],
        {key: m.key, claimed: m.claimed, critical: m.critical, acknowledged: m.acknowledged}));
  }
  const newKeys = script.messages.map((m) => m.key).filter(Boolean);
  const newCount = Math.max(newRows.length, script.unheard === null ? 0 : script.unheard);
  return {
    rows: shown,
    script,
    errors: parsed.errors,
    heading,
    refreshSeconds,
    calm,
    newKeys,
    // The new keys the server names critical, and how often to repeat them.
    critical: script.messages.filter((m) => m.critical).map((m) => m.key),
    repeatSeconds: script.repeatSeconds,
    // The user's critical messages waiting for a person, shown or not (null: not told).
    criticalWaiting: script.criticalWaiting,
    // Where the store stood for the user at this view (null: not told).
    stamp: script.stamp,
    claimedKeys: new Set(script.messages.filter((m) => m.claimed).map((m) => m.key)),
    newCount,
    beyond: newCount - newRows.length,
    cutOff: shown.length - newRows.length >= limits.heardRows,
    limits,
  };
}

function refreshSecondsOf(doc) {
  for (const meta of doc.querySelectorAll('meta[http-equiv]')) {
    if (meta.httpEquiv.toLowerCase() !== 'refresh') continue;
    const seconds = parseInt(meta.content, 10);
    if (Number.isFinite(seconds)) return Math.max(1, seconds);
  }
  return kDefaultRefreshSeconds;
}
