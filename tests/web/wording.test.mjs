// The herald's own words per language, in a fixed time zone that is not the
// runner's (UTC+5:45), so that a day boundary is taken where the listener is.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Wording, languageOf, words} from '../../web/wording.js';
import {Announcer} from '../../web/announcer.js';
import {Speaker} from '../../web/speaker.js';
import {FakeClock, FakeSynth, makeUtterance} from './fakes.mjs';

const kZone = 'Asia/Kathmandu';
// 3 March 2026, 18:30 in Kathmandu.
const kNow = new Date(Date.UTC(2026, 2, 3, 12, 45));
// A moment given as Kathmandu wall time.
const at = (y, mo, d, h, mi) => new Date(Date.UTC(y, mo - 1, d, h, mi) - (5 * 60 + 45) * 60000);

test('the language follows the voice: German for any de- voice, English otherwise', () => {
  const cases = [['de-DE', 'de'], ['de', 'de'], ['DE-at', 'de'], ['de-CH', 'de'], ['en-GB', 'en'],
    ['fr-FR', 'en'], ['', 'en'], [undefined, 'en'], ['dev', 'en'], ['nds-DE', 'en']];
  for (const [lang, expected] of cases) assert.equal(languageOf(lang), expected, String(lang));
});

test('a message\'s time, today, yesterday, this year and another year, in each language', () => {
  const cases = [
    {date: at(2026, 3, 3, 6, 54), en: 'at 6:54', de: 'um 6:54 Uhr'},
    {date: at(2026, 3, 3, 0, 5), en: 'at 0:05', de: 'um 0:05 Uhr'},
    {date: at(2026, 3, 2, 23, 59), en: 'yesterday at 23:59', de: 'gestern um 23:59 Uhr'},
    // Still yesterday in UTC, already today (0:10) in Kathmandu.
    {date: new Date(Date.UTC(2026, 2, 2, 18, 25)), en: 'at 0:10', de: 'um 0:10 Uhr'},
    {date: at(2026, 2, 28, 9, 0), en: 'on February 28 at 9:00', de: 'am 28. Februar um 9:00 Uhr'},
    {date: at(2025, 12, 31, 17, 45), en: 'on December 31, 2025 at 17:45',
      de: 'am 31. Dezember 2025 um 17:45 Uhr'},
    {date: at(2026, 3, 4, 8, 0), en: 'on March 4 at 8:00', de: 'am 4. März um 8:00 Uhr'},
  ];
  for (const lang of ['en', 'de']) {
    const words = new Wording(lang, {timeZone: kZone});
    for (const c of cases) assert.equal(words.spokenTime(c.date, kNow), c[lang], `${lang} ${c.date.toISOString()}`);
  }
  // Yesterday across a year boundary.
  const newYear = at(2026, 1, 1, 9, 0);
  assert.equal(new Wording('de', {timeZone: kZone}).spokenTime(at(2025, 12, 31, 7, 1), newYear),
      'gestern um 7:01 Uhr');
});

test('counts follow each language\'s plural rules', () => {
  const cases = [
    {n: 1, en: '1 new notification', de: '1 neue Benachrichtigung'},
    {n: 2, en: '2 new notifications', de: '2 neue Benachrichtigungen'},
    {n: 12, en: '12 new notifications', de: '12 neue Benachrichtigungen'},
    {n: 0, en: '0 new notifications', de: '0 neue Benachrichtigungen'},
  ];
  for (const lang of ['en', 'de']) {
    const words = new Wording(lang);
    for (const c of cases) assert.equal(words.newNotifications(c.n), c[lang]);
  }
  const en = new Wording('en');
  const de = new Wording('de');
  assert.equal(en.newestOf(12, 5), '12 new notifications. The newest 5:');
  assert.equal(de.newestOf(12, 5), '12 neue Benachrichtigungen. Die neuesten 5:');
  assert.equal(en.count(4), '4 new notifications.');
  assert.equal(de.count(1), '1 neue Benachrichtigung.');
  assert.equal(en.tooMany(120, 5), '120 new notifications, too many to read aloud. The newest 5:');
  assert.equal(de.tooMany(120, 1), '120 neue Benachrichtigungen, zu viele zum Vorlesen. Die neueste:');
  assert.equal(en.criticalCount(12), '12 critical notifications.');
  assert.equal(en.criticalCount(1), '1 critical notification.');
  assert.equal(de.criticalCount(12), '12 kritische Benachrichtigungen.');
  assert.equal(words.stillWaitForAcknowledge(1), '1 critical notification still waits for Acknowledge.');
  assert.equal(words.stillWaitForAcknowledge(2),
      '2 critical notifications still wait for Acknowledge.');
});

