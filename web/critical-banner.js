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
// all" onAcknowledgeAll(). The banner is an alert region: a screen reader
// says what is added to it. So an entry already shown stays the same node,
// untouched, and only new entries are added and gone ones removed; a button
// keeps the focus between looks.
export function showCriticalBanner(box, {waiting, total = waiting.length, acknowledged = [],
  repeatSeconds, silent = false}, handlers) {
  if (!box) return;
  box.hdxHandlers = handlers;
  const signature = JSON.stringify([waiting.map((e) => [e.key, e.time]), total,
    acknowledged.map((e) => [e.key, e.time, e.note]), repeatSeconds, silent]);
  if (box.dataset.shown === signature) return;
  const doc = box.ownerDocument;
  const hadFocus = box.contains(doc.activeElement);
  box.dataset.shown = signature;
  box.dataset.keys = waiting.map((e) => e.key).join(' ');
  const list = partOf(box, 'hdx-critical-list', () => doc.createElement('div'));
  const items = new Map(Array.from(list.children, (node) => [node.dataset.item, node]));
  const wanted = waiting.map((entry) => reused(items, doc, entry, box));
  if (acknowledged.length > 0) {
    wanted.push(reused(items, doc, {heading: words.criticalTaken(acknowledged.length)}, box),
        ...acknowledged.map((entry) => reused(items, doc, {...entry, taken: true}, box)));
  }
  keepInOrder(list, wanted);
  const head = waiting.length > 0 ? headText({shown: waiting.length, total, repeatSeconds, silent}) : null;
  keepInOrder(box, [
    ...(head === null ? [] : [textPart(box, 'hdx-critical-head', head)]),
    ...(waiting.length > kFewCritical ? [allButton(box, waiting.length)] : []),
    list,
  ]);
  box.hidden = waiting.length === 0 && acknowledged.length === 0;
  // The pressed button went away with its entry: the next one takes the focus.
  if (hadFocus && !box.contains(doc.activeElement)) {
    const next = box.querySelector('button');
    if (next) next.focus();
  }
}

// The child of `box` with class `name`, made by `make` when there is none.
function partOf(box, name, make) {
  const found = Array.from(box.children).find((node) => node.className === name);
  if (found) return found;
  const made = make();
  made.className = name;
  return made;
}

// Makes `parent`'s children exactly `wanted`, in that order, touching no node
// that is already in its place.
function keepInOrder(parent, wanted) {
  for (const node of Array.from(parent.children)) if (!wanted.includes(node)) node.remove();
  wanted.forEach((node, i) => {
    if (parent.children[i] !== node) parent.insertBefore(node, parent.children[i] || null);
  });
}

// The node for `entry`: the one already shown when it shows the same, else a new one.
function reused(items, doc, entry, box) {
  const id = JSON.stringify(entry.heading !== undefined ? ['heading', entry.heading] :
    [entry.taken ? 'taken' : 'waiting', entry.key, entry.time || '', entry.text, entry.note || '']);
  const shown = items.get(id);
  if (shown) return shown;
  const node = entry.heading !== undefined ? takenHead(doc, entry.heading) : itemOf(doc, entry, box);
  node.dataset.item = id;
  return node;
}

function takenHead(doc, text) {
  const head = doc.createElement('p');
  head.className = 'hdx-critical-head hdx-critical-taken-head';
  head.textContent = text;
  return head;
}

// The banner's heading with `text`; its text changes only when it must.
function textPart(box, name, text) {
  const part = partOf(box, name, () => box.ownerDocument.createElement('p'));
  if (part.textContent !== text) part.textContent = text;
  return part;
}

function headText({shown, total, repeatSeconds, silent}) {
  const count = Math.max(shown, total);
  return words.criticalHead(count) + (count > shown ? words.criticalShown(shown) : '') +
      (silent ? words.criticalSilent() : repeatSeconds ? words.criticalRepeated(repeatSeconds) : '');
}

// "Acknowledge all", kept while more than a few wait.
function allButton(box, count) {
  const button = partOf(box, 'hdx-critical-all', () => {
    const made = box.ownerDocument.createElement('button');
    made.type = 'button';
    made.textContent = words.acknowledgeAll();
    made.addEventListener('click', () => box.hdxHandlers.onAcknowledgeAll());
    return made;
  });
  button.title = `All ${count} shown`;
  return button;
}

// One entry: with its Acknowledge button while it waits, with its note once
// a person elsewhere acknowledged it.
function itemOf(doc, entry, box) {
  const item = doc.createElement('div');
  item.className = entry.taken ? 'hdx-critical-item hdx-critical-taken' : 'hdx-critical-item';
  item.dataset.key = entry.key;
  const time = doc.createElement('span');
  time.className = 'hdx-critical-time';
  time.textContent = entry.time || '';
  const text = doc.createElement('span');
  text.className = 'hdx-critical-text';
  text.textContent = entry.text;
  item.append(time, ' ', text);
  if (!entry.taken) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.textContent = 'Acknowledge';
    button.setAttribute('aria-label', `Acknowledge: ${entry.text}`);
    button.addEventListener('click', () => box.hdxHandlers.onAcknowledge(entry.key));
    item.append(' ', button);
  } else {
    const note = doc.createElement('span');
    note.className = 'hdx-critical-note';
    note.textContent = entry.note;
    item.append(' ', note);
  }
  return item;
}
