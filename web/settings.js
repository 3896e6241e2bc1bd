// What a user chose in this browser, kept in its local storage and shared
// by all its tabs.
import {kDefaultReminderMinutes} from './outage.js';

const kStorageKey = 'heraldix.settings';

export const kDefaults = Object.freeze({
  muted: false,
  snoozedUntil: 0,  // ms since 1970; 0 when not snoozed
  voiceURI: '',  // '' lets the browser choose
  lang: '',
  rate: 1,
  volume: 1,
  fanfare: true,
  desktop: false,  // desktop notifications while the tab is hidden
  criticalWhenQuiet: true,  // critical notifications are spoken while muted or snoozed
  outageReminderMinutes: kDefaultReminderMinutes,  // while contact is lost; 0: never
});

const kRanges = {rate: [0.5, 2], volume: [0, 1], outageReminderMinutes: [0, 60]};

// The stored settings, each checked against its default's type and range.
export function loadSettings(storage) {
  let stored = {};
  try {
    stored = JSON.parse(storage.getItem(kStorageKey) || '{}') || {};
  } catch (e) {
    stored = {};
  }
  const settings = {...kDefaults};
  for (const [name, fallback] of Object.entries(kDefaults)) {
    const value = stored[name];
    if (typeof value !== typeof fallback) continue;
    if (typeof value === 'number' && !Number.isFinite(value)) continue;
    const range = kRanges[name];
    settings[name] = range ? Math.min(range[1], Math.max(range[0], value)) : value;
  }
  return settings;
}

export function saveSettings(storage, settings) {
  try {
    storage.setItem(kStorageKey, JSON.stringify(settings));
  } catch (e) {
    // storage full or forbidden: the choice lasts for this page only
  }
}

// Calls `onChange(settings)` when another tab of this browser changes them.
export function watchSettings(target, storage, onChange) {
  target.addEventListener('storage', (e) => {
    if (e.key === kStorageKey) onChange(loadSettings(storage));
  });
}

// The voice to use: the chosen one, else the browser's default for the
// chosen language, else an English one, else the first.
export function pickVoice(voices, {voiceURI, lang}) {
  const chosen = voices.find((v) => v.voiceURI === voiceURI);
  if (chosen) return chosen;
  const inLang = lang ? voices.filter((v) => v.lang === lang) : [];
  const english = voices.filter((v) => /^en/i.test(v.lang));
  for (const list of [inLang, english, voices]) {
    const best = list.find((v) => v.default) || list[0];
    if (best) return best;
  }
  return null;
}
