// Where the page's own sounds play (the herald's fanfare, the alarm's call):
// an audio context behind one volume, which keeps the notes it has started
// so that a stop ends them.

const outputs = new WeakMap();

// The output of the AudioContext `audio`, made on first use.
export function soundOutputOf(audio) {
  let output = outputs.get(audio);
  if (!output) {
    output = new SoundOutput(audio);
    outputs.set(audio, output);
  }
  return output;
}

export class SoundOutput {
  constructor(audio) {
    this.audio = audio;
    this.master = audio.createGain();
    this.master.gain.value = 1;
    this.master.connect(audio.destination);
    this.sounding = new Set();  // oscillators started and not yet ended
  }

  // 0 silences, 1 is full loudness; it applies to notes already sounding.
  setVolume(volume) {
    this.master.gain.value = volume;
  }

  // Plays `notes` ([frequency Hz, start s, length s], the starts counted
  // from a moment from now) as `wave` oscillators that rise to `peak` in
  // `attack` seconds and fall back in `release`, through a low-pass filter
  // at `lowpassHz` when given.
  play(notes, {wave, peak, attack, release, lowpassHz = 0}) {
    const audio = this.audio;
    let into = this.master;
    if (lowpassHz > 0) {
      const filter = audio.createBiquadFilter();
      filter.type = 'lowpass';
      filter.frequency.value = lowpassHz;
      filter.connect(this.master);
      into = filter;
    }
    const t0 = audio.currentTime + 0.05;
    for (const [freq, at, length] of notes) {
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = wave;
      osc.frequency.value = freq;
      gain.gain.setValueAtTime(0, t0 + at);
      gain.gain.linearRampToValueAtTime(peak, t0 + at + attack);
      gain.gain.setValueAtTime(peak, t0 + at + length - release);
      gain.gain.linearRampToValueAtTime(0, t0 + at + length);
      osc.connect(gain).connect(into);
      osc.onended = () => this.sounding.delete(osc);
      this.sounding.add(osc);
      osc.start(t0 + at);
      osc.stop(t0 + at + length + 0.02);
    }
  }

  // Ends every note at once, those sounding and those still to come.
  silence() {
    for (const osc of this.sounding) {
      try {
        osc.stop();
      } catch (e) {
        // ended already
      }
      osc.disconnect();
    }
    this.sounding.clear();
  }
}
