// The start page: looks at the notification page on its own (without
// marking anything), shows its rows, and once the user has started the
// announcements reads new ones aloud and reports each as heard only after
// it was spoken. One tab per browser speaks, and one browser per user reads
// a message: it claims what it is about to read. Every new message is
// either spoken or stays visibly waiting (a new row, counted in the title)
// until it is spoken or a person marks it read.
import {playAlarmSound} from './alarm-sound.js';
import {claimerOf} from './claimer.js';
import {Controls} from './controls.js';
import {showCriticalBanner} from './critical-banner.js';
import {electSpeaker} from './election.js';
import {Herald} from './herald.js';
import {joinKeys} from './message-key.js';
import {hideNotice as hideNoticeIn, showNotice as showNoticeIn} from './notice.js';
import {parseView} from './page-view.js';
import {fullTime, rowDate, serverOffsetOf, shortTime} from './row-time.js';
import {Session, kUndoMs} from './session.js';
import {pickVoice} from './settings.js';
import {makeTicker} from './ticker.js';
import {WaitingPanel} from './waiting-panel.js';
import {shownMoment, Wording, words} from './wording.js';

const $ = (id) => document.getElementById(id);
const kProgram = $('hdx-start').dataset.page;
const kRequestTimeoutMs = 15000;
// Voices can come late: speech-dispatcher lists them once it has started,
// which takes some 10 s when it starts cold.
const kVoiceWaitMs = 20000;
const clock = (ms) => new Date(ms).toLocaleTimeString('en-GB');
const claimer = claimerOf(globalThis.localStorage);

const state = {
  started: false,
  elected: false,
  voices: null,  // null until the browser has told
  view: null,
  lostSince: null,
  reading: null,  // the key being read
  known: new Set(),  // new keys seen so far, for desktop notifications
  wakeTimer: null,
  broken: false,  // the voice keeps failing
  wording: new Wording('en'),  // the herald's words, in the voice's language
  alerts: new Map(),  // key -> desktop notification of a critical one
  serverOffset: null,  // how far the server's clock readings are ahead of UTC, once known
  refused: false,  // the browser wants a click on the page before it speaks
  taken: new Map(),  // key -> {by, atMs}: critical ones a person acknowledged, as seen here
};

// ---- Notices ---------------------------------------------------------------

const showNotice = (text, action) => showNoticeIn($('hdx-notice'), text, action);
const hideNotice = () => hideNoticeIn($('hdx-notice'));

const kProblems = {
  'slow-start': 'The voice was slow to start; trying again.',
  'error': 'The voice reported an error; trying again.',
  'silent': 'The voice did not start. The notification stays new and is tried again ' +
      'at the next look.',
  'failed': 'The voice failed. The notification stays new and is tried again at the next look.',
  'stalled': 'The voice stopped in the middle. The notification stays new and is tried again ' +
      'at the next look.',
};

// ---- Speaking --------------------------------------------------------------

// The looks, the speech and the fanfare go on at their pace while the tab
// is hidden.
const ticker = makeTicker();
const herald = new Herald($('hdx-herald'), ticker);
const synth = globalThis.speechSynthesis;
const canSpeak = Boolean(synth && globalThis.SpeechSynthesisUtterance);
let voiceTrouble = false;

