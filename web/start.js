// The start page: looks at the notification page on its own (without
// marking anything), shows its rows, and once the user has started the
// announcements reads new ones aloud and reports each as heard only after
// it was spoken. One tab per browser speaks, and one browser per user reads
// a message: it claims what it is about to read. Every new message is
// either spoken or stays visibly waiting (a new row, counted in the title)
// until it is spoken or a person marks it read. This file makes the page's
// parts and wires them together.
import {playAlarmSound} from './alarm-sound.js';
import {StartMemory, comeBack, showPrompt, soundAllowedWithoutClick} from './autostart.js';
import {claimerOf} from './claimer.js';
import {Controls} from './controls.js';
import {CriticalAlerts} from './critical-alerts.js';
import {DesktopNotices} from './desktop-notices.js';
import {electSpeaker} from './election.js';
import {Herald} from './herald.js';
import {History, liveEdgeKey} from './history.js';
import {hideNotice as hideNoticeIn, showNotice as showNoticeIn} from './notice.js';
import {showOutage} from './outage.js';
import {RowsView} from './rows-view.js';
import {Session, kUndoMs, markAllCount} from './session.js';
import {pickVoice} from './settings.js';
import {StatusLine} from './status-line.js';
import {makeTicker} from './ticker.js';
import {ViewRequests} from './view-requests.js';
import {problemNotice, watchVoices} from './voice-notices.js';
import {WaitingPanel} from './waiting-panel.js';
import {WallView} from './wall-view.js';
import {Wording, words} from './wording.js';

const $ = (id) => document.getElementById(id);

// The view for a wall screen, or the ordinary one: chosen before anything shows.
new WallView({root: document.documentElement, button: $('hdx-wall'),
  storage: globalThis.localStorage, location, history: globalThis.history});

const state = {
  started: false,
  elected: false,
  otherSpeaks: false,  // another tab of this browser is known to hold the voice
  prompted: false,  // this browser started the announcements before; off until a click
  voices: null,  // null until the browser has told
  view: null,
  wakeTimer: null,
  wording: new Wording('en'),  // the herald's words, in the voice's language
};

// ---- Notices ---------------------------------------------------------------

const showNotice = (text, action) => showNoticeIn($('hdx-notice'), text, action);
const hideNotice = () => hideNoticeIn($('hdx-notice'));

// ---- The page's parts ------------------------------------------------------

// The looks, the speech and the fanfare go on at their pace while the tab
// is hidden.
const ticker = makeTicker();
const herald = new Herald($('hdx-herald'), ticker);
const synth = globalThis.speechSynthesis;
const canSpeak = Boolean(synth && globalThis.SpeechSynthesisUtterance);
const requests = new ViewRequests($('hdx-start').dataset.page, claimerOf(globalThis.localStorage),
    globalThis, ticker);
let voiceTrouble = false;
const startMemory = new StartMemory(globalThis.localStorage);

const session = new Session({
  load: (reports) => requests.load(reports),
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
  // Only the tab that speaks keeps a request waiting for news: one per browser.
  mayWait: () => state.started && state.elected,
  on: {
    view: showView,
    problem: (problem) => {
      voiceTrouble = true;
      showNotice(problemNotice(problem));
      console.warn('Heraldix: voice problem', problem);
    },
    speaking: (speaking) => {
      herald.set(speaking ? 'speaking' : '');
      if (speaking && voiceTrouble) {
        voiceTrouble = false;
        hideNotice();
      }
    },
    // A voice that keeps failing: a lasting notice, the title and a desktop
    // notification; the messages stay new and the fanfare is left out.
    broken: (broken) => {
      status.setBroken(broken);
      if (broken) desktop.voiceBroken(words.voiceBrokenDesktop());
    },
    lost: (since, error) => {
      console.warn('Heraldix: looking at the notifications failed:', error && error.message);
      status.lost(since, error);
    },
    back: () => status.back(),
    // A notice at the top of the page, minute by minute, while contact is lost.
    outage: (since, nowMs) => showOutage($('hdx-outage'), since, nowMs),
    waiting: (since) => status.listening(since),
    refusedKeys: (keys, error) => console.warn('Heraldix: keys refused', keys, error.message),
    reading: (key) => rows.setReading(key),
    held: (keys) => waitingPanel.showHeld(keys.length),
    refused: () => {
      critical.setRefused(true);
      showNotice('The browser wants a click on this page before it speaks.', {
        label: 'Read aloud',
        run: () => {
          herald.unlockAudio();
          announcer.start();
          poller.pollNow();
        },
      });
    },
    critical: () => critical.show(),
    criticalDue: (entry) => desktop.critical(entry),
  },
});
const {speaker, poller, announcer, alarm} = session;

