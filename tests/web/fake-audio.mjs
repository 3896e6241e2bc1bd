// A Web Audio context that plays nothing and records what it is asked:
// each node's connections, each gain's value and its planned changes, each
// oscillator's start and stop. Its clock moves only when the test sets it.

class FakeParam {
  constructor(value) {
    this.value = value;
    this.plan = [];  // [value, at seconds]
  }

  setValueAtTime(value, at) {
    this.plan.push([value, at]);
  }

  linearRampToValueAtTime(value, at) {
    this.plan.push([value, at]);
  }

  // The highest value it takes: the planned ones once it has a plan (its
  // notes start with the plan), else its value.
  get peak() {
    return this.plan.length > 0 ? Math.max(...this.plan.map(([value]) => value)) : this.value;
  }
}

class FakeNode {
  constructor(context, kind) {
    this.context = context;
    this.kind = kind;
    this.outputs = new Set();
  }

  connect(node) {
    this.outputs.add(node);
    return node;
  }

  disconnect() {
    this.outputs.clear();
  }
}

export class FakeAudioContext {
  constructor() {
    this.state = 'running';
    this.currentTime = 0;
    this.destination = new FakeNode(this, 'destination');
    this.oscillators = [];
  }

  createGain() {
    return Object.assign(new FakeNode(this, 'gain'), {gain: new FakeParam(1)});
  }

  createBiquadFilter() {
    return Object.assign(new FakeNode(this, 'filter'), {type: 'lowpass',
      frequency: new FakeParam(350)});
  }

  createOscillator() {
    const osc = Object.assign(new FakeNode(this, 'oscillator'), {type: 'sine',
      frequency: new FakeParam(440), startAt: null, stopAt: null});
    osc.start = (at = this.currentTime) => (osc.startAt = at);
    osc.stop = (at = this.currentTime) => (osc.stopAt = at);
    this.oscillators.push(osc);
    return osc;
  }

  resume() {
    this.state = 'running';
    return Promise.resolve();
  }

  // How loud `osc` reaches the speakers at its loudest: the product of the
  // gains on its way to the destination (0 when no way leads there).
  loudness(osc) {
    const along = (node) => {
      if (node === this.destination) return 1;
      const own = node.gain ? node.gain.peak : 1;
      return Math.max(0, ...[...node.outputs].map((next) => own * along(next)));
    };
    return along(osc);
  }

  // The oscillators heard at time `t` (seconds of this context's clock).
  soundingAt(t) {
    return this.oscillators.filter((osc) => osc.startAt !== null && osc.startAt <= t &&
        (osc.stopAt === null || t < osc.stopAt) && this.loudness(osc) > 0);
  }
}