const session = new Session({
  load: loadView,
  synth: canSpeak ? synth : {speak() {}, cancel() {}, getVoices: () => []},
  makeUtterance: (text) => new SpeechSynthesisUtterance(text),
  timers: ticker,
  fanfare: () => herald.announce(),
  options: () => ({fanfare: controls.settings.fanfare}),
  words: () => state.wording,
  // Critical notifications: said with their own sound, repeated until a
  // person acknowledges them on the banner; through mute and snooze when so chosen.
  criticalSound: async () => {
    herald.unlockAudio();
    herald.set('announce');
    await playAlarmSound(herald.audio, (ms) => new Promise((r) => ticker.setTimeout(r, ms)));
    herald.set('');
  },
  criticalUrgent: () => controls.settings.criticalWhenQuiet,
  on: {
    view: showView,
    problem: (problem) => {
      voiceTrouble = true;
      showNotice(kProblems[problem.kind] + (problem.error ? ` (${problem.error})` : ''));
      console.warn('Heraldix: voice problem', problem);
    },
    speaking: (speaking) => {
      herald.set(speaking ? 'speaking' : '');
      if (speaking && voiceTrouble) {
        voiceTrouble = false;
        hideNotice();
      }
    },
    broken: showBroken,
    lost: (since, error) => {
      state.lostSince = since;
      state.lostReason = error && error.status ? `the server answered ${error.status}` :
          error && /not the notification page/.test(error.message) ? 'the answer was not the page' :
          'no answer';
      console.warn('Heraldix: looking at the notifications failed:', error && error.message);
      showStatus();
    },
    back: () => {
      state.lostSince = null;
      showStatus();
    },
    refusedKeys: (keys, error) => console.warn('Heraldix: keys refused', keys, error.message),
    reading: (key) => {
      state.reading = key;
      markReading();
    },
    held: (keys) => waitingPanel.showHeld(keys.length),
    refused: () => {
      setRefused(true);
      showNotice('The browser wants a click on this page before it speaks.', {
        label: 'Read aloud',
        run: () => {
          herald.unlockAudio();
          announcer.start();
          poller.pollNow();
        },
      });
    },
    critical: showCritical,
    criticalDue: notifyCritical,
  },
});
const {speaker, poller, announcer, alarm} = session;

// The browser speaks again after a click on the page.
function setRefused(refused) {
  if (state.refused === refused) return;
  state.refused = refused;
  showCritical();
  showTitle();
}

// Whether critical notifications wait that this page will not say before a click.
const criticalSilent = () => alarm.waitingCount > 0 && (!state.started || state.refused);

// The banner: the critical notifications waiting for a person, and those a
// person elsewhere acknowledged while they are still shown new here.
function showCritical() {
  const now = new Date();
  for (const m of alarm.acknowledged) state.taken.set(m.key, m.acknowledged);
  const withTime = (m) => ({...m, time: m.row ? shownTimeOf(m.row, now) : ''});
  showCriticalBanner($('hdx-critical'), {
    waiting: alarm.pending.map(withTime),
    acknowledged: alarm.acknowledged.map((m) => ({...withTime(m),
      note: words.acknowledgedBy(m.acknowledged.by, shortTime(new Date(m.acknowledged.atMs), now))})),
    total: alarm.waitingCount,
    repeatSeconds: alarm.repeatMs / 1000,
    silent: criticalSilent(),
  }, {
    onAcknowledge: (key) => alarm.confirm(key),
    onAcknowledgeAll: () => alarm.confirmAll(),
  });
  showTitle();
  const waiting = new Set(alarm.pending.map((e) => e.key));
  for (const [key, alert] of state.alerts) {
    if (waiting.has(key)) continue;
    if (alert.close) alert.close();
    state.alerts.delete(key);
  }
}

// A critical notification stays on the desktop until clicked.
function notifyCritical(entry) {
  if (state.alerts.has(entry.key) || !controls.settings.desktop || !document.hidden) return;
  if (!('Notification' in globalThis) || Notification.permission !== 'granted') return;
  const alert = new Notification('Heraldix: critical notification', {body: entry.text,
    tag: `heraldix-critical-${entry.key}`, requireInteraction: true});
  alert.onclick = () => {
    globalThis.focus();
    if (alert.close) alert.close();
  };
  state.alerts.set(entry.key, alert);
}

const waitingPanel = new WaitingPanel(document, {
  readHeld: () => {
    herald.unlockAudio();
    announcer.readHeld();
  },
  markHeld: () => markRead([...announcer.held]),
});

