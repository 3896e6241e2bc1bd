// A small fake document for the start page's views: elements with
// children, text, classes, data attributes, listeners and a box on the
// screen; enough for what the views build and read, nothing more.

class FakeClassList {
  constructor() {
    this.names = new Set();
  }

  contains(name) {
    return this.names.has(name);
  }

  toggle(name, on = !this.names.has(name)) {
    if (on) this.names.add(name);
    else this.names.delete(name);
    return on;
  }

  add(name) {
    this.names.add(name);
  }
}

export class FakeElement {
  constructor(doc, localName, id = '') {
    Object.assign(this, {ownerDocument: doc, localName, id, hidden: false, title: '',
      type: '', dataset: {}, attributes: {}, children: [], listeners: [], parent: null,
      scrollTop: 0, box: {top: 0, bottom: 0, height: 0}});
    this.classList = new FakeClassList();
    this.text = '';
  }

  get className() {
    return [...this.classList.names].join(' ');
  }

  set className(names) {
    this.classList.names = new Set(names.split(' ').filter(Boolean));
  }

  // Its own text, or its children's: strings and elements, in order.
  get textContent() {
    if (this.children.length === 0) return this.text;
    return this.children.map((c) => (typeof c === 'string' ? c : c.textContent)).join('');
  }

  set textContent(text) {
    this.children = [];
    this.text = String(text);
  }

  // A table body's rows.
  get rows() {
    return this.children.filter((c) => c.localName === 'tr');
  }

  append(...children) {
    for (const c of children) if (typeof c !== 'string') c.parent = this;
    this.children.push(...children);
  }

  // Puts `child` before `reference` (at the end without one), moving it from
  // where it was.
  insertBefore(child, reference) {
    if (child.parent) child.remove();
    child.parent = this;
    const at = reference ? this.children.indexOf(reference) : -1;
    if (at < 0) this.children.push(child);
    else this.children.splice(at, 0, child);
  }

  remove() {
    if (!this.parent) return;
    const siblings = this.parent.children;
    siblings.splice(siblings.indexOf(this), 1);
    this.parent = null;
  }

  replaceChildren(...children) {
    this.children = [];
    this.text = '';
    this.append(...children);
  }

  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }

  addEventListener(type, fn) {
    this.listeners.push([type, fn]);
  }

  click() {
    for (const [type, fn] of this.listeners) if (type === 'click') fn({type, target: this});
  }

  focus() {
    this.ownerDocument.activeElement = this;
  }

  contains(other) {
    for (let e = other; e; e = e.parent) if (e === this) return true;
    return false;
  }

  // Every element below this one, in document order.
  descendants() {
    const below = [];
    for (const c of this.children) {
      if (typeof c === 'string') continue;
      below.push(c, ...c.descendants());
    }
    return below;
  }

  // Only tag names (`button`, `thead`) and classes (`.hdx-tag`) are asked for.
  querySelectorAll(selector) {
    const match = selector.startsWith('.') ? (e) => e.classList.contains(selector.slice(1)) :
        (e) => e.localName === selector;
    return this.descendants().filter(match);
  }

  querySelector(selector) {
    return this.querySelectorAll(selector)[0] || null;
  }

  getBoundingClientRect() {
    return {...this.box};
  }
}

export class FakeDocument {
  constructor() {
    this.elements = new Map();
    this.body = new FakeElement(this, 'body');
    this.activeElement = this.body;
    this.title = '';
    this.hidden = false;
  }

  // The element of `id`, made on first use as a `localName`.
  getElementById(id, localName = 'div') {
    if (!this.elements.has(id)) this.elements.set(id, new FakeElement(this, localName, id));
    return this.elements.get(id);
  }

  createElement(name) {
    return new FakeElement(this, name);
  }
}
