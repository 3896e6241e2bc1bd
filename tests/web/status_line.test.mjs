// The start page's status line and title against a small fake document:
// which state it tells first, when it writes (a live region is read out
// at each change), and what the title and the page's state say.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {StatusLine, lostReasonOf, statusText} from '../../web/status-line.js';
import {FakeDocument} from './fake-dom.mjs';

const kNow = Date.UTC(2026, 11, 16, 14, 0, 0);
const kOn = {lostSince: null, lostReason: '', started: true, elected: true, voices: [{}],
  newCount: 0};
const kSettings = {muted: false, snoozedUntil: 0};

test('the status line tells the first state that applies, then the count', () => {
  assert.equal(process.env.TZ, 'UTC', 'run with TZ=UTC');
  const cases = [
    {name: 'on', facts: {}, text: 'Announcements are on.'},
    {name: 'lost, before all else', facts: {lostSince: kNow - 60000, lostReason: 'no answer',
      started: false}, settings: {muted: true},
    text: 'Connection lost since 13:59:00, retrying (no answer).'},
    {name: 'not started', facts: {started: false}, settings: {muted: true},
      text: 'Announcements are off.'},
    {name: 'muted before snoozed', settings: {muted: true, snoozedUntil: kNow + 1}, text: 'Muted.'},
    {name: 'snoozed', settings: {snoozedUntil: kNow + 15 * 60000}, text: 'Snoozed until 14:15:00.'},
    {name: 'a snooze that ended', settings: {snoozedUntil: kNow}, text: 'Announcements are on.'},
    {name: 'another tab speaks', facts: {elected: false, otherSpeaks: true, voices: []},
      text: 'Another tab of this browser reads the notifications aloud; this one stays silent.'},
    {name: 'the voice asked for, no other tab known to hold it', facts: {elected: false},
      text: 'Announcements are on.'},
    {name: 'no voice', facts: {voices: []},
      text: 'No voice: the notifications are shown, not read aloud.'},
    {name: 'voices not yet told', facts: {voices: null}, text: 'Waiting for the browser\'s voices.'},
    {name: 'one new', facts: {newCount: 1}, text: 'Announcements are on. 1 new notification.'},
    {name: 'several new, muted', facts: {newCount: 12}, settings: {muted: true},
      text: 'Muted. 12 new notifications.'},
  ];
  for (const c of cases) {
    assert.equal(statusText({...kOn, ...c.facts}, {...kSettings, ...c.settings}, kNow), c.text,
        c.name);
  }
});

test('a lost connection is told by what came back', () => {
  const cases = [
    [Object.assign(new Error('503: busy'), {status: 503}), 'the server answered 503'],
    [new Error('the answer is not the notification page'), 'the answer was not the page'],
    [new TypeError('Failed to fetch'), 'no answer'],
    [undefined, 'no answer'],
  ];
  for (const [error, reason] of cases) assert.equal(lostReasonOf(error), reason, String(error));
});

function setUp(facts = {}) {
  const doc = new FakeDocument();
  const told = {...kOn, settings: {...kSettings}, silent: false, ...facts};
  const line = new StatusLine(doc, () => told);
  const status = doc.getElementById('hdx-status');
  let writes = 0;
  Object.defineProperty(status, 'textContent', {get: () => status.text,
    set: (text) => {
      writes++;
      status.text = text;
    }});
  return {doc, told, line, status, writes: () => writes, el: (id) => doc.getElementById(id)};
}

test('the status line is written only when its text changes', () => {
  const {told, line, status, writes} = setUp();
  line.show();
  line.show();
  assert.equal(status.textContent, 'Announcements are on.');
  assert.equal(writes(), 1);
  told.newCount = 2;
  line.show();
  assert.equal(status.textContent, 'Announcements are on. 2 new notifications.');
  assert.equal(writes(), 2);
});

test('the title and the page\'s state follow a lost connection, a broken voice, mute, silence', () => {
  const {doc, told, line, el} = setUp({newCount: 3});
  line.show();
  assert.equal(doc.title, '(3) Heraldix');
  assert.equal(doc.body.dataset.hdxState, '');

  told.settings.muted = true;
  line.show();
  assert.equal(doc.body.dataset.hdxState, 'muted');

  line.lost(Date.now(), {status: 500});
  assert.equal(doc.title, 'Contact lost (3) Heraldix');
  assert.equal(doc.body.dataset.hdxState, 'lost', 'lost before muted');
  assert.match(el('hdx-status').textContent, /^Connection lost since .*\(the server answered 500\)/);

  line.setBroken(true);
  told.silent = true;
  line.showTitle();
  assert.equal(doc.title, 'Contact lost Voice broken Announcements off (3) Heraldix');
  assert.equal(el('hdx-voice-broken').hidden, false);
  assert.match(el('hdx-voice-broken').textContent, /^The voice keeps failing/);

  line.back();
  line.setBroken(false);
  assert.equal(doc.title, 'Announcements off (3) Heraldix');
  assert.equal(doc.body.dataset.hdxState, 'muted');
  assert.equal(el('hdx-voice-broken').hidden, true);
  assert.equal(el('hdx-status').textContent, 'Muted. 3 new notifications.');

  // Reloaded without leave to speak (or refused): off until a click, with
  // or without critical notifications waiting.
  told.silent = false;
  told.off = true;
  line.showTitle();
  assert.equal(doc.title, 'Announcements off (3) Heraldix');
  told.off = false;
  line.showTitle();
  assert.equal(doc.title, '(3) Heraldix');
});

test('the last look is told by its time', () => {
  const {line, el} = setUp();
  line.lookedAt(Date.UTC(2026, 11, 16, 9, 5, 7));
  assert.equal(el('hdx-last').textContent, 'Last look at the notifications: 09:05:07.');
});
