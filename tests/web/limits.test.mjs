// The bounds a view tells the start page (C.Limits), read strictly as data,
// and what the page does with them: rows cut off, keys per request.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {kDefaultLimits, limitsOf, parseLimits} from '../../web/limits.js';
import {parseStatements} from '../../web/speech-lines.js';
import {Poller} from '../../web/poller.js';
import {FakeClock, pageView} from './fakes.mjs';

const kServerLine = 'newRows=100 heardRows=101 keysPerRequest=256 claimSeconds=90';

test('a Limits text is read as the program writes it; names it does not give keep the default',
    () => {
      const cases = [
        [kServerLine, {}],
        ['newRows=5 heardRows=7 keysPerRequest=3 claimSeconds=20',
          {newRows: 5, heardRows: 7, keysPerRequest: 3, claimSeconds: 20}],
        ['keysPerRequest=64', {keysPerRequest: 64}],
        // A bound this page does not know is passed over.
        ['claimSeconds=30 queueDepth=9', {claimSeconds: 30}],
        ['toString=5', {}],
        ['heardRows=999999999', {heardRows: 999999999}],
      ];
      for (const [text, named] of cases) {
        assert.deepEqual(parseLimits(text), {...kDefaultLimits, ...named}, text);
      }
    });

test('a Limits text in any other form is refused whole', () => {
  const refused = ['', ' ', 'newRows=0', 'newRows=-1', 'newRows=1.5', 'newRows=1e3',
    'newRows=0100', 'newRows=1234567890', 'newRows= 5', 'newRows =5', 'newRows=5  heardRows=6',
    'newRows=5 ', ' newRows=5', 'newRows=5\theardRows=6', 'newRows=5,heardRows=6',
    'newRows=5 newRows=6', '__proto__=5', 'new_rows=5', 'newRows', '=5', 'newRows=five'];
  for (const text of refused) assert.equal(parseLimits(text), null, JSON.stringify(text));
});

test('a view\'s limits: its first well-formed Limits line, else the defaults', () => {
  const cases = [
    ['', kDefaultLimits],
    ['\tC.Speak "Hello"\n', kDefaultLimits],
    [`\tC.Limits "${kServerLine}"\n\tC.Speak "Hello"\n`, kDefaultLimits],
    ['\tC.Limits "heardRows=3"\n', {...kDefaultLimits, heardRows: 3}],
    ['\tC.Limits "heardRows=0"\n\tC.Limits "heardRows=4"\n', {...kDefaultLimits, heardRows: 4}],
    ['\tC.Limits "heardRows=x"\n', kDefaultLimits],
  ];
  for (const [lines, limits] of cases) {
    assert.deepEqual(limitsOf(parseStatements(lines).statements), limits, lines);
  }
});

test('the Limits line is data: no parse error, never the greeting, never a message', () => {
  const view = pageView({messages: [{key: '1700000000001', text: 'disk full'}],
    limits: 'heardRows=2 claimSeconds=30'});
  assert.deepEqual(view.errors, []);
  assert.equal(view.script.greeting, 'Hello x in domain y!');
  assert.deepEqual(view.script.messages.map((m) => m.key), ['1700000000001']);
  assert.equal(view.limits.heardRows, 2);
  assert.equal(view.limits.claimSeconds, 30);
});

test('older rows are said to be cut off at the number of heard rows the view names', () => {
  const cases = [
    {heard: 3, limits: null, cutOff: false},
    {heard: 101, limits: null, cutOff: true},
    {heard: 3, limits: 'heardRows=3', cutOff: true},
    {heard: 2, limits: 'heardRows=3', cutOff: false},
    {heard: 3, limits: 'heardRows=3 heardRows=3', cutOff: false},  // refused: the default holds
  ];
  for (const c of cases) {
    const view = pageView({messages: [{key: '1700000000001', text: 'x'}], heard: c.heard,
      limits: c.limits});
    assert.equal(view.cutOff, c.cutOff, JSON.stringify(c));
  }
});

test('acknowledged keys go out in requests as large as the last view allows', async () => {
  const clock = new FakeClock();
  const acks = [];
  const poller = new Poller({timers: clock, load: async ({ack}) => {
    if (ack) acks.push(ack.length);
    return pageView({limits: 'keysPerRequest=2'});
  }});
  const keys = (n) => Array.from({length: n}, (_, i) => String(1700000000000 + i));
  poller.acknowledge(keys(300));  // before any view: the default bound
  poller.start();
  await clock.advance(100);
  assert.deepEqual(acks, [256, ...Array(22).fill(2)]);
  acks.length = 0;
  poller.acknowledge(keys(5));
  await clock.advance(100);
  assert.deepEqual(acks, [2, 2, 1]);
});
