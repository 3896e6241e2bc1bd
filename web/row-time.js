// The time of a table row as the start page shows it: in the browser's time
// zone, like every other time on the page, short enough for one line
// ("16 Dec 14:02:28"), with the full form and the zone's offset on hover.
// The program writes its rows in the server's time zone ("2026/12/16
// 14:02:28:123"); a row that carries its key (seconds since 1970) tells
// that zone's offset, which then places the rows without a key too.
import {dateOfKey} from './message-key.js';

const kMonths = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov',
  'Dec'];
const pad = (n, width = 2) => String(n).padStart(width, '0');

// The parts of a list time "YYYY/MM/DD hh:mm:ss:mmm", or null.
export function parseListTime(text) {
  const m = /^(\d{4})\/(\d{2})\/(\d{2}) (\d{2}):(\d{2}):(\d{2}):(\d{3})$/.exec(String(text).trim());
  if (!m) return null;
  const [year, month, day, hour, minute, second, ms] = m.slice(1).map(Number);
  return {year, month, day, hour, minute, second, ms};
}

// The list time's clock reading taken as if it were UTC, in ms.
const asUtc = (p) => Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second, p.ms);

// How far the server's clock readings are ahead of UTC, in ms, learned from
// the first row with a key; null when no row tells.
export function serverOffsetOf(rows) {
  for (const row of rows) {
    const parts = parseListTime(row.time);
    const date = row.key ? dateOfKey(row.key) : null;
    if (parts && date) return asUtc({...parts, ms: 0}) - date.getTime();
  }
  return null;
}

// The moment of `row` ({time, key}); with no offset known, the server is
// taken to share the browser's time zone. Null for a time it cannot read.
export function rowDate(row, serverOffsetMs) {
  const parts = parseListTime(row.time);
  if (!parts) return null;
  if (serverOffsetMs === null || serverOffsetMs === undefined) {
    return new Date(parts.year, parts.month - 1, parts.day, parts.hour, parts.minute, parts.second,
        parts.ms);
  }
  return new Date(asUtc(parts) - serverOffsetMs);
}

// "16 Dec 14:02:28"; the year too when it is not `now`'s.
export function shortTime(date, now) {
  const year = date.getFullYear() === now.getFullYear() ? '' : ` ${date.getFullYear()}`;
  return `${date.getDate()} ${kMonths[date.getMonth()]}${year} ` +
      `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

// "2026/12/16 14:02:28:123 UTC+05:45": the list form in the browser's zone.
export function fullTime(date) {
  const offset = -date.getTimezoneOffset();
  const sign = offset < 0 ? '-' : '+';
  const zone = `UTC${sign}${pad(Math.floor(Math.abs(offset) / 60))}:${pad(Math.abs(offset) % 60)}`;
  return `${date.getFullYear()}/${pad(date.getMonth() + 1)}/${pad(date.getDate())} ` +
      `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}:` +
      `${pad(date.getMilliseconds(), 3)} ${zone}`;
}
