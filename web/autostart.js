// A page whose announcements were started in this browser comes back by
// itself after a reload, a browser restart or a power cut, when the browser
// lets pages make sound without a click (a wall screen's browser set up for
// kiosk use, see deploy/README.md). Otherwise it says, in the title and with
// the start button grown into a large prompt, that the announcements are off
// until a click. A press on "Stop now" is remembered too: such a page shows
// the prompt after a reload and waits for a click.

const kStorageKey = 'heraldix.started';
// How long a fresh audio context may take to say that it runs.
export const kAudioSettleMs = 300;

// Whether this browser started the announcements before, and whether the
// user stopped them since, kept in its local storage and shared by its tabs.
export class StartMemory {
  constructor(storage) {
    this.storage = storage;
  }

  // 'started', 'stopped', or '' when this browser never started them.
  get last() {
    try {
      const value = this.storage.getItem(kStorageKey);
      return value === 'started' || value === 'stopped' ? value : '';
    } catch (e) {
      return '';  // storage refused (a private window, a policy)
    }
  }

  remember() {
    this.write(() => this.storage.setItem(kStorageKey, 'started'));
  }

  stopped() {
    this.write(() => this.storage.setItem(kStorageKey, 'stopped'));
  }

  write(change) {
    try {
      change();
    } catch (e) {
      // Not kept: after a reload the page asks for a click, as without memory.
    }
  }
}

// Whether the browser lets this page make sound before any click. Firefox
// tells (navigator.getAutoplayPolicy); Chromium does not, but runs an audio
// context made without a click only when its autoplay policy allows sound,
// and then also speaks without one. `env`: {navigator, AudioContext,
// timers: {setTimeout, clearTimeout}}.
export async function soundAllowedWithoutClick({navigator, AudioContext, timers}) {
  if (navigator && typeof navigator.getAutoplayPolicy === 'function') {
    try {
      return navigator.getAutoplayPolicy('mediaelement') === 'allowed';
    } catch (e) {
      // An engine that knows the call but not this kind: ask an audio context.
    }
  }
  if (!AudioContext) return false;
  let context;
  try {
    context = new AudioContext();
  } catch (e) {
    return false;
  }
  try {
    return await runsSoon(context, timers);
  } finally {
    context.close().catch(() => {});
  }
}

// Whether `context` is running, or starts to within kAudioSettleMs.
function runsSoon(context, timers) {
  if (context.state === 'running') return Promise.resolve(true);
  return new Promise((resolve) => {
    const done = (runs) => {
      timers.clearTimeout(timer);
      context.removeEventListener('statechange', changed);
      resolve(runs);
    };
    const changed = () => {
      if (context.state === 'running') done(true);
    };
    const timer = timers.setTimeout(() => done(false), kAudioSettleMs);
    context.addEventListener('statechange', changed);
  });
}

// At a page's load: starts the announcements (start()) when this browser
// started them before, nobody stopped them, and it lets the page make sound
// without a click; else shows the prompt (prompt()) when it started them
// before. A browser that never started them gets neither. Resolves to
// 'started', 'prompt' or 'never'.
export async function comeBack({memory, soundAllowed, start, prompt}) {
  const last = memory.last;
  if (last === '') return 'never';
  if (last === 'started' && await soundAllowed()) {
    start();
    return 'started';
  }
  prompt();
  return 'prompt';
}

// The start button as a large, full-width prompt that says why nothing is
// said, or back to its plain form. Its label stays "Start announcements".
export function showPrompt(button, shown) {
  const doc = button.ownerDocument;
  button.classList.toggle('hdx-prompt', shown);
  doc.body.classList.toggle('hdx-off-until-click', shown);
  let why = button.querySelector('.hdx-prompt-why');
  if (!shown) {
    if (why) why.remove();
    return;
  }
  if (!why) {
    why = doc.createElement('span');
    why.className = 'hdx-prompt-why';
    button.append(why);
  }
  why.textContent = ' Announcements are off until a click.';  // the space: for the button's name
}
