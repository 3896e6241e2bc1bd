// The notification page opened on its own (Speak.templ, NoSpeak.templ).
// A plain view has already marked its new messages as heard, so it reads
// them aloud where the browser allows it, in the program's order; a view
// that marks nothing (its messages carry keys) is only shown: the start
// page is what reads those and reports them.
import {Herald} from './herald.js';
import {showNotice as showNoticeIn} from './notice.js';
import {limitsOf} from './limits.js';
import {parseStatements, readScript, sayable} from './speech-lines.js';
import {Speaker} from './speaker.js';
import {pickVoice, loadSettings} from './settings.js';
import {tableRows} from './table-rows.js';

const $ = (id) => document.getElementById(id);
const herald = new Herald($('hdx-herald'));
herald.apply();

const showNotice = (text, action) => showNoticeIn($('hdx-notice'), text, action);

const block = $('hdx-script');
const parsed = parseStatements(block ? block.textContent : '');
for (const e of parsed.errors) {
  console.warn('Heraldix: speech line skipped at', e.offset, `(${e.reason})`);
}
const script = readScript(parsed.statements);

// Marks the table: the "New" tag, the note when older rows are cut off.
const rows = tableRows($('hdx-rows').rows);
const newRows = rows.filter((row) => row.isNew).map((row) => row.element);
for (const tr of newRows) {
  const tag = document.createElement('span');
  tag.className = 'hdx-tag';
  tag.textContent = 'New';
  tr.cells[1].prepend(tag, ' ');
}
$('hdx-table').classList.toggle('hdx-empty', rows.length === 0);
$('hdx-cutoff').hidden =
    rows.filter((row) => !row.isNew).length < limitsOf(parsed.statements).heardRows;

async function readAloud(speaker) {
  const say = async (text, onStart) => {
    const result = await speaker.say(sayable(text), {onStart});
    if (result === 'refused') {
      showNotice('The browser refused to speak without a click on this page. The start page ' +
          '(/) reads new notifications as they come.', {label: 'Read aloud', run: restart});
    }
    return result;
  };
  if (script.greeting && (await say(script.greeting)) === 'refused') return;
  if (script.fanfare) await speaker.perform(() => herald.announce());
  for (const message of script.messages) {
    const tr = newRows[message.row];
    const result = await say(message.speech, () => tr && tr.classList.add('hdx-reading'));
    if (tr) tr.classList.remove('hdx-reading');
    if (result === 'refused') return;
    await speaker.pause(1000);
  }
}

let speaker = null;
function restart() {
  herald.unlockAudio();
  readAloud(speaker);
}

const synth = globalThis.speechSynthesis;
const speaksHere = script.messages.length > 0 && script.messages.every((m) => m.key === null);
if (speaksHere && !(synth && globalThis.SpeechSynthesisUtterance)) {
  showNotice('This browser cannot speak: the notifications are shown but not read aloud.');
} else if (speaksHere) {
  const settings = loadSettings(globalThis.localStorage);
  speaker = new Speaker({
    synth,
    makeUtterance: (text) => new SpeechSynthesisUtterance(text),
    onSpeaking: (speaking) => herald.set(speaking ? 'speaking' : ''),
    onProblem: (problem) => console.warn('Heraldix: voice problem', problem),
  });
  speaker.setMuted(settings.muted);
  herald.setVolume(settings.volume);
  speaker.configure({voice: pickVoice(synth.getVoices(), settings), lang: settings.lang,
    rate: settings.rate, volume: settings.volume});
  addEventListener('pagehide', () => speaker.stop());
  readAloud(speaker);
}
