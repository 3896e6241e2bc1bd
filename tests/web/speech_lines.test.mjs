// How the browser reads the program's speech lines: strictly, as data.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {parseStatements, splitPauses, readScript, messageTextOf} from '../../web/speech-lines.js';

const speak = (text) => ({method: 'Speak', text});
const play = (text) => ({method: 'Play', text});
const key = (text) => ({method: 'Key', text});

test('parseStatements', () => {
  const cases = [
    {
      name: 'a page with two new messages',
      input: '\tC.Speak "Hello jdoe in domain CORP!"\n\tC.Play "Announce"\n' +
          '\tC.Speak "March 20th, 2003, 13:00:00. Disk full"\n\tC.Speak "\\pau=1000\\"\n',
      statements: [speak('Hello jdoe in domain CORP!'), play('Announce'),
        speak('March 20th, 2003, 13:00:00. Disk full'), speak('\\pau=1000\\')],
      errors: 0,
    },
    {
      name: 'text runs across a line feed to the next quote',
      input: '\tC.Speak "two\n\tC.Play lines"\n',
      statements: [speak('two\n\tC.Play lines')],
      errors: 0,
    },
    {
      name: 'carriage returns and blank lines around statements',
      input: '\r\n\tC.Speak "a" \r\n\n  C.Play "Announce"',
      statements: [speak('a'), play('Announce')],
      errors: 0,
    },
    {
      name: 'a quote in the user name spoils only the greeting',
      input: '\tC.Speak "Hello a"b in domain CORP!"\n\tC.Play "Announce"\n',
      statements: [play('Announce')],
      errors: 1,
    },
    {
      name: 'script after a statement makes it invalid',
      input: '\tC.Speak "a"; alert(1)\n\tC.Speak "b"\n',
      statements: [speak('b')],
      errors: 1,
    },
    {
      name: 'calls other than C.Speak and C.Play are skipped',
      input: '\tC.constructor "alert(1)"\n\tC.Speak "ok"\n\tC.toString "x"\n',
      statements: [speak('ok')],
      errors: 2,
    },
    {
      name: 'code that is not a statement',
      input: 'alert(1)\n\tC.Speak("x")\n\twindow.C.Speak "y"\n\tC.Speak "z"\n',
      statements: [speak('z')],
      errors: 3,
    },
    {
      name: 'a text without its closing quote ends the lines',
      input: '\tC.Speak "a"\n\tC.Speak "never closed\n',
      statements: [speak('a')],
      errors: 1,
    },
    {
      name: 'markup and braces inside the quotes are text',
      input: '\tC.Speak "<img src=x onerror=alert(1)> {x} [y] $HDX::table"\n',
      statements: [speak('<img src=x onerror=alert(1)> {x} [y] $HDX::table')],
      errors: 0,
    },
    {
      name: 'a view that marks nothing gives each message its key',
      input: '\tC.Speak "Hello jdoe in domain CORP!"\n\tC.Play "Announce"\n' +
          '\tC.Key "1734339296045"\n\tC.Speak "t. Disk full"\n\tC.Speak "\\pau=1000\\"\n',
      statements: [speak('Hello jdoe in domain CORP!'), play('Announce'), key('1734339296045'),
        speak('t. Disk full'), speak('\\pau=1000\\')],
      errors: 0,
    },
    {name: 'nothing', input: '\n\t\n', statements: [], errors: 0},
  ];
  for (const c of cases) {
    const result = parseStatements(c.input);
    assert.deepEqual(result.statements, c.statements, c.name);
    assert.equal(result.errors.length, c.errors, c.name);
  }
});

test('splitPauses', () => {
  const cases = [
    {input: '\\pau=1000\\', parts: [{pause: 1000}]},
    {input: 'one \\pau=250\\ two', parts: [{say: 'one '}, {pause: 250}, {say: ' two'}]},
    {input: 'plain', parts: [{say: 'plain'}]},
    {input: '  ', parts: []},
    {input: '\\pau=99999999\\', parts: [{pause: 10000}]},
    {input: '\\pau=x\\ stays', parts: [{say: '\\pau=x\\ stays'}]},
  ];
  for (const c of cases) {
    assert.deepEqual(splitPauses(c.input), c.parts, c.input);
  }
});

