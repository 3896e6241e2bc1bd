// The time of a message said the way a person would, in English: "at 6:54"
// today, "yesterday at 6:54", "on March 3 at 6:54", "on March 3, 2025 at
// 6:54". Other languages: wording.js.
import {dateOfKey} from './message-key.js';
import {Wording} from './wording.js';

export {dateOfKey};

let english = null;

// `date` as spoken, seen from `now` (both Dates, in the browser's time zone).
export function spokenTime(date, now) {
  english = english || new Wording('en');
  return english.spokenTime(date, now);
}
