// The program's speech lines, read strictly as data. A line is C.<Method>,
// blanks and one text in double quotes; nothing received is ever run.

// The methods a line may name; anything else is reported and skipped.
const kMethods = ['Speak', 'Play', 'Key', 'Critical', 'Repeat'];
const kStatementHead = /C\.([A-Za-z]+)[ \t]+"/y;
const kLineRest = /[ \t\r]*(?:\n|$)/y;
const kPauseTag = /\\pau=(\d+)\\/g;
const kMessageKey = /^\d{10,20}$/;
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
// speech, row}]}, where row counts the new rows of the table in order and
// key is null when the page gave none (a page that marks on view).
export function readScript(statements) {
  const script = {greeting: null, fanfare: false, messages: []};
  let pendingKey = null;
  for (const s of statements) {
    if (s.method === 'Play') {
      if (s.text === 'Announce') script.fanfare = true;
    } else if (s.method === 'Key') {
      pendingKey = kMessageKey.test(s.text) ? s.text : null;
    } else if (s.method === 'Speak' && saysSomething(s.text)) {
      if (script.greeting === null && pendingKey === null && script.messages.length === 0) {
        script.greeting = s.text;
      } else {
        script.messages.push({key: pendingKey, speech: s.text, row: script.messages.length});
      }
      pendingKey = null;
    }
  }
  return script;
}

// The program's speech line for a message is "<spoken time>. <text>"; the
// spoken time holds no ". ", so the text starts after the first one.
export function messageTextOf(speech) {
  const at = speech.indexOf('. ');
  return at < 0 ? speech : speech.slice(at + 2);
}

// The keys the program names critical (C.Critical "<key>") and their repeat
// interval in seconds (C.Repeat "<seconds>", null when not given). Returns
// {keys: Set, repeatSeconds}.
export function readCritical(statements) {
  const critical = {keys: new Set(), repeatSeconds: null};
  for (const s of statements) {
    if (s.method === 'Critical' && kMessageKey.test(s.text)) critical.keys.add(s.text);
    if (s.method === 'Repeat' && /^\d{1,9}$/.test(s.text)) critical.repeatSeconds = Number(s.text);
  }
  return critical;
}
