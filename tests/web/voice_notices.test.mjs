// What the start page learns of the browser's voices, on a fake clock:
// voices at once, voices that come late (also after the page gave up on
// them), none at all, and a browser that cannot speak; and the notices of
// a voice's problems.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {kVoiceWaitMs, problemNotice, watchVoices} from '../../web/voice-notices.js';
import {FakeClock} from './fakes.mjs';

// A synthesizer whose voices come when the test says.
class VoiceList {
  constructor(voices = []) {
    this.voices = voices;
    this.listeners = [];
  }

  getVoices() {
    return this.voices;
  }

  addEventListener(type, fn) {
    if (type === 'voiceschanged') this.listeners.push(fn);
  }

  arrive(voices) {
    this.voices = voices;
    for (const fn of this.listeners) fn();
  }
}

function watch(synth) {
  const clock = new FakeClock();
  const told = [];
  watchVoices(synth, clock, {
    onVoices: (voices, late) => told.push(['voices', voices.length, late]),
    onNone: (notice) => told.push(['none', notice.split(':')[0]]),
  });
  return {clock, told};
}

test('voices are taken at once, or when they come, and none is told only after the wait',
    async () => {
      const ready = watch(new VoiceList([{lang: 'en-US'}]));
      await ready.clock.advance(kVoiceWaitMs * 2);
      assert.deepEqual(ready.told, [['voices', 1, false]], 'at once; no notice later');

      const synth = new VoiceList();
      const late = watch(synth);
      await late.clock.advance(kVoiceWaitMs - 1);
      synth.arrive([]);
      assert.deepEqual(late.told, [], 'an empty list is no voice yet');
      synth.arrive([{lang: 'de-DE'}, {lang: 'en-US'}]);
      await late.clock.advance(kVoiceWaitMs);
      assert.deepEqual(late.told, [['voices', 2, true]]);

      const never = new VoiceList();
      const none = watch(never);
      await none.clock.advance(kVoiceWaitMs - 1);
      assert.deepEqual(none.told, []);
      await none.clock.advance(1);
      assert.deepEqual(none.told, [['none', 'This browser has no voice installed']]);
      never.arrive([{lang: 'en-GB'}]);
      assert.deepEqual(none.told.at(-1), ['voices', 1, true], 'still taken after the wait');
    });

test('a browser that cannot speak is told at once', () => {
  assert.deepEqual(watch(null).told, [['none', 'This browser cannot speak']]);
});

test('a voice\'s problem is told with the error the browser gave', () => {
  const cases = [
    [{kind: 'slow-start'}, 'The voice was slow to start; trying again.'],
    [{kind: 'error', error: 'synthesis-failed'},
      'The voice reported an error; trying again. (synthesis-failed)'],
    [{kind: 'stalled'}, 'The voice stopped in the middle. The notification stays new and is ' +
      'tried again at the next look.'],
  ];
  for (const [problem, notice] of cases) assert.equal(problemNotice(problem), notice, problem.kind);
});
