// The banner of critical notifications not yet acknowledged: each with its
// time, its text and an Acknowledge button. The banner is an alert region,
// so screen readers say what appears on it; its buttons are ordinary
// buttons, reached with Tab.

// Shows `entries` ([{key, time, text}], oldest first) in `box`; a press on
// an entry's button calls onAcknowledge(key). Rebuilt only when the list
// changes, so a button keeps the focus between looks.
export function showCriticalBanner(box, entries, {onAcknowledge, repeatSeconds}) {
  if (!box) return;
  const keys = entries.map((e) => e.key).join(' ');
  if (box.dataset.keys === keys) return;
  const doc = box.ownerDocument;
  const hadFocus = box.contains(doc.activeElement);
  box.dataset.keys = keys;
  const heading = doc.createElement('p');
  heading.className = 'hdx-critical-head';
  heading.textContent = entries.length === 1 ? 'Critical notification, not yet acknowledged' :
      `${entries.length} critical notifications, not yet acknowledged`;
  if (repeatSeconds) heading.textContent += ` (repeated every ${repeatSeconds} s)`;
  box.replaceChildren(heading, ...entries.map((entry) => itemOf(doc, entry, onAcknowledge)));
  box.hidden = entries.length === 0;
  // The pressed button went away with its entry: the next one takes the focus.
  if (hadFocus && !box.contains(doc.activeElement)) {
    const next = box.querySelector('button');
    if (next) next.focus();
  }
}

function itemOf(doc, entry, onAcknowledge) {
  const item = doc.createElement('div');
  item.className = 'hdx-critical-item';
  item.dataset.key = entry.key;
  const time = doc.createElement('span');
  time.className = 'hdx-critical-time';
  time.textContent = entry.time || '';
  const text = doc.createElement('span');
  text.className = 'hdx-critical-text';
  text.textContent = entry.text;
  const button = doc.createElement('button');
  button.type = 'button';
  button.textContent = 'Acknowledge';
  button.setAttribute('aria-label', `Acknowledge: ${entry.text}`);
  button.addEventListener('click', () => onAcknowledge(entry.key));
  item.append(time, ' ', text, ' ', button);
  return item;
}
