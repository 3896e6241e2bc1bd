// The critical banner against a small fake document. It is an alert region:
// a screen reader says whatever is added to it, so an entry already shown
// must stay the same node, untouched, from one look to the next.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {showCriticalBanner} from '../../web/critical-banner.js';

globalThis.navigator = globalThis.navigator || {language: 'en-US'};

class FakeNode {
  constructor(doc, localName) {
    Object.assign(this, {ownerDocument: doc, localName, children: [], parentNode: null,
      dataset: {}, className: '', hidden: false, ownText: '', listeners: [], attributes: {}});
  }

  get textContent() {
    return this.ownText + this.children.map((c) => c.textContent).join('');
  }

  set textContent(text) {
    this.children = [];
    this.ownText = text;
  }

  append(...nodes) {
    for (const node of nodes) this.insertBefore(node, null);
  }

  insertBefore(node, reference) {
    const child = typeof node === 'string' ? Object.assign(new FakeNode(this.ownerDocument, '#text'),
        {ownText: node}) : node;
    if (child.parentNode) child.remove();
    const at = reference ? this.children.indexOf(reference) : this.children.length;
    this.children.splice(at, 0, child);
    child.parentNode = this;
    this.ownerDocument.added.push(child);
  }

  remove() {
    const siblings = this.parentNode.children;
    siblings.splice(siblings.indexOf(this), 1);
    this.parentNode = null;
  }

  contains(node) {
    return node === this || this.children.some((c) => c.contains(node));
  }

  querySelector(selector) {
    for (const child of this.children) {
      if (child.localName === selector) return child;
      const found = child.querySelector(selector);
      if (found) return found;
    }
    return null;
  }

  setAttribute(name, value) {
    this.attributes[name] = value;
  }

  addEventListener(type, fn) {
    this.listeners.push([type, fn]);
  }

  click() {
    for (const [type, fn] of this.listeners) if (type === 'click') fn({type});
  }

  focus() {
    this.ownerDocument.activeElement = this;
  }
}

class FakeDocument {
  constructor() {
    this.added = [];
    this.activeElement = null;
  }

  createElement(name) {
    return new FakeNode(this, name);
  }
}

const entry = (i) => ({key: String(1765950000 + i), time: `10:0${i}`, text: `CRITICAL: core ${i} down`});

function setUp() {
  const doc = new FakeDocument();
  const box = doc.createElement('section');
  const pressed = [];
  const handlers = {onAcknowledge: (key) => pressed.push(key), onAcknowledgeAll: () => pressed.push('all')};
  const show = (waiting, more = {}) => {
    doc.added = [];
    showCriticalBanner(box, {waiting, repeatSeconds: 30, ...more}, more.handlers || handlers);
    // What was put into the banner itself or its list, not inside a new entry.
    const list = box.children.find((c) => c.className === 'hdx-critical-list');
    return doc.added.filter((n) => n.parentNode === box || n.parentNode === list);
  };
  const items = () => box.children.find((c) => c.className === 'hdx-critical-list').children;
  return {doc, box, pressed, show, items};
}

test('entries already shown stay untouched: only what is new is added', () => {
  const {box, show, items} = setUp();
  show([entry(1), entry(2), entry(3)]);
  const first = [...items()];
  assert.equal(first.length, 3);
  assert.equal(box.querySelector('button').textContent, 'Acknowledge');

  const cases = [
    {name: 'a fourth comes: it and "Acknowledge all" are added', waiting: [1, 2, 3, 4],
      added: ['div', 'button']},
    {name: 'the same again: nothing is touched', waiting: [1, 2, 3, 4], added: []},
    {name: 'the second goes: nothing is added', waiting: [1, 3, 4], added: []},
    {name: 'down to two: "Acknowledge all" goes, nothing is added', waiting: [3, 4], added: []},
  ];
  for (const c of cases) {
    const before = new Map(items().map((n) => [n.dataset.key, n]));
    const added = show(c.waiting.map(entry));
    assert.deepEqual(added.map((n) => n.localName), c.added, c.name);
    assert.deepEqual(items().map((n) => n.dataset.key), c.waiting.map((i) => entry(i).key), c.name);
    for (const node of items()) {
      if (before.has(node.dataset.key)) assert.equal(node, before.get(node.dataset.key), c.name);
    }
    assert.equal(box.children.some((n) => n.className === 'hdx-critical-all'), c.waiting.length > 3,
        c.name);
  }
  assert.equal(items()[0], first[2], 'the third is still the node first shown');
});

test('a person elsewhere took one: it moves to the taken part once, with its note', () => {
  const {show, items} = setUp();
  show([entry(1), entry(2)]);
  const added = show([entry(2)], {acknowledged: [{...entry(1), note: 'acknowledged by CORP\\ann at 10:05'}]});
  assert.deepEqual(added.map((n) => n.className),
      ['hdx-critical-head hdx-critical-taken-head', 'hdx-critical-item hdx-critical-taken']);
  assert.match(items().at(-1).textContent, /acknowledged by CORP\\ann at 10:05$/);
  assert.deepEqual(show([entry(2)], {acknowledged: [{...entry(1), note: 'acknowledged by CORP\\ann at 10:05'}],
    repeatSeconds: 60}), [], 'only the heading\'s words changed');
});

test('buttons call the handlers of the latest look, and the focus moves on', () => {
  const {doc, box, pressed, show, items} = setUp();
  show([entry(1), entry(2), entry(3), entry(4)]);
  const later = [];
  const handlers = {onAcknowledge: (key) => later.push(key), onAcknowledgeAll: () => later.push('all')};
  show([entry(1), entry(2), entry(3), entry(4)], {handlers, repeatSeconds: 60});
  items()[0].querySelector('button').click();
  box.children.find((n) => n.className === 'hdx-critical-all').click();
  assert.deepEqual(pressed, []);
  assert.deepEqual(later, [entry(1).key, 'all']);

  items()[1].querySelector('button').focus();
  show([entry(1), entry(3), entry(4)], {handlers});
  assert.ok(box.contains(doc.activeElement), 'a button of the banner has the focus');
  assert.equal(doc.activeElement, items()[0].querySelector('button'), 'the first one left');
  show([], {handlers});
  assert.equal(box.hidden, true);
});