const controls = new Controls(document, globalThis.localStorage, {
  change: applySettings,
  stop: () => {
    startMemory.stopped();  // the user wanted quiet: after a reload, only a click starts
    announcer.stop();
    herald.silence();
    herald.set('');
  },
  // Marks read every new notification up to the newest on the screen, after
  // a moment to undo it; a notification that arrives meanwhile stays new.
  markAllRead: () => state.view && offerUndo(session.markAllRead(state.view)),
  testVoice,
  wantDesktop: () => desktop.ask(),
});
const desktop = new DesktopNotices({doc: document, wanted: () => controls.settings.desktop});
const rows = new RowsView(document);
// Older notifications and the search, below the live table; only shown.
const olderList = new History(document, {
  load: (request) => requests.loadHistory(request),
  rowElement: (row) => rows.rowElement(row, new Date()),
});
const status = new StatusLine(document, () => ({
  started: state.started,
  elected: state.elected,
  otherSpeaks: state.otherSpeaks,
  voices: state.voices,
  newCount: state.view ? state.view.newCount : 0,
  settings: controls.settings,
  silent: critical.silent,
  off: (state.prompted && !state.started) || critical.refused,
}));
const critical = new CriticalAlerts({box: $('hdx-critical'), alarm, rows, desktop,
  started: () => state.started, showTitle: () => status.showTitle()});
const waitingPanel = new WaitingPanel(document, {
  readHeld: () => {
    herald.unlockAudio();
    announcer.readHeld();
  },
  markHeld: () => markRead([...announcer.held]),
});

// ---- Wiring -----------------------------------------------------------------

function applySettings(settings) {
  speaker.setMuted(settings.muted);
  speaker.snooze(settings.snoozedUntil);
  session.outage.setEvery(settings.outageReminderMinutes * 60000);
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
      status.show();
      poller.pollNow();
    }, settings.snoozedUntil - Date.now() + 50);
  } else if (!settings.muted) {
    poller.pollNow();
  }
  status.show();
}

function updateActive() {
  const active = state.started && state.elected && state.voices !== null &&
      state.voices.length > 0;
  session.setActive(active);
}

function showView(view) {
  state.view = view;
  rows.show(view);
  olderList.liveShows(liveEdgeKey(view, rows.serverOffset));
  $('hdx-markall').textContent = words.markAllRead(markAllCount(view));
  status.showTitle();
  status.lookedAt(Date.now());
  $('hdx-quiet-note').hidden = view.repeatSeconds === null;
  critical.show();  // its times as the table's, now that the rows told the server's zone
  // Critical ones have a desktop notification of their own.
  desktop.seeView(view, {holds: (key) => alarm.holds(key), elected: state.elected});
  status.show();
}

function markRead(keys) {
  const {undo, marked, criticalWaiting} = session.markRead(keys);
  offerUndo({undo, count: marked.length, criticalWaiting});
}

function offerUndo({undo, count, criticalWaiting}) {
  if (criticalWaiting > 0) showNotice(words.stillWaitForAcknowledge(criticalWaiting));
  if (count === 0) return;
  herald.set('');
  waitingPanel.offerUndo(count, undo, kUndoMs, ticker);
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
  startMemory.remember();
  showPrompt($('hdx-start'), false);
  session.start();
  $('hdx-start').hidden = true;
  $('hdx-controls').hidden = false;
  electSpeaker({
    elected: (atOnce) => {
      state.elected = true;
      state.otherSpeaks = false;
      if (!atOnce) announcer.skipGreeting();
      updateActive();
      status.show();
      poller.pollNow();
    },
    waiting: () => {
      state.otherSpeaks = true;
      status.show();
    },
  });
  updateActive();
  status.show();
  critical.show();
}

$('hdx-start').addEventListener('click', start);
// Any click on the page lets the browser speak.
document.addEventListener('click', () => critical.setRefused(false), {capture: true});
addEventListener('pagehide', () => {
  speaker.stop();
  // Keys heard or acknowledged but not yet reported go out with the page.
  requests.sendAtExit({ack: session.unsent, teamack: session.unsentAcknowledged});
});
herald.apply();
// Waits a moment for the browser's voices; says so when there are none.
watchVoices(canSpeak ? synth : null, ticker, {
  onVoices: (voices, late) => {
    state.voices = voices;
    controls.setVoices(voices);
    applySettings(controls.settings);
    updateActive();
    if (!late) return;
    hideNotice();
    status.show();
  },
  onNone: (notice) => {
    state.voices = [];
    showNotice(notice);
    status.show();
  },
});
applySettings(controls.settings);
poller.start();
// Started before in this browser: on again by itself where the browser
// lets the page speak without a click, else a prompt that says it is off.
comeBack({
  memory: startMemory,
  soundAllowed: () => soundAllowedWithoutClick({navigator: globalThis.navigator,
    AudioContext: globalThis.AudioContext || globalThis.webkitAudioContext, timers: ticker}),
  start: () => {
    if (!state.started) start();
  },
  prompt: () => {
    if (state.started) return;
    state.prompted = true;
    showPrompt($('hdx-start'), true);
    status.show();
  },
});
