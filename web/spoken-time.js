// The time of a message said the way a person would, in English: "at 6:54"
// today, "yesterday at 6:54", "on March 3 at 6:54", "on March 3, 2025 at
// 6:54". Other languages: wording.js.
import {Wording} from './wording.js';

// A message key is the seconds since 1970 (ten digits for any time after
// 2001) followed by the milliseconds. Returns a Date, or null.
export function dateOfKey(key) {
  if (!/^\d{11,20}$/.test(String(key))) return null;
  const date = new Date(Number(String(key).slice(0, 10)) * 1000);
  return Number.isNaN(date.getTime()) ? null : date;
}

let english = null;

// `date` as spoken, seen from `now` (both Dates, in the browser's time zone).
export function spokenTime(date, now) {
  english = english || new Wording('en');
  return english.spokenTime(date, now);
}
