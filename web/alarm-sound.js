// The sound of a critical notification: a two-tone call, high and low three
// times, unlike the herald's fanfare.
import {soundOutputOf} from './sound-output.js';

const kTones = [880, 660, 880, 660, 880, 660];
const kToneSeconds = 0.22;
const kStepSeconds = 0.26;
export const kAlarmSoundMs = 1800;

// Plays the call on `audio` (a running AudioContext; no sound without one),
// at the volume of its output, and resolves once it is over. wait(ms) is the
// timer to wait with.
export async function playAlarmSound(audio, wait) {
  if (audio && audio.state === 'running') {
    const notes = kTones.map((freq, i) => [freq, i * kStepSeconds, kToneSeconds]);
    soundOutputOf(audio).play(notes, {wave: 'square', peak: 0.12, attack: 0.02, release: 0.03});
  }
  await wait(kAlarmSoundMs);
}