test('the herald\'s sentences in German; the server\'s greeting is recast, anything else kept', () => {
  const de = new Wording('de-DE', {timeZone: kZone});
  const en = new Wording('en-US', {timeZone: kZone});
  assert.equal(de.greeting('Hello demo in domain CORP!'), 'Hallo demo in der Domäne CORP!');
  assert.equal(en.greeting('Hello demo in domain CORP!'), 'Hello demo in domain CORP!');
  assert.equal(de.greeting('Good morning, desk'), 'Good morning, desk');
  assert.equal(de.shortened, 'Nachricht gekürzt.');
  assert.equal(en.shortened, 'Message shortened.');
  assert.equal(de.contactLost(), 'Die Verbindung zum Benachrichtigungsserver ist unterbrochen.');
  assert.equal(en.contactLost(), 'Contact with the notification server is lost.');
  assert.equal(de.contactBack(), 'Die Verbindung zum Benachrichtigungsserver ist wieder da.');
  assert.equal(en.contactBack(), 'Contact with the notification server is back.');
});

test('the reminder of a lost contact says how long, in whole units, in each language', () => {
  const en = new Wording('en-GB');
  const de = new Wording('de-DE');
  const min = 60000;
  const cases = [
    [40000, 'for 40 seconds.', 'seit 40 Sekunden'],
    [min, 'for 1 minute.', 'seit 1 Minute'],
    [12 * min + 59000, 'for 12 minutes.', 'seit 12 Minuten'],
    [60 * min, 'for 1 hour.', 'seit 1 Stunde'],
    [125 * min, 'for 2 hours and 5 minutes.', 'seit 2 Stunden und 5 Minuten'],
  ];
  for (const [ms, english, german] of cases) {
    assert.equal(en.contactStillLost(ms),
        `Contact with the notification server is still lost, ${english}`);
    assert.equal(de.contactStillLost(ms),
        `Die Verbindung zum Benachrichtigungsserver ist ${german} unterbrochen.`);
  }
});

test('a critical notification keeps its text as stored, in either language', () => {
  const text = 'Core switch CSW-01 down. Übertragung gestoppt!';
  const when = at(2026, 3, 3, 6, 54);
  assert.equal(new Wording('en', {timeZone: kZone}).critical(when, kNow, text),
      `Critical notification at 6:54. ${text}`);
  assert.equal(new Wording('de', {timeZone: kZone}).critical(when, kNow, text, {again: true}),
      `Noch nicht bestätigt: kritische Benachrichtigung um 6:54 Uhr. ${text}`);
  assert.equal(new Wording('en').critical(null, kNow, text), `Critical notification. ${text}`);
});

test('the announcer says its own words in the voice\'s language and the texts as stored', async () => {
  const clock = new FakeClock(kNow.getTime());
  const synth = new FakeSynth(clock);
  const speaker = new Speaker({synth, makeUtterance, timers: clock});
  const words = new Wording('de-AT', {timeZone: kZone});
  const announcer = new Announcer({speaker, acknowledge: () => {}, timers: clock,
    now: () => new Date(clock.now()), words: () => words});
  const keyOf = (date) => String(date.getTime() / 1000) + '000';
  const long = 'Link down '.repeat(70).trim();
  // Newest first, as the page lists them.
  const messages = [[at(2026, 3, 3, 6, 57), 'Fan 2 stopped'], [at(2026, 3, 3, 6, 56), long],
    [at(2026, 3, 3, 6, 55), 'Drucker PRN02: no paper'], [at(2026, 3, 2, 6, 54), 'Backup failed']]
      .map(([date, text], row) => ({key: keyOf(date), speech: `whatever. ${text}`, row}));
  announcer.start();
  announcer.setActive(true);
  const done = announcer.announce({script: {greeting: 'Hello demo in domain CORP!', messages},
    newKeys: messages.map((m) => m.key), beyond: 0});
  await clock.advance(120000);
  await done;
  assert.deepEqual(synth.heard.slice(0, 4), ['Hallo demo in der Domäne CORP!',
    '4 neue Benachrichtigungen.', 'gestern um 6:54 Uhr. Backup failed',
    'um 6:55 Uhr. Drucker PRN02: no paper']);
  assert.match(synth.heard.slice(4, -1).join(' '), /^um 6:56 Uhr\. Link down .* \.\.\. Nachricht gekürzt\.$/);
  assert.equal(synth.heard.at(-1), 'um 6:57 Uhr. Fan 2 stopped');
});

test('the page\'s counted phrases read as sentences in the singular and the plural', () => {
  const cases = [
    [words.waitingNotice(1), '1 notification has not been read aloud.'],
    [words.waitingNotice(40), '40 notifications have not been read aloud.'],
    [words.markAllRead(0), 'Mark all read'],
    [words.markAllRead(1), 'Mark all 1 read'],
    [words.markAllRead(300), 'Mark all 300 read'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});
