// One view of the notification page, read from the program's answer: its
// rows, its speech lines and the interval it asks to be looked at again.
import {parseStatements, readCritical, readScript} from './speech-lines.js';

// The program stops listing after this many rows already heard.
export const kMostSeenRows = 101;
const kDefaultRefreshSeconds = 10;

// Reads the page text `html`. Returns null when it is not the notification
// page. Nothing in it is run: the text is parsed into an inert document.
export function parseView(html, Parser = globalThis.DOMParser) {
  const doc = new Parser().parseFromString(html, 'text/html');
  if (!doc.getElementById('hdx-table')) return null;
  const rows = Array.from(doc.querySelectorAll('#hdx-rows tr'))
      .filter((tr) => tr.cells.length >= 2)
      .map((tr) => ({
        time: tr.cells[0].textContent.trim(),
        text: tr.cells[1].textContent.trim(),
        isNew: !tr.cells[0].hasAttribute('bgcolor'),
        key: null,
      }));
  const block = doc.getElementById('hdx-script');
  const parsed = parseStatements(block ? block.textContent : '');
  const script = readScript(parsed.statements);
  const critical = readCritical(parsed.statements);
  // New rows and message lines come in the same order, newest first.
  const newRows = rows.filter((r) => r.isNew);
  if (newRows.length === script.messages.length) {
    script.messages.forEach((m, i) => (newRows[i].key = m.key));
  }
  const template = doc.body ? doc.body.dataset.hdxTemplate || '' : '';
  const heading = doc.getElementById('hdx-userinfo');
  return {
    rows,
    script,
    errors: parsed.errors,
    heading: heading ? heading.textContent.trim() : '',
    refreshSeconds: refreshSecondsOf(doc),
    calm: template !== 'speak',
    newKeys: script.messages.map((m) => m.key).filter(Boolean),
    // The new keys the server names critical, and how often to repeat them.
    critical: script.messages.map((m) => m.key).filter((key) => critical.keys.has(key)),
    repeatSeconds: critical.repeatSeconds,
    newCount: newRows.length,
    cutOff: rows.length - newRows.length >= kMostSeenRows,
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
