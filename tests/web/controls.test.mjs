// The start page's controls against a small fake document: what Escape
// stops, when a slider's value is saved and applied, and how the voices are
// offered.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Controls, kSliderRestMs, languageName, voiceGroups} from '../../web/controls.js';
import {FakeClock} from './fakes.mjs';

globalThis.navigator = globalThis.navigator || {language: 'en-US'};

class FakeTarget {
  constructor() {
    this.listeners = [];
  }

  addEventListener(type, fn) {
    this.listeners.push([type, fn]);
  }

  // Sends an event of `type` with `fields` to this target; returns the event.
  fire(type, fields = {}, target = this) {
    const event = {type, target, defaultPrevented: false, ...fields,
      preventDefault() {
        this.defaultPrevented = true;
      }};
    for (const [t, fn] of this.listeners) if (t === type) fn(event);
    return event;
  }
}

class FakeElement extends FakeTarget {
  constructor(doc, localName, id = '') {
    super();
    Object.assign(this, {ownerDocument: doc, localName, id, value: '', checked: false,
      hidden: false, textContent: '', attributes: {}});
  }

  setAttribute(name, value) {
    this.attributes[name] = value;
  }

  replaceChildren(...children) {
    this.children = children;
  }

  append(...children) {
    this.children = [...(this.children || []), ...children];
  }
}

const kTags = {'hdx-voice': 'select', 'hdx-lang': 'select', 'hdx-outage-reminder': 'select',
  'hdx-rate': 'input', 'hdx-volume': 'input', 'hdx-fanfare': 'input', 'hdx-desktop': 'input',
  'hdx-critical-quiet': 'input', 'hdx-quiet-note': 'p'};

class FakeDocument extends FakeTarget {
  constructor() {
    super();
    this.defaultView = new FakeTarget();
    this.body = new FakeElement(this, 'body');
    this.elements = new Map();
  }

  getElementById(id) {
    if (!this.elements.has(id)) this.elements.set(id, new FakeElement(this, kTags[id] || 'button', id));
    return this.elements.get(id);
  }

  createElement(name) {
    return new FakeElement(this, name);
  }

  // A key pressed with the focus on `target`: the event bubbles to the document.
  press(key, target, fields = {}) {
    return this.fire('keydown', {key, ...fields}, target);
  }
}

class FakeStorage {
  constructor() {
    this.items = new Map();
    this.writes = 0;
  }

  getItem(key) {
    return this.items.has(key) ? this.items.get(key) : null;
  }

  setItem(key, value) {
    this.writes++;
    this.items.set(key, value);
  }
}

function setUp(storage = new FakeStorage()) {
  const clock = new FakeClock();
  const doc = new FakeDocument();
  const told = {stops: 0, changes: [], tests: []};
  const controls = new Controls(doc, storage, {
    change: (s) => told.changes.push({...s}),
    stop: () => told.stops++,
    markAllRead: () => {},
    testVoice: () => told.tests.push({...controls.settings}),
    wantDesktop: async () => false,
  }, clock);
  return {clock, doc, storage, told, controls, el: (id) => doc.getElementById(id)};
}

// A control inside the "Voice and alerts" panel (a <details>), open or not.
function inPanel(open) {
  return (doc) => {
    const summary = {focused: false, focus() {
      this.focused = true;
    }};
    const panel = {open, summary, querySelector: (s) => (s === 'summary' ? summary : null)};
    const control = doc.getElementById('hdx-fanfare');
    control.panel = panel;
    control.closest = (selector) => (selector === 'details[open]' && panel.open ? panel : null);
    return control;
  };
}

