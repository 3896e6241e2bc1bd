// Message keys, the one place the browser knows their form: the seconds
// since 1970 (ten digits for any time after 2001) followed by the
// milliseconds, 10 to 20 digits in all.

const kMessageKey = /^\d{10,20}$/;

export function isMessageKey(text) {
  return kMessageKey.test(String(text));
}

// The time of a key as a Date (its seconds; the key must carry at least one
// digit of milliseconds), or null.
export function dateOfKey(key) {
  if (!isMessageKey(key) || String(key).length < 11) return null;
  const date = new Date(Number(String(key).slice(0, 10)) * 1000);
  return Number.isNaN(date.getTime()) ? null : date;
}

// Orders keys oldest first: by their seconds, then their milliseconds as a
// number (a key may write them with any number of digits).
export function compareKeys(a, b) {
  const sa = Number(a.slice(0, 10));
  const sb = Number(b.slice(0, 10));
  if (sa !== sb) return sa - sb;
  const ma = Number(a.slice(10) || 0);
  const mb = Number(b.slice(10) || 0);
  return ma !== mb ? ma - mb : a < b ? -1 : a > b ? 1 : 0;
}

// The newest key that sorts before `key`: a bound for "older than `key`"
// where keys up to a bound are meant.
export function keyBefore(key) {
  const seconds = Number(key.slice(0, 10));
  const millis = Number(key.slice(10) || 0);
  // A key carries at most 20 digits, so no earlier second's key sorts above this.
  return millis > 0 ? `${key.slice(0, 10)}${millis - 1}` : `${seconds - 1}9999999999`;
}

// Keys as a request field carries them (`ack`, `claim`): single blanks.
export function joinKeys(keys) {
  return keys.join(' ');
}
