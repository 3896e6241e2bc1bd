'use strict';
// An init script for every document of a test browser context (start page,
// page frame, herald). It records into the top window's __hdxTrace, as JSON
// texts, what the page does:
//   {what: 'speak', text, frame}   a text handed to speechSynthesis.speak
//   {what: 'spoken', text}         the fake voice finished it
//   {what: 'refused', text}        the fake voice refused it (no click yet)
//   {what: 'herald', state, mouth}  the herald's class changed; mouth lists
//                                   the CSS animations running on his mouth
//   {what: 'row', text, reading}   a table row was marked or unmarked
//   {what: 'tone'}                 an oscillator started (the fanfare)
//   {what: 'toneCut'}              an oscillator was told to stop at once
//   {what: 'status', text}         the start page's live status line changed
//   {what: 'notification', title, body, requireInteraction}  a desktop
//                                   notification was shown
// Headless Chromium never hides a tab: a test sets window.__hdxHidden = true
// to make document.hidden true.
// A 'speak' entry also holds the utterance's rate, volume and lang.
// Headless Chromium has no voice, so `voice` chooses a stand-in:
//   'fake'   speaks every text in `ms` milliseconds, firing start and end
//            (speechSynthesis.speaking is true meanwhile); its language is `lang`
//   'strict' like 'fake', but refuses ('not-allowed') until the page was clicked,
//            as Chromium does (Firefox has no such refusal)
//   'gated'  like 'fake', but first hands a silent utterance to the browser's own
//            speechSynthesis and refuses as it does: Chromium answers 'not-allowed'
//            before a click unless its autoplay policy lets pages make sound
//            (it may fail otherwise for want of a voice: that is no refusal)
//   'real'   the browser's own voice: speak, start and end are only recorded
//            ({what: 'speak'}, {what: 'started'}, {what: 'spoken'})
// Every cancel() is recorded as {what: 'cancel'}.

