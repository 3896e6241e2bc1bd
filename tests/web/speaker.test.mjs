// The speaker against a fake synthesizer and a fake clock.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Speaker, chunkText, shorten, kChunkChars} from '../../web/speaker.js';
import {FakeClock, FakeSynth, makeUtterance, settle} from './fakes.mjs';

function setUp(behaviour) {
  const clock = new FakeClock();
  const synth = new FakeSynth(clock, behaviour);
  const problems = [];
  const speaker = new Speaker({synth, makeUtterance, timers: clock,
    onProblem: (p) => problems.push(p.kind)});
  return {clock, synth, speaker, problems};
}

test('texts are spoken one after the other, in the order given', async () => {
  const {clock, synth, speaker} = setUp();
  const results = Promise.all([speaker.say('one'), speaker.pause(1000), speaker.say('two'),
    speaker.say('three')]);
  await clock.advance(500);
  assert.deepEqual(synth.spoken, ['one']);
  await clock.advance(5000);
  assert.deepEqual(await results, ['spoken', 'spoken', 'spoken', 'spoken']);
  assert.deepEqual(synth.heard, ['one', 'two', 'three']);
});

test('chunkText cuts long texts at sentences, else at words, never mid-word', () => {
  const sentence = 'The disk on server DB02 is nearly full. ';
  const long = sentence.repeat(12);
  const chunks = chunkText(long);
  assert.ok(chunks.length > 1);
  for (const c of chunks) {
    assert.ok(c.length <= kChunkChars, c);
    assert.match(c, /full\.$/);
  }
  assert.equal(chunks.join(' '), long.trim());

  const words = 'word '.repeat(100).trim();
  for (const c of chunkText(words)) assert.match(c, /^word( word)*$/);
  assert.deepEqual(chunkText('x'.repeat(450)).map((c) => c.length), [200, 200, 50]);
  assert.deepEqual(chunkText('  short  '), ['short']);
});

test('a long message is spoken in chunks and capped, and says it was shortened', async () => {
  const {clock, synth, speaker} = setUp();
  const text = 'Line printer warning number 12 repeated. '.repeat(100);
  const {text: capped, shortened} = shorten(text);
  assert.ok(shortened);
  assert.ok(capped.length < 700);
  assert.match(capped, /Message shortened\.$/);
  assert.deepEqual(shorten('short'), {text: 'short', shortened: false});
  const done = speaker.say(capped);
  await clock.advance(10000);
  assert.equal(await done, 'spoken');
  assert.ok(synth.heard.length >= 3);
  assert.equal(synth.heard.join(' '), chunkText(capped).join(' '));
});

test('a voice that does not start is retried, reported, and the next text still speaks',
    async () => {
      const cases = [
        // The speech service's cold start: the first try starts too late.
        {name: 'late first start', behaviour: (text, attempt) =>
          attempt === 1 && text === 'first' ? {startMs: 7000, endMs: 100} : {startMs: 5, endMs: 100},
        first: 'spoken', problems: ['slow-start']},
        {name: 'voice never starts', behaviour: (text) =>
          text === 'first' ? {startMs: null} : {startMs: 5, endMs: 100},
        first: 'silent', problems: ['slow-start', 'slow-start', 'slow-start', 'silent']},
        {name: 'synthesis error', behaviour: (text) =>
          text === 'first' ? {error: 'synthesis-failed'} : {startMs: 5, endMs: 100},
        first: 'failed', problems: ['error', 'error', 'error', 'failed']},
      ];
      for (const c of cases) {
        const {clock, synth, speaker, problems} = setUp(c.behaviour);
        const first = speaker.say('first');
        const second = speaker.say('second');
        await clock.advance(30000);
        assert.equal(await first, c.first, c.name);
        assert.equal(await second, 'spoken', c.name);
        assert.deepEqual(problems, c.problems, c.name);
        assert.equal(synth.heard.at(-1), 'second', c.name);
        // The late start of a given-up try never overlaps a later text.
        assert.ok(synth.cancels >= problems.filter((p) => p === 'slow-start').length, c.name);
      }
    });

test('only a stalled voice is given up on, and what it said then is not counted as spoken',
    async () => {
      const cases = [
        // The voice falls quiet and its `end` never comes.
        {name: 'lost end', first: {startMs: 5, endMs: 3000, lostEnd: true}, result: 'stalled'},
        // A slow voice that is still speaking is never cut, however long.
        {name: 'slow voice', first: {startMs: 5, endMs: 40000}, result: 'spoken'},
        // A voice that does not tell `speaking` but reports each word.
        {name: 'progress by words', first: {startMs: 5, endMs: 30000, boundaryMs: 400},
          unspeaking: true, result: 'spoken'},
        // Says it speaks for ever: given up after a generous ceiling.
        {name: 'never ends', first: {startMs: 5, endMs: null}, result: 'stalled'},
      ];
      for (const c of cases) {
        const {clock, synth, speaker, problems} = setUp((text) =>
          text === 'first' ? c.first : {startMs: 5, endMs: 100});
        if (c.unspeaking) Object.defineProperty(synth, 'speaking', {get: () => false});
        const first = speaker.say('first');
        const second = speaker.say('second');
        await clock.advance(200000);
        assert.equal(await first, c.result, c.name);
        assert.equal(await second, 'spoken', c.name);
        assert.equal(synth.heard.at(-1), 'second', c.name);
        assert.deepEqual(problems, c.result === 'stalled' ? ['stalled'] : [], c.name);
        assert.equal(synth.cancels, c.result === 'stalled' ? 1 : 0, c.name);
      }
    });

