/*
 * Heraldix in the browser: the object C that the page's speech lines call,
 * the herald that acts them out, and the hand-over between the start page
 * (index.html, which holds the user's click and so may speak) and the
 * notification page that the program writes and that refreshes itself.
 *
 * The program writes its speech lines ("\tC.Speak \"...\"", "\tC.Play \"...\"")
 * into a block that the browser does not run. They are data: this script
 * parses them strictly and carries them out through a fixed table of
 * methods. Nothing received is evaluated, and texts reach the page only
 * through textContent.
 */
(function (global) {
  'use strict';

  // ---- Speech lines -------------------------------------------------------

  // The methods a speech line may call; anything else is reported and skipped.
  const kMethods = ['Speak', 'Play'];
  const kStatementHead = /C\.([A-Za-z]+)[ \t]+"/y;
  const kLineRest = /[ \t\r]*(?:\n|$)/y;
  const kPauseTag = /\\pau=(\d+)\\/g;
  // A pause longer than this is taken as this long.
  const kMaxPauseMs = 10000;

  // Parses the program's speech lines. Each statement is C.<Method>, blanks,
  // and one text in double quotes that runs to the next double quote, even
  // across a line feed; only blanks may follow it on its line. Returns
  // {statements: [{method, text}], errors: [{offset, reason}]}: a statement
  // that breaks these rules is reported and skipped to the end of its line.
  function parseStatements(source) {
    const statements = [];
    const errors = [];
    let at = 0;
    const skipLine = () => {
      const lf = source.indexOf('\n', at);
      at = lf < 0 ? source.length : lf + 1;
    };
    while (at < source.length) {
      const c = source[at];
      if (c === ' ' || c === '\t' || c === '\r' || c === '\n') {
        at++;
        continue;
      }
      kStatementHead.lastIndex = at;
      const head = kStatementHead.exec(source);
      if (!head) {
        errors.push({offset: at, reason: 'not a statement'});
        skipLine();
        continue;
      }
      const open = kStatementHead.lastIndex;
      const close = source.indexOf('"', open);
      if (close < 0) {
        errors.push({offset: at, reason: 'text without its closing quote'});
        break;
      }
      const start = at;
      at = close + 1;
      kLineRest.lastIndex = at;
      if (!kLineRest.exec(source)) {
        errors.push({offset: start, reason: 'unexpected text after the statement'});
        skipLine();
        continue;
      }
      at = kLineRest.lastIndex;
      if (!kMethods.includes(head[1])) {
        errors.push({offset: start, reason: 'unknown method ' + head[1]});
        continue;
      }
      statements.push({method: head[1], text: source.slice(open, close)});
    }
    return {statements, errors};
  }

  // Splits a text to speak at its pause tags (\pau=N\). Returns a list of
  // {say: text} and {pause: ms} in order; blank pieces are left out.
  function splitPauses(text) {
    const parts = [];
    let from = 0;
    kPauseTag.lastIndex = 0;
    for (let m; (m = kPauseTag.exec(text)) !== null; from = kPauseTag.lastIndex) {
      pushSay(parts, text.slice(from, m.index));
      parts.push({pause: Math.min(Number(m[1]), kMaxPauseMs)});
    }
    pushSay(parts, text.slice(from));
    return parts;
  }

  function pushSay(parts, text) {
    if (text.trim() !== '') parts.push({say: text});
  }

  // Gives each statement the index of the table row it reads out, or -1.
  // The first text spoken is the greeting; every later one that says
  // something reads the next new row, in the order of the table.
  function assignRows(statements) {
    let greeted = false;
    let row = 0;
    return statements.map((s) => {
      let index = -1;
      if (s.method === 'Speak' && splitPauses(s.text).some((p) => 'say' in p)) {
        if (greeted) index = row++;
        greeted = true;
      }
      return {method: s.method, text: s.text, row: index};
    });
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = {parseStatements, splitPauses, assignRows};
    return;
  }

  const document = global.document;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // ---- Notices ------------------------------------------------------------

  const kNotices = {
    noSpeech: 'This browser cannot speak: the notifications are shown but not read aloud.',
    noVoice: 'This browser has no voice installed: the notifications are shown but ' +
        'not read aloud.',
    silent: 'The browser did not start speaking. Is a voice installed? The notifications ' +
        'are shown but not read aloud.',
    refused: 'The browser refused to speak without a click on this page.',
    failed: 'Speaking failed: ',
  };

  // Shows `text` in the page's notice line; with `action` a button that runs it.
  function showNotice(text, action) {
    const box = document.getElementById('hdx-notice');
    if (!box) return;
    box.textContent = text;
    if (action) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = action.label;
      button.addEventListener('click', () => {
        hideNotice();
        action.run();
      });
      box.append(' ', button);
    }
    box.hidden = false;
  }

  function hideNotice() {
    const box = document.getElementById('hdx-notice');
    if (box) box.hidden = true;
  }

  // ---- The herald ---------------------------------------------------------

  // The herald lives in its own SVG document (an <object>); its states are
  // classes on that document's root.
  const herald = {
    state: '',
    // Shows `state` ('speaking', 'announce' or '' for idle).
    set(state) {
      this.state = state;
      this.apply();
    },
    apply() {
      const object = document.getElementById('hdx-herald');
      const doc = object && object.contentDocument;
      const root = doc && doc.documentElement;
      if (!root || root.localName !== 'svg') return;
      if (root.getAttribute('class') !== this.state) root.setAttribute('class', this.state);
    },
  };

  // ---- Sound --------------------------------------------------------------

  let audio = null;

  // Creates (or wakes) the audio context; call it from a click.
  function unlockAudio() {
    const Context = global.AudioContext || global.webkitAudioContext;
    if (!Context) return;
    try {
      if (!audio) audio = new Context();
      if (audio.state === 'suspended') audio.resume().catch(() => {});
    } catch (e) {
      audio = null;
    }
  }

  // A short brass call: three quick notes and a long one. Returns its length in ms.
  function playFanfare() {
    unlockAudio();
    const notes = [[392, 0, 0.14], [523.25, 0.16, 0.14], [659.25, 0.32, 0.14], [783.99, 0.5, 0.7]];
    if (!audio || audio.state !== 'running') return 1300;
    const t0 = audio.currentTime + 0.05;
    const filter = audio.createBiquadFilter();
    filter.type = 'lowpass';
    filter.frequency.value = 2400;
    filter.connect(audio.destination);
    for (const [freq, at, length] of notes) {
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = 'sawtooth';
      osc.frequency.value = freq;
      gain.gain.setValueAtTime(0, t0 + at);
      gain.gain.linearRampToValueAtTime(0.18, t0 + at + 0.03);
      gain.gain.setValueAtTime(0.18, t0 + at + length - 0.05);
      gain.gain.linearRampToValueAtTime(0, t0 + at + length);
      osc.connect(gain).connect(filter);
      osc.start(t0 + at);
      osc.stop(t0 + at + length + 0.02);
    }
    return 1300;
  }

  // ---- Speaking -----------------------------------------------------------

  const speech = global.speechSynthesis || null;
  // Set once the browser has shown that it cannot speak; later texts are
  // then shown (highlighted) for a reading time but not handed to it.
  let mute = false;

  function pickVoice() {
    const voices = speech.getVoices();
    return voices.find((v) => v.default && /^en/i.test(v.lang)) ||
        voices.find((v) => /^en/i.test(v.lang)) || voices[0] || null;
  }

  // Speaks one text. Resolves to 'ok', 'refused' (no click yet), 'silent'
  // (nothing happened, usually no voice) or 'failed: <error>'.
  function utter(text) {
    return new Promise((resolve) => {
      const u = new global.SpeechSynthesisUtterance(text);
      u.lang = 'en-US';
      const voice = pickVoice();
      if (voice) {
        try {
          u.voice = voice;
        } catch (e) {
          // Not a voice this browser can take; its default is used.
        }
      }
      let started = false;
      let settled = false;
      const finish = (result) => {
        if (settled) return;
        settled = true;
        clearTimeout(watchdog);
        herald.set('');
        resolve(result);
      };
      // No start within a few seconds means nothing will be heard; a text that
      // started ends at the latest after a generous reading time.
      let watchdog = setTimeout(() => finish('silent'), 4000);
      u.addEventListener('start', () => {
        started = true;
        clearTimeout(watchdog);
        watchdog = setTimeout(() => {
          speech.cancel();
          finish('ok');
        }, 15000 + 150 * text.length);
        herald.set('speaking');
      });
      u.addEventListener('end', () => finish(started ? 'ok' : 'silent'));
      u.addEventListener('error', (e) => {
        const error = e.error || 'unknown';
        if (error === 'not-allowed') finish('refused');
        else if (error === 'interrupted' || error === 'canceled') finish('ok');
        else finish('failed: ' + error);
      });
      speech.speak(u);
    });
  }

  // ---- The statement queue ------------------------------------------------

  // Statements wait here and are carried out one after the other. Each item
  // is {method, text, onRow} where onRow(show) marks its table row; a row
  // stays marked through the pause after it, until the next row or the end.
  const queue = [];
  let running = false;
  let markedRow = null;

  const kActions = {
    Speak: speakItem,
    Play: playItem,
  };

  function enqueue(item) {
    queue.push(item);
    if (!running) runQueue();
  }

  function markRowOf(item) {
    const next = item ? item.onRow : null;
    if (markedRow && markedRow !== next) markedRow(false);
    if (next && markedRow !== next) next(true);
    markedRow = next;
  }

  async function runQueue() {
    running = true;
    while (queue.length > 0) {
      const item = queue[0];
      const action = Object.prototype.hasOwnProperty.call(kActions, item.method) ?
          kActions[item.method] : null;
      if (item.onRow) markRowOf(item);
      if (action && !(await action(item))) {
        markRowOf(null);
        running = false;
        return;  // refused: the item stays first until the user clicks
      }
      queue.shift();
    }
    markRowOf(null);
    running = false;
  }

  // Speaks an item piece by piece. Returns false when the browser refused.
  async function speakItem(item) {
    for (const part of splitPauses(item.text)) {
      if ('pause' in part) {
        await sleep(part.pause);
        continue;
      }
      if ((await speakPart(part.say)) === 'refused') {
        offerSpeaking();
        return false;
      }
    }
    return true;
  }

  async function speakPart(text) {
    if (!speech || mute) {
      await sleep(Math.min(6000, 500 + 40 * text.length));
      return 'ok';
    }
    const result = await utter(text);
    if (result === 'ok' || result === 'refused') return result;
    // Without any voice every further text would fail the same way.
    if (speech.getVoices().length === 0) {
      mute = true;
      showNotice(kNotices.noVoice);
    } else if (result === 'silent') {
      mute = true;
      showNotice(kNotices.silent);
    } else {
      showNotice(kNotices.failed + result.slice('failed: '.length));
    }
    return result;
  }

  async function playItem(item) {
    if (item.text !== 'Announce') {
      console.warn('Heraldix: no animation named', item.text);
      return true;
    }
    herald.set('announce');
    const length = playFanfare();
    await sleep(length + 500);
    herald.set('');
    await sleep(250);
    return true;
  }

  // After a refusal: a click on the notice's button gives the page the right
  // to speak, and the queue goes on where it stopped.
  function offerSpeaking() {
    const onPage = document.body.dataset.hdxRole === 'page';
    const text = kNotices.refused + (onPage ?
        ' The start page (/) keeps reading after every refresh.' : '');
    showNotice(text, {
      label: 'Read aloud',
      run: () => {
        unlockAudio();
        if (!running) runQueue();
      },
    });
  }

  // Shows a notice when the browser cannot speak at all or has no voice.
  function checkVoices() {
    if (!speech || !global.SpeechSynthesisUtterance) {
      showNotice(kNotices.noSpeech);
      return;
    }
    const check = () => {
      if (speech.getVoices().length === 0) showNotice(kNotices.noVoice);
    };
    // Voices often arrive a moment after the page loads.
    if (speech.getVoices().length > 0) return;
    speech.addEventListener('voiceschanged', () => {
      if (speech.getVoices().length > 0 && !mute) hideNotice();
    });
    setTimeout(check, 2500);
  }

  // ---- The object the speech lines call -----------------------------------

  const C = Object.freeze({
    // Speaks `text`; \pau=N\ inside it is a pause of N ms.
    Speak(text) {
      enqueue({method: 'Speak', text: String(text), onRow: null});
    },
    // Plays the animation `name` ("Announce").
    Play(name) {
      enqueue({method: 'Play', text: String(name), onRow: null});
    },
  });
  global.C = C;

  // ---- The notification page (Speak.templ, NoSpeak.templ) ----------------

  const kMessageTag = 'heraldix';

  function newRows() {
    const body = document.getElementById('hdx-rows');
    if (!body) return [];
    return Array.from(body.rows).filter((tr) => tr.cells[0] && !tr.cells[0].hasAttribute('bgcolor'));
  }

  function markRow(rows, index, show) {
    const tr = rows[index];
    if (!tr) return;
    tr.classList.toggle('hdx-reading', show);
    if (show) tr.scrollIntoView({block: 'nearest'});
  }

  // The start page that hosts this page, if it is one of ours.
  function hostWindow() {
    if (global.parent === global) return null;
    try {
      return global.parent.location.origin === global.location.origin ? global.parent : null;
    } catch (e) {
      return null;  // another site's page
    }
  }

  function initNotificationPage() {
    const block = document.getElementById('hdx-script');
    const parsed = parseStatements(block ? block.textContent : '');
    for (const e of parsed.errors) {
      console.warn('Heraldix: speech line skipped at', e.offset, '(' + e.reason + ')');
    }
    const items = assignRows(parsed.statements);
    const rows = newRows();
    const table = document.getElementById('hdx-table');
    if (table && table.tBodies[0] && table.tBodies[0].rows.length === 0) {
      table.classList.add('hdx-empty');
    }
    const host = hostWindow();
    if (!host) {
      speakHere(items, rows);
      return;
    }
    // Hand the statements to the start page; if it does not answer, speak here.
    const batch = String(Date.now()) + ':' + String(Math.random()).slice(2);
    const origin = global.location.origin;
    let hosted = false;
    global.addEventListener('message', (e) => {
      if (e.source !== host || e.origin !== origin || !e.data || e.data.type !== kMessageTag) return;
      if (e.data.batch !== batch) return;
      if (e.data.kind === 'ack') {
        hosted = true;
        document.body.classList.add('hdx-hosted');
      } else if (e.data.kind === 'row' && Number.isInteger(e.data.row)) {
        markRow(rows, e.data.row, e.data.show === true);
      }
    });
    host.postMessage({type: kMessageTag, kind: 'statements', batch, statements: items}, origin);
    setTimeout(() => {
      if (!hosted) speakHere(items, rows);
    }, 1500);
  }

  function speakHere(items, rows) {
    if (items.length === 0) return;
    checkVoices();
    for (const s of items) {
      const onRow = s.row >= 0 ? (show) => markRow(rows, s.row, show) : null;
      enqueue({method: s.method, text: s.text, onRow});
    }
  }

  // ---- The start page (index.html) ----------------------------------------

  // Checks a message from the page frame; returns its statements or null.
  function statementsOf(data) {
    if (!data || data.type !== kMessageTag || data.kind !== 'statements') return null;
    if (typeof data.batch !== 'string' || !Array.isArray(data.statements)) return null;
    const ok = data.statements.every((s) => s && kMethods.includes(s.method) &&
        typeof s.text === 'string' && Number.isInteger(s.row));
    return ok ? data.statements : null;
  }

  function initStartPage() {
    const button = document.getElementById('hdx-start');
    const status = document.getElementById('hdx-status');
    const box = document.getElementById('hdx-frame-box');
    let frame = null;
    const origin = global.location.origin;

    global.addEventListener('message', (e) => {
      if (!frame || e.source !== frame.contentWindow || e.origin !== origin) return;
      const statements = statementsOf(e.data);
      if (!statements) return;
      const page = e.source;
      const batch = e.data.batch;
      page.postMessage({type: kMessageTag, kind: 'ack', batch}, origin);
      for (const s of statements) {
        const onRow = s.row >= 0 ?
            (show) => page.postMessage({type: kMessageTag, kind: 'row', batch, row: s.row, show},
                                       origin) :
            null;
        enqueue({method: s.method, text: s.text, onRow});
      }
      if (status) {
        status.textContent = 'Announcements are on. Last look at the notifications: ' +
            new Date().toLocaleTimeString() + '.';
      }
    });

    button.addEventListener('click', () => {
      unlockAudio();
      checkVoices();
      button.hidden = true;
      frame = document.createElement('iframe');
      frame.id = 'hdx-frame';
      frame.title = 'Notifications';
      frame.src = button.dataset.page;
      box.append(frame);
      box.hidden = false;
      if (status) status.textContent = 'Announcements are on.';
    });
  }

  function init() {
    const object = document.getElementById('hdx-herald');
    if (object) object.addEventListener('load', () => herald.apply());
    herald.apply();
    const role = document.body.dataset.hdxRole;
    if (role === 'start') initStartPage();
    else if (role === 'page') initNotificationPage();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})(typeof window === 'undefined' ? globalThis : window);