test('Escape stops the announcements, unless it belongs to a list or panel it closes', () => {
  const cases = [
    {name: 'on the page', target: (doc) => doc.body, stops: 1},
    {name: 'on the Stop button', target: (doc) => doc.getElementById('hdx-stop'), stops: 1},
    {name: 'on a slider', target: (doc) => doc.getElementById('hdx-volume'), stops: 1},
    {name: 'in the language dropdown', target: (doc) => doc.getElementById('hdx-lang'), stops: 0},
    {name: 'in the voice dropdown', target: (doc) => doc.getElementById('hdx-voice'), stops: 0},
    {name: 'that a list closed on', target: (doc) => doc.body, prevented: true, stops: 0},
    {name: 'another key', target: (doc) => doc.body, key: 'Enter', stops: 0},
    {name: 'in the open settings panel', target: inPanel(true), stops: 0, closes: true},
    {name: 'in the closed settings panel', target: inPanel(false), stops: 1},
  ];
  for (const c of cases) {
    const {doc, told} = setUp();
    const target = c.target(doc);
    doc.press(c.key || 'Escape', target, {defaultPrevented: Boolean(c.prevented)});
    assert.equal(told.stops, c.stops, c.name);
    if (c.closes) {
      assert.equal(target.panel.open, false, `${c.name}: the panel closes`);
      assert.equal(target.panel.summary.focused, true, `${c.name}: its summary takes the focus`);
    }
  }
  const {el, told} = setUp();
  el('hdx-stop').fire('click');
  assert.equal(told.stops, 1, 'the Stop button');
});

test('a slider stepped by keys is saved and applied once, when it rests', async () => {
  for (const [id, name] of [['hdx-volume', 'volume'], ['hdx-rate', 'rate']]) {
    const {clock, el, storage, told} = setUp();
    const writes = storage.writes;
    for (const value of ['0.9', '0.8', '0.7', '0.6', '0.5']) {
      el(id).value = value;
      el(id).fire('change');
      await clock.advance(kSliderRestMs / 2);
    }
    assert.deepEqual(told.changes, [], `${name}: nothing applied while it moves`);
    assert.equal(storage.writes, writes, `${name}: nothing saved while it moves`);
    assert.equal(el(id).value, '0.5', `${name}: the slider keeps its place`);
    await clock.advance(kSliderRestMs);
    assert.deepEqual(told.changes.map((s) => s[name]), [0.5], name);
    assert.equal(storage.writes, writes + 1, name);
    assert.equal(JSON.parse(storage.getItem('heraldix.settings'))[name], 0.5, name);
  }
});

test('a value still resting goes with the next change, and with "Test voice" at once',
    async () => {
      const {clock, el, told} = setUp();
      el('hdx-volume').value = '0.3';
      el('hdx-volume').fire('change');
      el('hdx-mute').fire('click');
      assert.deepEqual(told.changes.map((s) => [s.muted, s.volume]), [[true, 0.3]]);
      await clock.advance(kSliderRestMs * 2);
      assert.equal(told.changes.length, 1, 'not applied a second time');

      el('hdx-rate').value = '1.5';
      el('hdx-rate').fire('change');
      el('hdx-test').fire('click');
      assert.deepEqual(told.tests.map((s) => s.rate), [1.5]);
      assert.equal(told.changes.at(-1).rate, 1.5);
    });

// Voices as a system with many variants lists them (the browser's order).
const voice = (name, lang) => ({name, lang, voiceURI: `${name}/${lang}`});
const kVoices = [
  voice('Zoe', 'en-US'), voice('Anna', 'de-DE'), voice('Max', 'en-GB'), voice('Adam', 'en-US'),
  voice('Kurt', 'de-AT'), voice('Rp', 'en-GB-x-rp'), voice('Lea', 'fr-FR'), voice('Odd', ''),
];
const namesOf = (groups) => groups.map((g) => [g.lang, g.voices.map((v) => v.name)]);