test('a voice that fails text after text is broken until it speaks again', async () => {
  let working = false;
  const clock = new FakeClock();
  const synth = new FakeSynth(clock, () => working ? {startMs: 5, endMs: 100} : {error: 'x'});
  const told = [];
  const speaker = new Speaker({synth, makeUtterance, timers: clock, onBroken: (b) => told.push(b)});
  for (const text of ['a', 'b']) speaker.say(text);
  await clock.advance(5000);
  assert.deepEqual(told, []);
  speaker.say('c');
  await clock.advance(5000);
  assert.deepEqual(told, [true]);
  speaker.say('d');
  await clock.advance(5000);
  assert.deepEqual(told, [true]);
  working = true;
  speaker.say('e');
  await clock.advance(5000);
  assert.deepEqual(told, [true, false]);
});

test('stop ends the text being spoken and drops the queue', async () => {
  const {clock, synth, speaker} = setUp(() => ({startMs: 5, endMs: 3000}));
  const results = Promise.all([speaker.say('one'), speaker.pause(500), speaker.say('two')]);
  await clock.advance(1000);
  speaker.stop();
  assert.deepEqual(await results, ['stopped', 'stopped', 'stopped']);
  await clock.advance(10000);
  assert.deepEqual(synth.spoken, ['one']);
  assert.deepEqual(synth.heard, []);
  // It speaks again afterwards.
  const again = speaker.say('three');
  await clock.advance(5000);
  assert.equal(await again, 'spoken');
});

test('a text\'s prelude (its own sound) and its words are one turn: what is queued meanwhile ' +
    'waits; a stop during the sound, or a text no longer wanted after it, says nothing', async () => {
  const {clock, synth, speaker} = setUp();
  const order = [];
  const sound = async () => {
    order.push('sound');
    await new Promise((resolve) => clock.setTimeout(resolve, 1800));
  };
  const critical = speaker.say('critical', {prelude: sound, onStart: () => order.push('critical')});
  await clock.advance(100);  // the sound is playing when a fanfare and a text arrive
  const fanfare = speaker.perform(async () => order.push('fanfare'));
  const ordinary = speaker.say('ordinary', {onStart: () => order.push('ordinary')});
  await clock.advance(5000);
  assert.deepEqual(await Promise.all([critical, fanfare, ordinary]), ['spoken', 'spoken', 'spoken']);
  assert.deepEqual(order, ['sound', 'critical', 'fanfare', 'ordinary']);

  const stopped = speaker.say('never said', {prelude: sound});
  await clock.advance(100);
  speaker.stop();
  assert.equal(await stopped, 'stopped');
  // No longer wanted when its sound is over (acknowledged meanwhile): not said.
  let wanted = true;
  const dropped = speaker.say('not wanted', {prelude: sound, wanted: () => wanted});
  await clock.advance(100);
  wanted = false;
  await clock.advance(5000);
  assert.equal(await dropped, 'stopped');
  assert.deepEqual(synth.spoken, ['critical', 'ordinary']);
});

test('while muted or snoozed nothing reaches the synthesizer', async () => {
  const {clock, synth, speaker} = setUp(() => ({startMs: 5, endMs: 3000}));
  const talking = speaker.say('interrupted by mute');
  await clock.advance(100);
  speaker.setMuted(true);
  assert.equal(await talking, 'quiet');
  assert.equal(await speaker.say('muted'), 'quiet');
  let fanfare = 0;
  assert.equal(await speaker.perform(async () => fanfare++), 'quiet');
  speaker.setMuted(false);

  speaker.snooze(clock.now() + 15 * 60000);
  assert.equal(await speaker.say('snoozed'), 'quiet');
  await clock.advance(15 * 60000);
  const after = speaker.say('after the snooze');
  await clock.advance(5000);
  assert.equal(await after, 'spoken');
  assert.equal(fanfare, 0);
  assert.deepEqual(synth.spoken, ['interrupted by mute', 'after the snooze']);
});

test('the browser refusing to speak ends the text as refused', async () => {
  const {clock, speaker, problems} = setUp(() => ({error: 'not-allowed'}));
  const done = speaker.say('hello');
  await clock.advance(100);
  assert.equal(await done, 'refused');
  assert.deepEqual(problems, []);
});

test('the utterance being spoken is kept, and let go afterwards', async () => {
  const {clock, speaker} = setUp(() => ({startMs: 5, endMs: 1000}));
  const done = speaker.say('kept');
  await clock.advance(100);
  assert.equal(speaker.current.utterance.text, 'kept');
  await clock.advance(2000);
  await done;
  await settle();
  assert.equal(speaker.current, null);
});