// A voice that keeps failing: a lasting notice, the title and a desktop
// notification; the messages stay new and the fanfare is left out.
function showBroken(broken) {
  state.broken = broken;
  const box = $('hdx-voice-broken');
  box.textContent = broken ? words.voiceBroken() : '';
  box.hidden = !broken;
  showTitle();
  if (broken && 'Notification' in globalThis && Notification.permission === 'granted') {
    new Notification(words.voiceBrokenDesktop(), {tag: 'heraldix-voice'});
  }
}

const controls = new Controls(document, globalThis.localStorage, {
  change: applySettings,
  stop: () => {
    announcer.stop();
    herald.silence();
    herald.set('');
  },
  markAllRead,
  testVoice,
  wantDesktop: async () => 'Notification' in globalThis &&
      (await Notification.requestPermission()) === 'granted',
});

function applySettings(settings) {
  speaker.setMuted(settings.muted);
  speaker.snooze(settings.snoozedUntil);
  herald.setVolume(settings.volume);
  const voice = pickVoice(state.voices || [], settings);
  state.wording = new Wording(voice ? voice.lang : settings.lang);
  speaker.configure({
    voice,
    lang: settings.lang,
    rate: settings.rate,
    volume: settings.volume,
  });
  ticker.clearTimeout(state.wakeTimer);
  if (settings.snoozedUntil > Date.now()) {
    // Announce what came in meanwhile as soon as the snooze ends.
    state.wakeTimer = ticker.setTimeout(() => {
      controls.show();
      showStatus();
      poller.pollNow();
    }, settings.snoozedUntil - Date.now() + 50);
  } else if (!settings.muted) {
    poller.pollNow();
  }
  showStatus();
}

function updateActive() {
  const active = state.started && state.elected && state.voices !== null &&
      state.voices.length > 0;
  session.setActive(active);
}

// Waits a moment for the browser's voices; says so when there are none.
function watchVoices() {
  if (!canSpeak) {
    state.voices = [];
    showNotice('This browser cannot speak: the notifications are shown but not read aloud.');
    return;
  }
  const take = () => {
    const voices = synth.getVoices();
    if (voices.length === 0) return false;
    state.voices = voices;
    controls.setVoices(voices);
    applySettings(controls.settings);
    updateActive();
    return true;
  };
  synth.addEventListener('voiceschanged', () => {
    if (take()) {
      hideNotice();
      showStatus();
    }
  });
  if (take()) return;
  ticker.setTimeout(() => {
    if (state.voices !== null) return;
    state.voices = [];
    showNotice('This browser has no voice installed: the notifications are shown but not ' +
        'read aloud, and stay new. To hear them, install a voice (on Debian or Ubuntu the ' +
        'packages speech-dispatcher and espeak-ng; on Windows or macOS one in the system\'s ' +
        'speech settings), then restart the browser.');
    showStatus();
  }, kVoiceWaitMs);
}

// ---- The view ---------------------------------------------------------------

async function loadView({ack, claim, teamack}) {
  const init = {credentials: 'same-origin', cache: 'no-store'};
  if (AbortSignal.timeout) init.signal = AbortSignal.timeout(kRequestTimeoutMs);
  let url = kProgram + '?mark=no&claimer=' + claimer;
  if (ack || claim || teamack) {
    url = kProgram;
    init.method = 'POST';
    const fields = {mark: 'no', claimer};
    if (ack) fields.ack = joinKeys(ack);
    if (teamack) fields.teamack = joinKeys(teamack);
    if (claim) fields.claim = joinKeys(claim);
    init.body = new URLSearchParams(fields);
  }
  const response = await fetch(url, init);
  const text = await response.text();
  if (!response.ok) {
    const retryAfter = Number(response.headers.get('Retry-After'));
    throw Object.assign(new Error(`${response.status}: ${text.trim().slice(0, 200)}`),
        {status: response.status, retryAfterMs: retryAfter > 0 ? retryAfter * 1000 : 0});
  }
  const view = parseView(text);
  if (!view) throw new Error('the answer is not the notification page');
  return view;
}

