// The bounds the program and the start page keep in step with, as a view
// that names keys tells them in a line
//   C.Limits "newRows=100 heardRows=101 keysPerRequest=256 claimSeconds=90"
// (new and heard rows a view shows, keys one request may carry, seconds a
// claim holds). The line is read strictly as data; a view that does not
// say, or says it in another form, keeps these.
export const kDefaultLimits = Object.freeze({
  newRows: 100,
  heardRows: 101,
  keysPerRequest: 256,
  claimSeconds: 90,
});

const kPair = /^([A-Za-z]+)=([1-9][0-9]{0,8})$/;

// Reads the text of a Limits line: name=value pairs separated by single
// blanks, each value a whole number from 1. A name this page does not know
// is passed over. Returns the limits over the defaults, or null when the
// text breaks the form or names a bound twice.
export function parseLimits(text) {
  const limits = {...kDefaultLimits};
  const named = new Set();
  for (const pair of String(text).split(' ')) {
    const match = kPair.exec(pair);
    if (!match || named.has(match[1])) return null;
    named.add(match[1]);
    if (Object.hasOwn(kDefaultLimits, match[1])) limits[match[1]] = Number(match[2]);
  }
  return Object.freeze(limits);
}

// The limits of a view's parsed speech lines ([{method, text}]): its first
// Limits line that reads whole, else the defaults.
export function limitsOf(statements) {
  for (const s of statements) {
    if (s.method !== 'Limits') continue;
    const limits = parseLimits(s.text);
    if (limits) return limits;
  }
  return kDefaultLimits;
}

// How often a browser renews the claim of a batch it is still reading: at
// half the time a claim holds, well before it runs out.
export function claimRenewMs(limits) {
  return (limits || kDefaultLimits).claimSeconds * 500;
}
