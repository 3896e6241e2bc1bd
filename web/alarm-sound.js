// The sound of a critical notification: a two-tone call, high and low three
// times, unlike the herald's fanfare.

const kTones = [880, 660, 880, 660, 880, 660];
const kToneSeconds = 0.22;
const kStepSeconds = 0.26;
export const kAlarmSoundMs = 1800;

// Plays the call on `audio` (a running AudioContext; no sound without one)
// and resolves once it is over. wait(ms) is the timer to wait with.
export async function playAlarmSound(audio, wait) {
  if (audio && audio.state === 'running') {
    const t0 = audio.currentTime + 0.05;
    kTones.forEach((freq, i) => {
      const at = t0 + i * kStepSeconds;
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = 'square';
      osc.frequency.value = freq;
      gain.gain.setValueAtTime(0, at);
      gain.gain.linearRampToValueAtTime(0.12, at + 0.02);
      gain.gain.setValueAtTime(0.12, at + kToneSeconds - 0.03);
      gain.gain.linearRampToValueAtTime(0, at + kToneSeconds);
      osc.connect(gain).connect(audio.destination);
      osc.start(at);
      osc.stop(at + kToneSeconds + 0.02);
    });
  }
  await wait(kAlarmSoundMs);
}
