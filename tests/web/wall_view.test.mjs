// The wall view's switch against small fakes of the window: which view a
// page opens in (the address before what the browser remembers), and what
// the button changes, keeps and takes off the address.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {WallView, chosenView} from '../../web/wall-view.js';

class FakeStorage {
  constructor(items = {}, {refuses = false} = {}) {
    this.items = new Map(Object.entries(items));
    this.refuses = refuses;
  }

  getItem(key) {
    if (this.refuses) throw new Error('SecurityError');
    return this.items.has(key) ? this.items.get(key) : null;
  }

  setItem(key, value) {
    if (this.refuses) throw new Error('SecurityError');
    this.items.set(key, value);
  }
}

// The window's location and history: replaceState changes the address.
function fakeWindow(href) {
  const location = {href, search: new URL(href).search};
  const history = {state: null, replaced: [],
    replaceState(state, title, url) {
      this.replaced.push(url);
      location.href = url;
      location.search = new URL(url).search;
    }};
  return {location, history};
}

function setUp(href, storage) {
  const {location, history} = fakeWindow(href);
  const names = new Set();
  const root = {classList: {toggle: (name, on) => (on ? names.add(name) : names.delete(name))}};
  const listeners = [];
  const button = {textContent: '', title: '', addEventListener: (type, fn) => listeners.push(fn)};
  const wall = new WallView({root, button, storage, location, history});
  return {wall, location, history, button, isWall: () => names.has('hdx-wall'),
    click: () => listeners.forEach((fn) => fn())};
}

const kPage = 'https://desk.example/heraldix/index.html';

test('a page opens in the view its address names, else in the one this browser remembers', () => {
  const cases = [
    {search: '', stored: null, view: 'desk'},
    {search: '', stored: 'wall', view: 'wall'},
    {search: '', stored: 'desk', view: 'desk'},
    {search: '', stored: 'garbage', view: 'desk'},
    {search: '?view=wall', stored: null, view: 'wall'},
    {search: '?view=wall', stored: 'desk', view: 'wall'},
    {search: '?view=desk', stored: 'wall', view: 'desk'},
    {search: '?lang=de&view=wall', stored: 'desk', view: 'wall'},
    {search: '?view=poster', stored: 'wall', view: 'wall'},
    {search: '?view=WALL', stored: null, view: 'desk'},
  ];
  for (const c of cases) {
    const storage = new FakeStorage(c.stored === null ? {} : {'heraldix.view': c.stored});
    assert.equal(chosenView(c.search, storage), c.view, `${c.search} with ${c.stored} remembered`);
    const {isWall, button} = setUp(kPage + c.search, storage);
    assert.equal(isWall(), c.view === 'wall', `${c.search}: the class on <html>`);
    assert.equal(button.textContent, c.view === 'wall' ? 'Leave wall view' : 'Wall view');
  }
  assert.equal(chosenView('', new FakeStorage({}, {refuses: true})), 'desk',
      'a browser that forbids storage');
});

test('the button switches the view, remembers it and takes the view off the address', () => {
  const cases = [
    {name: 'plain address', href: kPage, stored: null, after: kPage},
    {name: 'address names the wall', href: `${kPage}?view=wall`, stored: 'desk', after: kPage},
    {name: 'other parameters stay', href: `${kPage}?lang=de&view=desk#top`, stored: 'wall',
      after: `${kPage}?lang=de#top`},
  ];
  for (const c of cases) {
    const storage = new FakeStorage(c.stored === null ? {} : {'heraldix.view': c.stored});
    const {wall, location, history, isWall, click} = setUp(c.href, storage);
    const first = wall.view;
    click();
    assert.notEqual(wall.view, first, `${c.name}: switched`);
    assert.equal(isWall(), wall.view === 'wall', c.name);
    assert.equal(storage.getItem('heraldix.view'), wall.view, `${c.name}: remembered`);
    assert.equal(location.href, c.after, c.name);
    assert.equal(history.replaced.length, c.href === c.after ? 0 : 1, `${c.name}: history`);
    // What a reload of the address now shows.
    assert.equal(chosenView(location.search, storage), wall.view, `${c.name}: after a reload`);
    click();
    assert.equal(wall.view, first, `${c.name}: and back`);
    assert.equal(storage.getItem('heraldix.view'), first, `${c.name}: remembered back`);
  }
});

test('without storage the switch still works for the page', () => {
  const {wall, isWall, click} = setUp(kPage, new FakeStorage({}, {refuses: true}));
  click();
  assert.equal(wall.view, 'wall');
  assert.equal(isWall(), true);
});
