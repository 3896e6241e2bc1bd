// The time of a message said the way a person would: "at 6:54" today,
// "yesterday at 6:54", "on March 3 at 6:54", "on March 3, 2025 at 6:54".

import {dateOfKey} from './message-key.js';

export {dateOfKey};

const kMonths = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
  'September', 'October', 'November', 'December'];

function sameDay(a, b) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() &&
      a.getDate() === b.getDate();
}

// `date` as spoken, seen from `now` (both Dates, in the browser's time zone).
export function spokenTime(date, now) {
  const clock = `${date.getHours()}:${String(date.getMinutes()).padStart(2, '0')}`;
  if (sameDay(date, now)) return `at ${clock}`;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12);
  if (sameDay(date, yesterday)) return `yesterday at ${clock}`;
  const day = `${kMonths[date.getMonth()]} ${date.getDate()}`;
  if (date.getFullYear() === now.getFullYear()) return `on ${day} at ${clock}`;
  return `on ${day}, ${date.getFullYear()} at ${clock}`;
}