test('voices are offered by language: the page\'s first, the chosen voice wherever it is', () => {
  const cases = [
    {name: 'no language chosen: the page\'s', settings: {lang: '', voiceURI: ''}, page: 'en-US',
      groups: [['en-US', ['Adam', 'Zoe']]]},
    {name: 'no language chosen, none of the page\'s own: all its variants, by their names',
      settings: {lang: '', voiceURI: ''}, page: 'en',
      groups: [['en-US', ['Adam', 'Zoe']], ['en-GB', ['Max']], ['en-GB-x-rp', ['Rp']]]},
    {name: 'a language chosen: its voices only', settings: {lang: 'de-DE', voiceURI: ''},
      page: 'en-US', groups: [['de-DE', ['Anna']]]},
    {name: 'a voice of another language chosen: offered too, after the page\'s',
      settings: {lang: '', voiceURI: 'Lea/fr-FR'}, page: 'en-GB',
      groups: [['en-GB', ['Max']], ['fr-FR', ['Lea']]]},
    {name: 'a language and a voice without one chosen', settings: {lang: 'de-AT', voiceURI: 'Odd/'},
      page: 'de-DE', groups: [['de-AT', ['Kurt']], ['', ['Odd']]]},
    {name: 'the page\'s language chosen', settings: {lang: 'en-GB', voiceURI: 'Zoe/en-US'},
      page: 'en-GB', groups: [['en-GB', ['Max']], ['en-US', ['Zoe']]]},
  ];
  for (const c of cases) {
    const groups = voiceGroups(kVoices, c.settings, c.page);
    // The order among the page's variants other than its own is by their names.
    assert.deepEqual(namesOf(groups), c.groups, c.name);
    assert.ok(groups.every((g) => g.label !== ''), `${c.name}: each group named`);
  }
  const [american, british] = voiceGroups(kVoices, {lang: '', voiceURI: ''}, 'en');
  assert.equal(british.label, languageName('en-GB'));
  assert.notEqual(american.label, british.label);
});

test('the voice list holds groups of options; a choice is kept as the voice\'s address', () => {
  const {el, controls, storage} = setUp();
  controls.settings.lang = 'en-US';
  controls.setVoices(kVoices);
  const [choice, ...groups] = el('hdx-voice').children;
  assert.deepEqual([choice.value, choice.textContent], ['', 'The browser\'s choice']);
  assert.deepEqual(groups.map((g) => [g.localName, g.children.map((o) => [o.value, o.textContent])]),
      [['optgroup', [['Adam/en-US', 'Adam'], ['Zoe/en-US', 'Zoe']]]]);
  el('hdx-voice').value = 'Zoe/en-US';
  el('hdx-voice').fire('change', {target: el('hdx-voice')});
  assert.equal(JSON.parse(storage.getItem('heraldix.settings')).voiceURI, 'Zoe/en-US');
  assert.equal(el('hdx-voice').value, 'Zoe/en-US', 'shown as chosen');
});

test('the reminder while contact is lost: 5 min at first, kept by the browser, off at 0; a kept ' +
    'value that is none of the choices is shown as it is', () => {
  const choices = (el) => el('hdx-outage-reminder').children.map((o) => [o.value, o.textContent]);
  const {el, storage, told} = setUp();
  assert.equal(el('hdx-outage-reminder').value, '5');
  assert.deepEqual(choices(el).map(([, label]) => label), ['Off', 'every 1 min', 'every 2 min',
    'every 5 min', 'every 10 min', 'every 15 min', 'every 30 min']);
  el('hdx-outage-reminder').value = '0';
  el('hdx-outage-reminder').fire('change');
  assert.equal(told.changes.at(-1).outageReminderMinutes, 0);
  const again = setUp(storage);
  assert.equal(again.el('hdx-outage-reminder').value, '0', 'kept for the next page');
  const cases = [
    {kept: 0.1, value: '0.1', extra: ['0.1', 'every 6 s']},
    {kept: 45, value: '45', extra: ['45', 'every 45 min']},
    {kept: 500, value: '60', extra: ['60', 'every 60 min']},
    {kept: -3, value: '0', extra: null},
    {kept: '5', value: '5', extra: null},
  ];
  for (const c of cases) {
    const stored = new FakeStorage();
    stored.setItem('heraldix.settings', JSON.stringify({outageReminderMinutes: c.kept}));
    const {el: kept, controls} = setUp(stored);
    assert.equal(kept('hdx-outage-reminder').value, c.value, String(c.kept));
    assert.equal(controls.settings.outageReminderMinutes, Number(c.value), String(c.kept));
    const shown = choices(kept);
    assert.equal(shown.length, c.extra ? 8 : 7, String(c.kept));
    if (c.extra) assert.ok(shown.some((o) => o.join() === c.extra.join()), String(c.kept));
  }
});
