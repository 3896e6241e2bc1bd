// The herald: an animated drawing in its own SVG document (an <object>)
// whose root class tells its state, and his fanfare, played with Web Audio.

export class Herald {
  // object: the <object> of the drawing; timers: where the fanfare waits
  // (the start page's ticker, which a hidden tab does not slow down).
  constructor(object, timers = globalThis) {
    this.object = object;
    this.timers = timers;
    this.state = '';
    this.audio = null;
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
      if (!this.audio) this.audio = new Context();
      if (this.audio.state === 'suspended') this.audio.resume().catch(() => {});
    } catch (e) {
      this.audio = null;
    }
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
    const notes = [[392, 0, 0.14], [523.25, 0.16, 0.14], [659.25, 0.32, 0.14], [783.99, 0.5, 0.7]];
    const t0 = audio.currentTime + 0.05;
    const filter = audio.createBiquadFilter();
    filter.type = 'lowpass';
    filter.frequency.value = 2400;
    filter.connect(audio.destination);
    for (const [freq, at, length] of notes) {
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = 'sawtooth';
      osc.frequency.value = freq;
      gain.gain.setValueAtTime(0, t0 + at);
      gain.gain.linearRampToValueAtTime(0.18, t0 + at + 0.03);
      gain.gain.setValueAtTime(0.18, t0 + at + length - 0.05);
      gain.gain.linearRampToValueAtTime(0, t0 + at + length);
      osc.connect(gain).connect(filter);
      osc.start(t0 + at);
      osc.stop(t0 + at + length + 0.02);
    }
  }
}
