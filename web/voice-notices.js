// What the start page learns and tells about the browser's voice: its
// voices, which may come late or never, and the voice's problems.

// Voices can come late: speech-dispatcher lists them once it has started,
// which takes some 10 s when it starts cold.
export const kVoiceWaitMs = 20000;

const kCannotSpeak = 'This browser cannot speak: the notifications are shown but not read aloud.';
const kNoVoice = 'This browser has no voice installed: the notifications are shown but not ' +
    'read aloud, and stay new. To hear them, install a voice (on Debian or Ubuntu the ' +
    'packages speech-dispatcher and espeak-ng; on Windows or macOS one in the system\'s ' +
    'speech settings), then restart the browser.';

const kProblems = {
  'slow-start': 'The voice was slow to start; trying again.',
  'error': 'The voice reported an error; trying again.',
  'silent': 'The voice did not start. The notification stays new and is tried again ' +
      'at the next look.',
  'failed': 'The voice failed. The notification stays new and is tried again at the next look.',
  'stalled': 'The voice stopped in the middle. The notification stays new and is tried again ' +
      'at the next look.',
};

// The notice for a problem the speaker reported ({kind, error}).
export function problemNotice(problem) {
  return kProblems[problem.kind] + (problem.error ? ` (${problem.error})` : '');
}

// Follows the voices of `synth` (null: the browser cannot speak).
// onVoices(voices, late) whenever the browser lists some: at once when it
// has them (late false), or when they come later (late true). onNone(notice)
// once, with what to tell, when the browser cannot speak or no voice came
// within kVoiceWaitMs.
export function watchVoices(synth, timers, {onVoices, onNone}) {
  if (!synth) {
    onNone(kCannotSpeak);
    return;
  }
  let told = false;
  const take = (late) => {
    const voices = synth.getVoices();
    if (voices.length === 0) return false;
    told = true;
    onVoices(voices, late);
    return true;
  };
  synth.addEventListener('voiceschanged', () => take(true));
  if (take(false)) return;
  timers.setTimeout(() => {
    if (!told) onNone(kNoVoice);
  }, kVoiceWaitMs);
}
