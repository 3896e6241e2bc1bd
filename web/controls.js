// The controls of the start page: mute, snooze, stop now (button and
// Escape), mark all read, and the voice settings with "Test voice". They
// change the settings, keep them in the browser and tell the page.
import {loadSettings, saveSettings, watchSettings} from './settings.js';

const kSnoozeMinutes = {'hdx-snooze15': 15, 'hdx-snooze60': 60};
const kSliders = {'hdx-rate': 'rate', 'hdx-volume': 'volume'};
// The spoken reminder's choices while contact is lost, in minutes; 0: off.
export const kReminderMinutes = [0, 1, 2, 5, 10, 15, 30];
// A slider moved by keys changes at every step: its value is kept and
// applied once it has rested this long.
export const kSliderRestMs = 500;

export class Controls {
  // doc: the document; storage: localStorage; on: {change(settings), stop(),
  // markAllRead(), testVoice(), wantDesktop()}; timers: {setTimeout,
  // clearTimeout}.
  constructor(doc, storage, on, timers = globalThis) {
    this.doc = doc;
    this.storage = storage;
    this.on = on;
    this.timers = timers;
    this.settings = loadSettings(storage);
    this.voices = [];
    this.moved = {};  // slider values not yet applied
    this.restTimer = null;
    this.bind();
    watchSettings(doc.defaultView, storage, (settings) => {
      this.settings = settings;
      this.show();
      this.on.change(settings);
    });
    this.show();
  }

  el(id) {
    return this.doc.getElementById(id);
  }

  update(changes) {
    this.timers.clearTimeout(this.restTimer);
    Object.assign(this.settings, this.moved, changes);
    this.moved = {};
    saveSettings(this.storage, this.settings);
    this.show();
    this.on.change(this.settings);
  }

  bind() {
    this.el('hdx-mute').addEventListener('click', () => this.update({muted: !this.settings.muted}));
    for (const [id, minutes] of Object.entries(kSnoozeMinutes)) {
      this.el(id).addEventListener('click', () =>
        this.update({snoozedUntil: Date.now() + minutes * 60000}));
    }
    this.el('hdx-wake').addEventListener('click', () => this.update({snoozedUntil: 0}));
    this.el('hdx-stop').addEventListener('click', () => this.on.stop());
    this.doc.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape' || closesList(e) || closesPanel(e)) return;
      this.on.stop();
    });
    this.el('hdx-markall').addEventListener('click', () => this.on.markAllRead());
    this.el('hdx-test').addEventListener('click', () => {
      if (Object.keys(this.moved).length > 0) this.update({});
      this.on.testVoice();
    });
    this.el('hdx-voice').addEventListener('change', (e) => this.update({voiceURI: e.target.value}));
    this.el('hdx-lang').addEventListener('change', (e) =>
      this.update({lang: e.target.value, voiceURI: ''}));
    for (const [id, name] of Object.entries(kSliders)) {
      this.el(id).addEventListener('change', (e) => this.moveSlider(name, Number(e.target.value)));
    }
    this.el('hdx-fanfare').addEventListener('change', (e) => this.update({fanfare: e.target.checked}));
    this.el('hdx-critical-quiet').addEventListener('change', (e) =>
      this.update({criticalWhenQuiet: e.target.checked}));
    this.el('hdx-outage-reminder').addEventListener('change', (e) =>
      this.update({outageReminderMinutes: Number(e.target.value)}));
    this.el('hdx-desktop').addEventListener('change', async (e) => {
      const want = e.target.checked && (await this.on.wantDesktop());
      this.update({desktop: want});
    });
  }

  // A slider's new value, saved and applied once the slider rests.
  moveSlider(name, value) {
    this.moved[name] = value;
    this.timers.clearTimeout(this.restTimer);
    this.restTimer = this.timers.setTimeout(() => this.update({}), kSliderRestMs);
  }

  get snoozed() {
    return this.settings.snoozedUntil > Date.now();
  }

  // Shows the settings in the controls.
  show() {
    const s = {...this.settings, ...this.moved};
    const mute = this.el('hdx-mute');
    mute.setAttribute('aria-pressed', String(s.muted));
    mute.textContent = s.muted ? 'Unmute' : 'Mute';
    this.el('hdx-wake').hidden = !this.snoozed;
    this.el('hdx-rate').value = String(s.rate);
    this.el('hdx-volume').value = String(s.volume);
    this.el('hdx-fanfare').checked = s.fanfare;
    this.el('hdx-desktop').checked = s.desktop;
    this.el('hdx-critical-quiet').checked = s.criticalWhenQuiet;
    this.el('hdx-quiet-note').textContent = s.criticalWhenQuiet ?
        'Mute and snooze leave critical notifications audible.' :
        'Mute and snooze silence critical notifications too.';
    this.showReminder(s.outageReminderMinutes);
    this.showVoices();
  }

  // The reminder's choices, and the one kept when it is none of them.
  showReminder(minutes) {
    const choices = [...new Set([...kReminderMinutes, minutes])].sort((a, b) => a - b);
    fill(this.el('hdx-outage-reminder'), choices.map((m) => [String(m), reminderLabel(m)]),
        String(minutes));
  }

  // Fills the language and voice lists from the browser's voices.
  setVoices(voices) {
    this.voices = voices;
    this.showVoices();
  }

  showVoices() {
    const langs = [...new Set(this.voices.map((v) => v.lang))].map((l) => [l, languageName(l)])
        .sort((a, b) => a[1].localeCompare(b[1]));
    fill(this.el('hdx-lang'), [['', 'Any language'], ...langs], this.settings.lang);
    const groups = voiceGroups(this.voices, this.settings, (navigator.language || 'en'));
    fill(this.el('hdx-voice'), [['', 'The browser\'s choice'], ...groups.map((g) =>
      ({label: g.label, options: g.voices.map((v) => [v.voiceURI, v.name])}))], this.settings.voiceURI);
  }
}