test('readScript finds the greeting, the fanfare and each message with its key', () => {
  const greeting = speak('Hello x in domain y!');
  const pause = speak('\\pau=1000\\');
  const cases = [
    {
      name: 'a view that marks nothing',
      statements: [greeting, play('Announce'), key('1734339296045'), speak('t2. second'), pause,
        key('1734339290001'), speak('t1. first'), pause],
      script: {greeting: 'Hello x in domain y!', fanfare: true, messages: [
        {key: '1734339296045', speech: 't2. second', row: 0},
        {key: '1734339290001', speech: 't1. first', row: 1}]},
    },
    {
      name: 'a page that marks on view has no keys',
      statements: [greeting, play('Announce'), speak('t1. first'), pause],
      script: {greeting: 'Hello x in domain y!', fanfare: true,
        messages: [{key: null, speech: 't1. first', row: 0}]},
    },
    {
      name: 'a malformed key is no key',
      statements: [greeting, key('12; x'), speak('t1. first'), pause],
      script: {greeting: 'Hello x in domain y!', fanfare: false,
        messages: [{key: null, speech: 't1. first', row: 0}]},
    },
    {
      name: 'a lost greeting (a quote in the user name) does not take a message for it',
      statements: [play('Announce'), key('1734339296045'), speak('t2. second'), pause],
      script: {greeting: null, fanfare: true,
        messages: [{key: '1734339296045', speech: 't2. second', row: 0}]},
    },
    {name: 'nothing new', statements: [greeting, play('Announce')],
      script: {greeting: 'Hello x in domain y!', fanfare: true, messages: []}},
  ];
  for (const c of cases) {
    const expected = {unheard: null, repeatSeconds: null, criticalWaiting: null, stamp: null,
      marked: null,
      ...c.script,
      messages: c.script.messages.map((m) => ({claimed: false, critical: false,
        acknowledged: null, ...m}))};
    assert.deepEqual(readScript(c.statements), expected, c.name);
  }
});

test('readScript reads the count of all unheard messages and the marks of each message', () => {
  const line = (method, text) => ({method, text});
  const statements = [speak('Hello x in domain y!'), line('Repeat', '120'), line('Unheard', '250'),
    key('1734339296045'), line('Critical', '1734339296045'), line('Claimed', '1734339296045'),
    speak('t3. third'), key('1734339295000'), line('Claimed', '1734339295000'), speak('t2. second'),
    key('1734339290001'), line('Claimed', 'x; 1'), speak('t1. first')];
  const script = readScript(statements);
  assert.equal(script.unheard, 250);
  assert.equal(script.repeatSeconds, 120);
  assert.deepEqual(script.messages.map((m) => [m.key, m.claimed, m.critical]), [
    ['1734339296045', true, true], ['1734339295000', true, false],
    ['1734339290001', false, false]]);
  // A count that is no number is no count.
  assert.equal(readScript([line('Unheard', '12a')]).unheard, null);
  assert.equal(readScript([line('Marked', '300')]).marked, 300);
  assert.equal(readScript([line('Marked', '3 00')]).marked, null);
  // The stamp of the view, strictly two counters joined by a dot.
  for (const [text, want] of [['12.3', {everyone: 12, user: 3, text: '12.3'}], ['12', null],
    ['1.2.3', null], ['-1.2', null], ['1. 2', null], ['1234567890123456.1', null]]) {
    assert.deepEqual(readScript([line('Stamp', text)]).stamp, want, text);
  }
  // The new lines are data the parser accepts, not unknown methods.
  const parsed = parseStatements('\tC.Unheard "3"\n\tC.Claimed "1734339296045"\n' +
      '\tC.Marked "2"\n\tC.Heard "1734339296045"\n\tC.Older "1734339290001"\n');
  assert.deepEqual(parsed.errors, []);
  assert.equal(parsed.statements.length, 5);
});

test('readScript reads a team\'s acknowledgement of a critical message and the count of ' +
    'critical ones waiting, strictly', () => {
  const line = (method, text) => ({method, text});
  const kKey = '1734339296045';
  const critical = (...marks) => readScript([speak('Hello x in domain y!'),
    line('CriticalWaiting', '12'), key(kKey), line('Critical', kKey), ...marks,
    speak('t3. third')]).messages[0].acknowledged;
  const cases = [
    {text: `${kKey} 1734339400 CORP\\alice`, want: {by: 'CORP\\alice', atMs: 1734339400000}},
    {text: `${kKey} 1734339400 CORP alice smith`, want: {by: 'CORP alice smith',
      atMs: 1734339400000}},
    {text: `${kKey} 1734339400`, want: null},  // no user
    {text: `${kKey} 1734339400 `, want: null},
    {text: `${kKey}  1734339400 CORP\\alice`, want: null},  // two blanks
    {text: `${kKey} 17343394x0 CORP\\alice`, want: null},
    {text: `12 1734339400 CORP\\alice`, want: null},  // no key
    {text: `1734339296046 1734339400 CORP\\alice`, want: null},  // another message's
  ];
  for (const c of cases) assert.deepEqual(critical(line('Acknowledged', c.text)), c.want, c.text);
  // An acknowledgement counts for a critical message only.
  const ordinary = readScript([key(kKey), line('Acknowledged', `${kKey} 1734339400 CORP\\a`),
    speak('t. x')]);
  assert.equal(ordinary.messages[0].acknowledged, null);
  assert.equal(readScript([line('CriticalWaiting', '12')]).criticalWaiting, 12);
  assert.equal(readScript([line('CriticalWaiting', '-1')]).criticalWaiting, null);
  const parsed = parseStatements(`\tC.CriticalWaiting "3"\n\tC.Acknowledged "${kKey} 1 U"\n`);
  assert.deepEqual(parsed.errors, []);
  assert.equal(parsed.statements.length, 2);
});

test('messageTextOf drops the program\'s spoken time', () => {
  assert.equal(messageTextOf('March 20th, 2003, 13:00:00. Disk full. Really.'),
      'Disk full. Really.');
  assert.equal(messageTextOf('no time here'), 'no time here');
});
