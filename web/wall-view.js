// The wall view: the start page made for a screen read from across the
// room. Large rows fill the screen; the herald, the status line and a
// button to leave sit in a thin strip at the top; the controls are hidden.
// The stylesheet does the work, keyed on the class hdx-wall of <html>.
//
// Which view a page shows: the address's ?view=wall or ?view=desk when it
// names one (a wall screen's browser is started on index.html?view=wall),
// else what this browser last chose with the button. The button switches
// the view, remembers it and takes ?view= off the address, so that a reload
// shows what was chosen.

const kStorageKey = 'heraldix.view';
const kViews = ['wall', 'desk'];
export const kWallClass = 'hdx-wall';

// The view the address `search` (location.search) names, or null.
export function viewOfAddress(search) {
  const name = new URLSearchParams(search).get('view');
  return kViews.includes(name) ? name : null;
}

// The view this browser remembers: 'wall' or 'desk'.
export function rememberedView(storage) {
  try {
    return storage.getItem(kStorageKey) === 'wall' ? 'wall' : 'desk';
  } catch (e) {
    return 'desk';  // storage forbidden
  }
}

// The view a page opened at `search` shows.
export function chosenView(search, storage) {
  return viewOfAddress(search) || rememberedView(storage);
}

// The address `href` without its ?view=, the rest kept as it was.
export function addressWithoutView(href) {
  const url = new URL(href);
  url.searchParams.delete('view');
  return url.href;
}

export class WallView {
  // root: the <html> element; button: the switch; storage: localStorage;
  // location and history: the window's.
  constructor({root, button, storage, location, history}) {
    Object.assign(this, {root, button, storage, location, history});
    this.view = chosenView(location.search, storage);
    button.addEventListener('click', () => this.toggle());
    this.show();
  }

  get wall() {
    return this.view === 'wall';
  }

  toggle() {
    this.view = this.wall ? 'desk' : 'wall';
    try {
      this.storage.setItem(kStorageKey, this.view);
    } catch (e) {
      // storage full or forbidden: the choice lasts for this page only
    }
    if (viewOfAddress(this.location.search) !== null) {
      this.history.replaceState(this.history.state, '', addressWithoutView(this.location.href));
    }
    this.show();
  }

  show() {
    this.root.classList.toggle(kWallClass, this.wall);
    this.button.textContent = this.wall ? 'Leave wall view' : 'Wall view';
    this.button.title = this.wall ? 'Back to the page with the herald and the controls' :
        'Large rows for a screen read from across the room; this browser remembers the choice';
  }
}