function showView(view) {
  const first = state.view === null;
  const fresh = view.newKeys.filter((key) => !state.known.has(key));
  state.known = new Set(view.newKeys);
  state.view = view;
  renderRows(view);
  showTitle();
  $('hdx-last').textContent = `Last look at the notifications: ${clock(Date.now())}.`;
  $('hdx-quiet-note').hidden = view.repeatSeconds === null;
  showCritical();  // its times as the table's, now that the rows told the server's zone
  // Critical ones have a desktop notification of their own.
  const ordinary = fresh.filter((key) => !alarm.holds(key));
  if (!first && ordinary.length > 0) notifyDesktop(view, ordinary);
  showStatus();
}

function showTitle() {
  const title = words.title({count: state.view ? state.view.newCount : 0,
    lost: state.lostSince !== null, broken: state.broken, silent: criticalSilent()});
  if (document.title !== title) document.title = title;
}

let shownRows = '';

function renderRows(view) {
  $('hdx-userinfo').textContent = view.heading;
  const learned = serverOffsetOf(view.rows);
  if (learned !== null) state.serverOffset = learned;
  const signature = JSON.stringify([view.rows, state.serverOffset, [...state.taken]]);
  if (signature !== shownRows) {
    shownRows = signature;
    const now = new Date();
    $('hdx-rows').replaceChildren(...view.rows.map((row) => rowElement(row, now)));
  }
  $('hdx-table').classList.toggle('hdx-empty', view.rows.length === 0);
  $('hdx-cutoff').hidden = !view.cutOff;
  markReading();
}

function rowElement(row, now) {
  const tr = document.createElement('tr');
  tr.className = row.isNew ? 'hdx-new' : 'hdx-seen';
  if (row.key) tr.dataset.key = row.key;
  const time = document.createElement('td');
  time.className = 'hdx-time';
  const date = rowDate(row, state.serverOffset);
  time.textContent = shownTimeOf(row, now);
  if (date) time.title = fullTime(date);
  const text = document.createElement('td');
  const tag = document.createElement('span');
  tag.className = 'hdx-tag';
  tag.textContent = row.isNew ? 'New' : 'Seen';
  text.append(tag, ' ', row.text);
  const taken = takenOf(row, date);
  if (taken) {
    const note = document.createElement('span');
    note.className = 'hdx-taken';
    note.textContent = words.acknowledgedBy(taken.by, shortTime(new Date(taken.atMs), now));
    text.append(' ', note);
  }
  tr.append(time, text);
  return tr;
}

// A row's time as the page shows it: in the browser's zone.
function shownTimeOf(row, now) {
  const date = rowDate(row, state.serverOffset);
  return date ? shortTime(date, now) : row.time;
}

// Who acknowledged a critical row's message and when, as seen here; a row
// already heard (no key) is known by its moment.
function takenOf(row, date) {
  if (row.key) return state.taken.get(row.key) || null;
  if (!date || state.taken.size === 0) return null;
  for (const [key, taken] of state.taken) {
    if (key.length === 13 && Number(key) === date.getTime()) return taken;
  }
  return null;
}

function markReading() {
  for (const tr of $('hdx-rows').rows) {
    const reading = state.reading !== null && tr.dataset.key === state.reading;
    if (tr.classList.contains('hdx-reading') !== reading) {
      tr.classList.toggle('hdx-reading', reading);
      if (reading) scrollTableTo(tr);
    }
  }
}

// Scrolls the table's own box, never the page, so that the row `tr` shows
// below the table's head: the status line stays where it is.
function scrollTableTo(tr) {
  const box = $('hdx-scroll');
  const row = tr.getBoundingClientRect();
  const view = box.getBoundingClientRect();
  const head = box.querySelector('thead');
  const top = view.top + (head ? head.getBoundingClientRect().height : 0);
  if (row.top < top) box.scrollTop -= top - row.top;
  else if (row.bottom > view.bottom) box.scrollTop += Math.min(row.bottom - view.bottom, row.top - top);
}

