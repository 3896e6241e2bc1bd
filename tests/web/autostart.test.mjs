// The page's return after a reload: what it asks the browser about sound
// without a click (against small fakes of Firefox's autoplay policy and of
// Chromium's audio context), what the browser remembers, what the page does
// with both, and the start button as a prompt.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {StartMemory, comeBack, kAudioSettleMs, showPrompt, soundAllowedWithoutClick} from
  '../../web/autostart.js';
import {FakeDocument} from './fake-dom.mjs';
import {FakeClock} from './fakes.mjs';

// An audio context that starts in `state`, turns `later` (if given) after
// `afterMs`, and records whether it was closed.
function audioContextClass(clock, made, {state = 'suspended', later, afterMs = 0, throws} = {}) {
  return class {
    constructor() {
      if (throws) throw new Error('no audio device');
      this.state = state;
      this.listeners = new Set();
      this.closed = false;
      made.push(this);
      if (later) {
        clock.setTimeout(() => {
          this.state = later;
          for (const fn of this.listeners) fn();
        }, afterMs);
      }
    }

    addEventListener(type, fn) {
      if (type === 'statechange') this.listeners.add(fn);
    }

    removeEventListener(type, fn) {
      this.listeners.delete(fn);
    }

    close() {
      this.closed = true;
      return Promise.resolve();
    }
  };
}

const firefox = (policy) => ({getAutoplayPolicy: (kind) => {
  if (kind !== 'mediaelement') throw new TypeError(`not asked for ${kind}`);
  return policy;
}});

test('sound without a click: the browser\'s policy where it tells one, else a fresh audio ' +
    'context that runs', async () => {
  const cases = [
    // Firefox: its policy decides; headless Firefox's audio never runs, allowed or not.
    {name: 'Firefox, autoplay allowed', navigator: firefox('allowed'), audio: {}, allowed: true,
      probes: 0},
    {name: 'Firefox, muted autoplay only (its default)', navigator: firefox('allowed-muted'),
      audio: {state: 'running'}, allowed: false, probes: 0},
    {name: 'Firefox, autoplay blocked', navigator: firefox('disallowed'), audio: {state: 'running'},
      allowed: false, probes: 0},
    {name: 'a policy call that throws falls back to the audio context',
      navigator: {getAutoplayPolicy: () => {
        throw new TypeError('unknown kind');
      }}, audio: {state: 'running'}, allowed: true, probes: 1},
    // Chromium: no policy to ask; its audio context runs at once under
    // --autoplay-policy=no-user-gesture-required.
    {name: 'Chromium under the kiosk switch', navigator: {}, audio: {state: 'running'},
      allowed: true, probes: 1},
    {name: 'Chromium without it', navigator: {}, audio: {state: 'suspended'}, allowed: false,
      probes: 1},
    {name: 'a context that starts running a moment later', navigator: {},
      audio: {later: 'running', afterMs: kAudioSettleMs / 2}, allowed: true, probes: 1},
    {name: 'a context that starts running too late', navigator: {},
      audio: {later: 'running', afterMs: kAudioSettleMs + 50}, allowed: false, probes: 1},
    {name: 'a context that closes instead', navigator: {},
      audio: {later: 'closed', afterMs: 10}, allowed: false, probes: 1},
    {name: 'no audio device', navigator: {}, audio: {throws: true}, allowed: false, probes: 0},
    {name: 'no Web Audio at all', navigator: {}, audio: null, allowed: false, probes: 0},
  ];
  for (const c of cases) {
    const clock = new FakeClock();
    const made = [];
    const AudioContext = c.audio ? audioContextClass(clock, made, c.audio) : undefined;
    let answer = 'pending';
    soundAllowedWithoutClick({navigator: c.navigator, AudioContext, timers: clock})
        .then((allowed) => (answer = allowed));
    await clock.advance(kAudioSettleMs + 100);
    assert.equal(answer, c.allowed, c.name);
    assert.equal(made.length, c.probes, `${c.name}: audio contexts made`);
    assert.ok(made.every((context) => context.closed), `${c.name}: the probe is closed`);
  }
});

// A localStorage with what it holds in `items`; `refuse` makes it throw as a
// browser's storage does when a policy or a full disk refuses it.
function fakeStorage({refuse = false} = {}) {
  const items = new Map();
  const guard = () => {
    if (refuse) throw new DOMException('refused', 'SecurityError');
  };
  return {items,
    getItem: (k) => (guard(), items.has(k) ? items.get(k) : null),
    setItem: (k, v) => (guard(), items.set(k, String(v))),
    removeItem: (k) => (guard(), items.delete(k))};
}

test('the browser remembers a start and a later stop, across pages of it; refused storage ' +
    'remembers nothing and throws nothing', () => {
  const storage = fakeStorage();
  const page = new StartMemory(storage);
  assert.equal(page.last, '');
  page.remember();
  const [key] = storage.items.keys();
  const reloaded = new StartMemory(storage);
  assert.equal(reloaded.last, 'started');
  reloaded.stopped();
  assert.equal(new StartMemory(storage).last, 'stopped');
  new StartMemory(storage).remember();
  assert.equal(new StartMemory(storage).last, 'started', 'a click after a stop');
  // Something else under its key (a hand edit) is neither.
  storage.setItem(key, 'true');
  assert.equal(new StartMemory(storage).last, '');

  const refused = new StartMemory(fakeStorage({refuse: true}));
  refused.remember();
  refused.stopped();
  assert.equal(refused.last, '');
});

test('at a load the page starts by itself only when started before, not stopped, and sound ' +
    'is allowed; else, started before, it prompts', async () => {
  const cases = [
    {name: 'never started here', last: '', allowed: true, result: 'never', done: [],
      asked: false},
    {name: 'started, sound allowed', last: 'started', allowed: true, result: 'started',
      done: ['start'], asked: true},
    {name: 'started, no leave to speak', last: 'started', allowed: false, result: 'prompt',
      done: ['prompt'], asked: true},
    {name: 'stopped by the user, sound allowed', last: 'stopped', allowed: true,
      result: 'prompt', done: ['prompt'], asked: false},
  ];
  for (const c of cases) {
    const done = [];
    let asked = false;
    const result = await comeBack({
      memory: {last: c.last},
      soundAllowed: async () => {
        asked = true;
        return c.allowed;
      },
      start: () => done.push('start'),
      prompt: () => done.push('prompt'),
    });
    assert.equal(result, c.result, c.name);
    assert.deepEqual(done, c.done, c.name);
    // A browser that never started gets no audio context (and no warning about one).
    assert.equal(asked, c.asked, `${c.name}: asked the browser`);
  }
});

test('the prompt grows the start button, keeps its label, says why, and goes away whole', () => {
  const doc = new FakeDocument();
  const button = doc.getElementById('hdx-start', 'button');
  button.append('Start announcements');
  doc.body.append(button);
  showPrompt(button, true);
  showPrompt(button, true);  // shown twice: one reason
  assert.ok(button.classList.contains('hdx-prompt'));
  assert.ok(doc.body.classList.contains('hdx-off-until-click'));
  assert.equal(button.querySelectorAll('.hdx-prompt-why').length, 1);
  assert.equal(button.textContent, 'Start announcements Announcements are off until a click.');
  showPrompt(button, false);
  assert.equal(button.textContent, 'Start announcements');
  assert.equal(button.classList.contains('hdx-prompt'), false);
  assert.equal(doc.body.classList.contains('hdx-off-until-click'), false);
});