// The voices to offer, grouped by language ([{lang, label, voices}]): those
// of the chosen language or, without one, of the page's language `pageLang`
// ("en-US"), or where it has none, of all its variants ("en-GB", "en-029"):
// some systems list a hundred voices for each; the Language list reaches
// the others. The chosen voice is offered wherever it is. The page's own
// language comes first, then the chosen one, then the rest by name; in a
// group the voices go by name.
export function voiceGroups(voices, {lang, voiceURI}, pageLang) {
  const base = pageLang.slice(0, 2);
  const wanted = lang ? (code) => code === lang :
      voices.some((v) => v.lang === pageLang) ? (code) => code === pageLang :
      (code) => code.startsWith(base);
  const offered = voices.filter((v) => wanted(v.lang) || v.voiceURI === voiceURI);
  const byLang = new Map();
  for (const v of offered) {
    if (!byLang.has(v.lang)) byLang.set(v.lang, []);
    byLang.get(v.lang).push(v);
  }
  const rank = (code) => (code === pageLang ? 0 : code === lang ? 1 : 2);
  return [...byLang].map(([code, list]) => ({
    lang: code,
    label: code ? languageName(code) : 'Other',
    voices: list.sort((a, b) => a.name.localeCompare(b.name)),
  })).sort((a, b) => rank(a.lang) - rank(b.lang) || a.label.localeCompare(b.label));
}

// "Off", "every 5 min", "every 30 s".
export function reminderLabel(minutes) {
  if (minutes === 0) return 'Off';
  return minutes >= 1 ? `every ${minutes} min` : `every ${Math.round(minutes * 60)} s`;
}

// "German (Germany)" for "de-DE", in the browser's language; the code
// itself where the browser has no name for it.
export function languageName(code, locale = globalThis.navigator && navigator.language) {
  try {
    const name = new Intl.DisplayNames([locale || 'en', 'en'], {type: 'language'}).of(code);
    return name && name !== code && name !== 'root' ? name : code;
  } catch (e) {
    return code;  // not a language tag
  }
}

// Whether the Escape of `event` is a list's own: a list that closes on it
// says so (preventDefault), and in a dropdown (a <select>) it closes the
// dropdown or does nothing.
function closesList(event) {
  return event.defaultPrevented || (event.target && event.target.localName === 'select');
}

// An Escape inside an open panel (<details>, such as "Voice and alerts")
// closes that panel, gives the focus to its summary, and stops nothing.
function closesPanel(event) {
  const panel = event.target && event.target.closest ? event.target.closest('details[open]') : null;
  if (!panel) return false;
  panel.open = false;
  const summary = panel.querySelector('summary');
  if (summary) summary.focus();
  return true;
}

// Fills `select` with `items`, each an option [value, label] or a group
// {label, options}; selects `value` where it is offered, else ''.
function fill(select, items, value) {
  const doc = select.ownerDocument;
  const optionOf = ([v, label]) => {
    const option = doc.createElement('option');
    option.value = v;
    option.textContent = label;
    return option;
  };
  let offered = false;
  select.replaceChildren(...items.map((item) => {
    if (Array.isArray(item)) {
      offered ||= item[0] === value;
      return optionOf(item);
    }
    const group = doc.createElement('optgroup');
    group.label = item.label;
    group.append(...item.options.map(optionOf));
    offered ||= item.options.some(([v]) => v === value);
    return group;
  }));
  select.value = offered ? value : '';
}
