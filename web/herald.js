// The herald: an animated drawing in its own SVG document (an <object>)
// whose root class tells its state, and his fanfare, played with Web Audio
// at the chosen volume.
import {soundOutputOf} from './sound-output.js';

const kFanfare = [[392, 0, 0.14], [523.25, 0.16, 0.14], [659.25, 0.32, 0.14], [783.99, 0.5, 0.7]];

export class Herald {
  // object: the <object> of the drawing; timers: where the fanfare waits
  // (the start page's ticker, which a hidden tab does not slow down).
  constructor(object, timers = globalThis) {
    this.object = object;
    this.timers = timers;
    this.state = '';
    this.audio = null;
    this.volume = 1;
    if (object) object.addEventListener('load', () => this.apply());
  }

  // Shows `state`: 'speaking', 'announce' or '' (idle).
  set(state) {
    this.state = state;
    this.apply();
  }

  apply() {
    const doc = this.object && this.object.contentDocument;
    const root = doc && doc.documentElement;
    if (!root || root.localName !== 'svg') return;
    if (root.getAttribute('class') !== this.state) root.setAttribute('class', this.state);
  }

  // Creates (or wakes) the audio context; call it from a click.
  unlockAudio() {
    const Context = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Context) return;
    try {
      if (!this.audio) {
        this.audio = new Context();
        soundOutputOf(this.audio).setVolume(this.volume);
      }
      if (this.audio.state === 'suspended') this.audio.resume().catch(() => {});
    } catch (e) {
      this.audio = null;
    }
  }

  // The loudness of the fanfare and of the alarm's call: 0 (silent) to 1.
  setVolume(volume) {
    this.volume = volume;
    if (this.audio) soundOutputOf(this.audio).setVolume(volume);
  }

  // Ends the sounds playing now (the fanfare, the alarm's call).
  silence() {
    if (this.audio) soundOutputOf(this.audio).silence();
  }

  // Raises the trumpet and blows a short call: three quick notes and a long one.
  async announce() {
    this.set('announce');
    this.playFanfare();
    await new Promise((resolve) => this.timers.setTimeout(resolve, 1800));
    this.set('');
    await new Promise((resolve) => this.timers.setTimeout(resolve, 250));
  }

  playFanfare() {
    this.unlockAudio();
    const audio = this.audio;
    if (!audio || audio.state !== 'running') return;
    soundOutputOf(audio).play(kFanfare, {wave: 'sawtooth', peak: 0.18, attack: 0.03,
      release: 0.05, lowpassHz: 2400});
  }
}
