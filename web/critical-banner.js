// The banner of critical notifications not yet acknowledged: each with its
// time, its text and an Acknowledge button, "Acknowledge all" when more
// than a few wait, and those a person elsewhere acknowledged with who did
// and when. The banner is an alert region, so screen readers say what
// appears on it; its buttons are ordinary buttons, reached with Tab. Its
// list scrolls inside a bounded height, so the controls and the table stay
// on the screen however many wait.
import {kFewCritical} from './critical.js';
import {words} from './wording.js';

// Shows in `box`: `waiting` ([{key, time, text}], oldest first), `total`
// (how many wait, shown or not), `acknowledged` ([{key, time, text, note}]),
// `repeatSeconds`, and `silent` when the page will not speak before a click.
// A press on an entry's button calls onAcknowledge(key), on "Acknowledge
// all" onAcknowledgeAll(). Rebuilt only when what it shows changes, so a
// button keeps the focus between looks.
export function showCriticalBanner(box, {waiting, total = waiting.length, acknowledged = [],
  repeatSeconds, silent = false}, {onAcknowledge, onAcknowledgeAll}) {
  if (!box) return;
  const signature = JSON.stringify([waiting.map((e) => [e.key, e.time]), total,
    acknowledged.map((e) => [e.key, e.time, e.note]), repeatSeconds, silent]);
  if (box.dataset.shown === signature) return;
  const doc = box.ownerDocument;
  const hadFocus = box.contains(doc.activeElement);
  box.dataset.shown = signature;
  box.dataset.keys = waiting.map((e) => e.key).join(' ');
  const parts = [];
  if (waiting.length > 0) parts.push(headOf(doc, {shown: waiting.length, total, repeatSeconds, silent}));
  if (waiting.length > kFewCritical) parts.push(allButton(doc, waiting.length, onAcknowledgeAll));
  const list = doc.createElement('div');
  list.className = 'hdx-critical-list';
  list.append(...waiting.map((entry) => itemOf(doc, entry, onAcknowledge)));
  if (acknowledged.length > 0) {
    const head = doc.createElement('p');
    head.className = 'hdx-critical-head hdx-critical-taken-head';
    head.textContent = words.criticalTaken(acknowledged.length);
    list.append(head, ...acknowledged.map((entry) => itemOf(doc, entry, null)));
  }
  box.replaceChildren(...parts, list);
  box.hidden = waiting.length === 0 && acknowledged.length === 0;
  // The pressed button went away with its entry: the next one takes the focus.
  if (hadFocus && !box.contains(doc.activeElement)) {
    const next = box.querySelector('button');
    if (next) next.focus();
  }
}

function headOf(doc, {shown, total, repeatSeconds, silent}) {
  const heading = doc.createElement('p');
  heading.className = 'hdx-critical-head';
  const count = Math.max(shown, total);
  heading.textContent = words.criticalHead(count) + (count > shown ? words.criticalShown(shown) : '') +
      (silent ? words.criticalSilent() : repeatSeconds ? words.criticalRepeated(repeatSeconds) : '');
  return heading;
}

function allButton(doc, count, onAcknowledgeAll) {
  const button = doc.createElement('button');
  button.type = 'button';
  button.className = 'hdx-critical-all';
  button.textContent = words.acknowledgeAll();
  button.title = `All ${count} shown`;
  button.addEventListener('click', () => onAcknowledgeAll());
  return button;
}

// One entry: with its Acknowledge button while it waits, with its note once
// a person elsewhere acknowledged it.
function itemOf(doc, entry, onAcknowledge) {
  const item = doc.createElement('div');
  item.className = onAcknowledge ? 'hdx-critical-item' : 'hdx-critical-item hdx-critical-taken';
  item.dataset.key = entry.key;
  const time = doc.createElement('span');
  time.className = 'hdx-critical-time';
  time.textContent = entry.time || '';
  const text = doc.createElement('span');
  text.className = 'hdx-critical-text';
  text.textContent = entry.text;
  item.append(time, ' ', text);
  if (onAcknowledge) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.textContent = 'Acknowledge';
    button.setAttribute('aria-label', `Acknowledge: ${entry.text}`);
    button.addEventListener('click', () => onAcknowledge(entry.key));
    item.append(' ', button);
  } else {
    const note = doc.createElement('span');
    note.className = 'hdx-critical-note';
    note.textContent = entry.note;
    item.append(' ', note);
  }
  return item;
}
