// The notice line of a page: one text, perhaps with a button that acts.

// Shows `text` in `box`; with `action` ({label, run}) a button that hides
// the notice and runs it.
export function showNotice(box, text, action) {
  if (!box) return;
  box.textContent = text;
  if (action) {
    const button = box.ownerDocument.createElement('button');
    button.type = 'button';
    button.textContent = action.label;
    button.addEventListener('click', () => {
      box.hidden = true;
      action.run();
    });
    box.append(' ', button);
  }
  box.hidden = false;
}

export function hideNotice(box) {
  if (box) box.hidden = true;
}