function notifyDesktop(view, fresh) {
  if (!controls.settings.desktop || !document.hidden || !state.elected) return;
  if (!('Notification' in globalThis) || Notification.permission !== 'granted') return;
  const newest = view.rows.find((r) => r.key === fresh[0]);
  new Notification(`Heraldix: ${fresh.length} new notification${fresh.length > 1 ? 's' : ''}`,
      {body: newest ? newest.text : '', tag: 'heraldix'});
}

// The status line is a polite live region: it changes (and is read out)
// when the state or the number of new notifications changes, not every look.
function showStatus() {
  const s = controls.settings;
  let text;
  if (state.lostSince !== null) {
    text = words.lostSince(shownMoment(state.lostSince), state.lostReason);
  } else if (!state.started) {
    text = 'Announcements are off.';
  } else if (s.muted) {
    text = 'Muted.';
  } else if (s.snoozedUntil > Date.now()) {
    text = `Snoozed until ${clock(s.snoozedUntil)}.`;
  } else if (!state.elected) {
    text = 'Another tab of this browser reads the notifications aloud; this one stays silent.';
  } else if (state.voices !== null && state.voices.length === 0) {
    text = 'No voice: the notifications are shown, not read aloud.';
  } else if (state.voices === null) {
    text = 'Waiting for the browser\'s voices.';
  } else {
    text = 'Announcements are on.';
  }
  const count = state.view ? state.view.newCount : 0;
  if (count > 0) text += ` ${count} new notification${count > 1 ? 's' : ''}.`;
  showTitle();
  const status = $('hdx-status');
  if (status.textContent !== text) status.textContent = text;
  document.body.dataset.hdxState = state.lostSince !== null ? 'lost' : s.muted ? 'muted' : '';
}

// ---- Controls ---------------------------------------------------------------

// Marks read exactly the new notifications on the screen, after a moment
// to undo it; a notification that arrives meanwhile stays new.
function markAllRead() {
  markRead(state.view ? state.view.newKeys : []);
}

function markRead(keys) {
  const {undo, marked, criticalWaiting} = session.markRead(keys);
  if (criticalWaiting > 0) showNotice(words.stillWaitForAcknowledge(criticalWaiting));
  if (marked.length === 0) return;
  herald.set('');
  waitingPanel.offerUndo(marked.length, undo, kUndoMs, ticker);
}

async function testVoice() {
  herald.unlockAudio();
  const result = await speaker.say(state.wording.testVoice);
  if (result === 'quiet') showNotice('Announcements are muted or snoozed; the voice stays quiet.');
  if (result === 'refused') showNotice('The browser refused to speak.');
}

function start() {
  herald.unlockAudio();
  state.started = true;
  session.start();
  $('hdx-start').hidden = true;
  $('hdx-controls').hidden = false;
  electSpeaker((atOnce) => {
    state.elected = true;
    if (!atOnce) announcer.skipGreeting();
    updateActive();
    showStatus();
    poller.pollNow();
  });
  updateActive();
  showStatus();
  showCritical();
}

$('hdx-start').addEventListener('click', start);
// Any click on the page lets the browser speak.
document.addEventListener('click', () => setRefused(false), {capture: true});
addEventListener('pagehide', () => {
  speaker.stop();
  // Keys heard but not yet reported go out with the page.
  const keys = session.unsent;
  if (keys.length > 0 && navigator.sendBeacon) {
    navigator.sendBeacon(kProgram, new URLSearchParams({mark: 'no', claimer, ack: joinKeys(keys)}));
  }
  const acknowledged = session.unsentAcknowledged;
  if (acknowledged.length > 0 && navigator.sendBeacon) {
    navigator.sendBeacon(kProgram, new URLSearchParams({mark: 'no', claimer,
      teamack: joinKeys(acknowledged)}));
  }
});
herald.apply();
watchVoices();
applySettings(controls.settings);
poller.start();
