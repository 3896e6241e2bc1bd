// The program's speech lines, read strictly as data. A line is C.<Method>,
// blanks and one text in double quotes; nothing received is ever run.

import {isMessageKey} from './message-key.js';

// The methods a line may name; anything else is reported and skipped.
// Key, Unheard, Claimed, Critical, Repeat, Acknowledged, CriticalWaiting,
// Limits, Stamp and Marked carry data for the start page; Heard and Older
// those of a page of older notifications (history.js).
const kMethods = ['Speak', 'Play', 'Key', 'Unheard', 'Claimed', 'Critical', 'Repeat',
  'Acknowledged', 'CriticalWaiting', 'Limits', 'Stamp', 'Marked', 'Heard', 'Older'];
// C.Acknowledged "KEY SECONDS USER": a person of the team took a critical message.
const kAcknowledged = /^(\d{10,20}) (\d{1,12}) (\S.*)$/;
// C.Stamp "EVERYONE.USER": where the store stood for the user at this view.
const kStamp = /^(\d{1,15})\.(\d{1,15})$/;
const kStatementHead = /C\.([A-Za-z]+)[ \t]+"/y;
const kLineRest = /[ \t\r]*(?:\n|$)/y;
const kPauseTag = /\\pau=(\d+)\\/g;
// A pause longer than this is taken as this long.
export const kMaxPauseMs = 10000;

// Parses speech lines. A text runs to the next double quote, even across a
// line feed; only blanks may follow it on its line. Returns
// {statements: [{method, text}], errors: [{offset, reason}]}: a statement
// that breaks these rules is reported and skipped to the end of its line.
export function parseStatements(source) {
  const statements = [];
  const errors = [];
  let at = 0;
  const skipLine = () => {
    const lf = source.indexOf('\n', at);
    at = lf < 0 ? source.length : lf + 1;
  };
  while (at < source.length) {
    if (' \t\r\n'.includes(source[at])) {
      at++;
      continue;
    }
    kStatementHead.lastIndex = at;
    const head = kStatementHead.exec(source);
    if (!head) {
      errors.push({offset: at, reason: 'not a statement'});
      skipLine();
      continue;
    }
    const open = kStatementHead.lastIndex;
    const close = source.indexOf('"', open);
    if (close < 0) {
      errors.push({offset: at, reason: 'text without its closing quote'});
      break;
    }
    const start = at;
    at = close + 1;
    kLineRest.lastIndex = at;
    if (!kLineRest.exec(source)) {
      errors.push({offset: start, reason: 'unexpected text after the statement'});
      skipLine();
      continue;
    }
    at = kLineRest.lastIndex;
    if (!kMethods.includes(head[1])) {
      errors.push({offset: start, reason: 'unknown method ' + head[1]});
      continue;
    }
    statements.push({method: head[1], text: source.slice(open, close)});
  }
  return {statements, errors};
}

// Splits a text to speak at its pause tags (\pau=N\). Returns a list of
// {say: text} and {pause: ms} in order; blank pieces are left out.
export function splitPauses(text) {
  const parts = [];
  let from = 0;
  kPauseTag.lastIndex = 0;
  for (let m; (m = kPauseTag.exec(text)) !== null; from = kPauseTag.lastIndex) {
    pushSay(parts, text.slice(from, m.index));
    parts.push({pause: Math.min(Number(m[1]), kMaxPauseMs)});
  }
  pushSay(parts, text.slice(from));
  return parts;
}

function pushSay(parts, text) {
  if (text.trim() !== '') parts.push({say: text});
}

// The words of a speech text, without its pause tags.
export function sayable(text) {
  return splitPauses(text).filter((p) => 'say' in p).map((p) => p.say.trim()).join(' ');
}

const saysSomething = (text) => splitPauses(text).some((p) => 'say' in p);

// Reads the parsed statements as the program writes them: a greeting, the
// fanfare, then per new message (newest first) an optional key line, its
// speech line and a pause. Returns {greeting, fanfare, messages: [{key,
// speech, row, claimed, critical, acknowledged}], unheard, repeatSeconds,
// criticalWaiting, stamp}, where row counts the new rows of the table in order and
// key is null when the page gave none (a page that marks on view). `unheard`
// is the number of all unheard messages of the user (C.Unheard; null when
// the page does not say); `claimed` marks a message another browser of the
// user is reading (C.Claimed); `acknowledged` is {by, atMs} for a critical
// message a person of the team acknowledged (C.Acknowledged), else null;
// `criticalWaiting` the user's critical messages still waiting for a person
// in the whole store (C.CriticalWaiting; null when the page does not say);
// `stamp` {everyone, user, text} where the store stood (C.Stamp; null when not said);
// `marked` how many messages the request marked read (C.Marked; null when not said).
export function readScript(statements) {
  const script = {greeting: null, fanfare: false, messages: [], unheard: null,
    repeatSeconds: null, criticalWaiting: null, stamp: null, marked: null};
  const claimed = new Set();
  const critical = new Set();
  const acknowledged = new Map();
  let pendingKey = null;
  for (const s of statements) {
    if (s.method === 'Play') {
      if (s.text === 'Announce') script.fanfare = true;
    } else if (s.method === 'Key') {
      pendingKey = isMessageKey(s.text) ? s.text : null;
    } else if (s.method === 'Unheard') {
      if (/^\d{1,15}$/.test(s.text)) script.unheard = Number(s.text);
    } else if (s.method === 'Repeat') {
      if (/^\d{1,9}$/.test(s.text)) script.repeatSeconds = Number(s.text);
    } else if (s.method === 'Stamp') {
      const m = kStamp.exec(s.text);
      if (m) script.stamp = {everyone: Number(m[1]), user: Number(m[2]), text: s.text};
    } else if (s.method === 'CriticalWaiting') {
      if (/^\d{1,15}$/.test(s.text)) script.criticalWaiting = Number(s.text);
    } else if (s.method === 'Marked') {
      if (/^\d{1,15}$/.test(s.text)) script.marked = Number(s.text);
    } else if (s.method === 'Acknowledged') {
      const m = kAcknowledged.exec(s.text);
      if (m) acknowledged.set(m[1], {by: m[3].trim(), atMs: Number(m[2]) * 1000});
    } else if (s.method === 'Claimed' || s.method === 'Critical') {
      if (isMessageKey(s.text)) (s.method === 'Claimed' ? claimed : critical).add(s.text);
    } else if (s.method === 'Speak' && saysSomething(s.text)) {
      if (script.greeting === null && pendingKey === null && script.messages.length === 0) {
        script.greeting = s.text;
      } else {
        script.messages.push({key: pendingKey, speech: s.text, row: script.messages.length});
      }
      pendingKey = null;
    }
  }
  for (const m of script.messages) {
    m.claimed = m.key !== null && claimed.has(m.key);
    m.critical = m.key !== null && critical.has(m.key);
    m.acknowledged = (m.critical && acknowledged.get(m.key)) || null;
  }
  return script;
}

// The program's speech line for a message is "<spoken time>. <text>"; the
// spoken time holds no ". ", so the text starts after the first one.
export function messageTextOf(speech) {
  const at = speech.indexOf('. ');
  return at < 0 ? speech : speech.slice(at + 2);
}