function installTrace({voice, ms, lang = 'en-US'}) {
  let trace;
  try {
    trace = window.top.__hdxTrace || (window.top.__hdxTrace = []);
  } catch (e) {
    return;
  }
  const log = (entry) => trace.push(JSON.stringify({t: Date.now(), ...entry}));
  const frame = window === window.top ? 'top' : 'frame';

  if (voice === 'real' && window.speechSynthesis) {
    const synth = window.speechSynthesis;
    const speak = synth.speak.bind(synth);
    const cancel = synth.cancel.bind(synth);
    synth.speak = (u) => {
      log({what: 'speak', text: u.text, frame});
      u.addEventListener('start', () => log({what: 'started', text: u.text}));
      u.addEventListener('end', () => log({what: 'spoken', text: u.text}));
      u.addEventListener('error', (e) => log({what: 'error', text: u.text, error: e.error}));
      speak(u);
    };
    synth.cancel = () => {
      log({what: 'cancel'});
      cancel();
    };
  }

  // Whether the browser's own speechSynthesis would speak now: its answer
  // to a silent utterance. Once it would, it does for the rest of the page's
  // life; Firefox without a speech service says nothing at all, which is no
  // refusal either.
  const gateOf = (synth) => {
    const speak = synth.speak.bind(synth);
    let passed = false;
    return () => new Promise((resolve) => {
      if (passed) return resolve(true);
      const probe = new SpeechSynthesisUtterance(' ');
      probe.volume = 0;
      const answer = (allowed) => {
        clearTimeout(timer);
        passed = passed || allowed;
        resolve(allowed);
      };
      const timer = setTimeout(() => answer(true), 500);
      probe.addEventListener('error', (e) => answer(e.error !== 'not-allowed'));
      probe.addEventListener('start', () => answer(true));
      speak(probe);
    });
  };

  if (voice !== 'real' && window.speechSynthesis) {
    const synth = window.speechSynthesis;
    const browserGate = gateOf(synth);
    const voices = [{name: 'Stand-in', lang, default: true, localService: true,
      voiceURI: 'stand-in'}];
    const fire = (u, type, init) => {
      const Ctor = type === 'error' ? window.SpeechSynthesisErrorEvent : window.SpeechSynthesisEvent;
      u.dispatchEvent(new Ctor(type, {utterance: u, ...init}));
    };
    synth.getVoices = () => voices.slice();
    // What is being spoken; cancel() ends it with an 'interrupted' error.
    let playing = null;
    Object.defineProperty(synth, 'speaking', {configurable: true, get: () => playing !== null});
    synth.cancel = () => {
      log({what: 'cancel'});
      const p = playing;
      playing = null;
      if (p) {
        clearTimeout(p.timer);
        fire(p.u, 'error', {error: 'interrupted'});
      }
    };
    const refuse = (u) => {
      log({what: 'refused', text: u.text});
      setTimeout(() => fire(u, 'error', {error: 'not-allowed'}), 0);
    };
    synth.speak = (u) => {
      if (voice === 'strict' && !navigator.userActivation.hasBeenActive) {
        refuse(u);
        return;
      }
      const p = {u, timer: 0};
      playing = p;
      if (voice !== 'gated') {
        play(p);
        return;
      }
      browserGate().then((allowed) => {
        if (playing !== p) return;  // cancelled meanwhile
        if (allowed) {
          play(p);
          return;
        }
        playing = null;
        refuse(u);
      });
    };
    const play = (p) => {
      const u = p.u;
      log({what: 'speak', text: u.text, frame, rate: u.rate, volume: u.volume, lang: u.lang});
      p.timer = setTimeout(() => {
        fire(u, 'start', {});
        p.timer = setTimeout(() => {
          if (playing === p) playing = null;
          log({what: 'spoken', text: u.text});
          fire(u, 'end', {});
        }, ms);
      }, 5);
    };
  }

  const hidden = Object.getOwnPropertyDescriptor(Document.prototype, 'hidden');
  Object.defineProperty(Document.prototype, 'hidden', {configurable: true,
    get() {
      return window.__hdxHidden === true || hidden.get.call(this);
    }});
  if (window.Notification) {
    const Original = window.Notification;
    const Recorded = function (title, options = {}) {
      log({what: 'notification', title, body: options.body,
        requireInteraction: Boolean(options.requireInteraction)});
    };
    Object.defineProperty(Recorded, 'permission', {get: () => Original.permission});
    Recorded.requestPermission = (...args) => Original.requestPermission(...args);
    window.Notification = Recorded;
  }

  if (window.OscillatorNode) {
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...args) {
      log({what: 'tone'});
      return start.apply(this, args);
    };
    const stop = OscillatorNode.prototype.stop;
    OscillatorNode.prototype.stop = function (...args) {
      if (args.length === 0) log({what: 'toneCut'});
      return stop.apply(this, args);
    };
  }

  // The herald is an <object>; its SVG document is watched from the page
  // that holds it, as soon as it has loaded.
  const watchHerald = (object) => {
    const svg = object.contentDocument && object.contentDocument.documentElement;
    if (!svg || svg.localName !== 'svg') return;
    new MutationObserver(() => {
      const state = svg.getAttribute('class') || '';
      const mouth = svg.ownerDocument.getElementById('mouth');
      const moving = mouth ? mouth.getAnimations().map((a) => a.animationName || '') : [];
      log({what: 'herald', state, mouth: moving.filter(Boolean)});
    }).observe(svg, {attributes: true, attributeFilter: ['class']});
  };
  document.addEventListener('load', (e) => {
    if (e.target.localName === 'object') watchHerald(e.target);
  }, true);

  new MutationObserver((changes) => {
    for (const c of changes) {
      const status = c.target.nodeType === 1 && c.target.closest('#hdx-status');
      if (status && c.type === 'childList') log({what: 'status', text: status.textContent});
      const tr = c.target;
      if (c.type !== 'attributes' || tr.localName !== 'tr') continue;
      log({what: 'row', text: tr.cells[1] ? tr.cells[1].textContent : '',
        reading: tr.classList.contains('hdx-reading')});
    }
  }).observe(document, {subtree: true, childList: true, attributes: true,
    attributeFilter: ['class']});
}

module.exports = {installTrace};
