// The page's own sounds, the herald's fanfare and the alarm's call: they
// follow the Volume setting and end at once when stopped.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Herald} from '../../web/herald.js';
import {playAlarmSound} from '../../web/alarm-sound.js';
import {FakeAudioContext} from './fake-audio.mjs';

const kFanfarePeak = 0.18;
const kAlarmPeak = 0.12;

function setUp() {
  globalThis.AudioContext = FakeAudioContext;
  const herald = new Herald(null, {setTimeout: () => 0});
  const sounds = {
    fanfare: () => herald.playFanfare(),
    alarm: () => {
      herald.unlockAudio();
      return playAlarmSound(herald.audio, async () => {});
    },
  };
  return {herald, sounds};
}

const rounded = (x) => Math.round(x * 1e6) / 1e6;

test('the fanfare and the alarm\'s call are as loud as the Volume setting says', async () => {
  for (const [name, peak] of [['fanfare', kFanfarePeak], ['alarm', kAlarmPeak]]) {
    for (const volume of [1, 0.5, 0]) {
      const {herald, sounds} = setUp();
      herald.setVolume(volume);  // chosen before the first sound
      await sounds[name]();
      const audio = herald.audio;
      assert.ok(audio.oscillators.length >= 4, name);
      const levels = audio.oscillators.map((osc) => rounded(audio.loudness(osc)));
      assert.deepEqual(new Set(levels), new Set([rounded(peak * volume)]), `${name} at ${volume}`);
      if (volume === 0) assert.deepEqual(audio.soundingAt(0.1), [], `${name} silent at 0`);
    }
  }
});

test('a Volume change reaches notes already sounding, and the next sound', async () => {
  const {herald, sounds} = setUp();
  sounds.fanfare();
  const audio = herald.audio;
  assert.equal(audio.soundingAt(0.1).length, 1);
  herald.setVolume(0);
  assert.deepEqual(audio.soundingAt(0.1), []);
  herald.setVolume(0.25);
  await sounds.alarm();
  assert.ok(audio.oscillators.every((osc) => rounded(audio.loudness(osc)) > 0));
  assert.equal(rounded(audio.loudness(audio.oscillators.at(-1))), rounded(kAlarmPeak * 0.25));
});

test('silence() ends the fanfare and the alarm\'s call at once, notes to come included',
    async () => {
      const {herald, sounds} = setUp();
      sounds.fanfare();
      await sounds.alarm();
      const audio = herald.audio;
      audio.currentTime = 0.2;
      assert.ok(audio.soundingAt(0.2).length >= 2, 'the fanfare and the call both sound');
      herald.silence();
      for (const t of [0.2, 0.4, 0.7, 1.2]) assert.deepEqual(audio.soundingAt(t), [], String(t));
      assert.ok(audio.oscillators.every((osc) => osc.stopAt <= 0.2));
      // The next fanfare sounds again.
      sounds.fanfare();
      assert.equal(audio.soundingAt(0.3).length, 1);
    });

test('without a running audio context there is no sound and no failure', async () => {
  const {herald} = setUp();
  herald.silence();
  herald.setVolume(0.5);
  await playAlarmSound(null, async () => {});
  assert.equal(herald.audio, null);
});
