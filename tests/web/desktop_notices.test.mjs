// The start page's desktop notifications against a fake Notification: one
// for the new ones a hidden tab got since the last look (not the first
// look's, not the critical ones'), one per critical notification until it
// is clicked or no longer waits, and the broken voice's.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {DesktopNotices} from '../../web/desktop-notices.js';

function setUp({permission = 'granted', hidden = true, wanted = true, withApi = true} = {}) {
  const shown = [];
  const scope = {focused: 0, focus() {
    this.focused++;
  }};
  if (withApi) {
    scope.Notification = class {
      static permission = permission;
      static async requestPermission() {
        return 'granted';
      }

      constructor(title, options) {
        Object.assign(this, {title, ...options, closed: false});
        shown.push(this);
      }

      close() {
        this.closed = true;
      }
    };
  }
  const doc = {hidden};
  const notices = new DesktopNotices({doc, wanted: () => wanted, scope});
  return {notices, shown, scope, doc};
}

const row = (key, text) => ({key, text});
const viewOf = (...keys) => ({newKeys: keys, rows: keys.map((k) => row(k, `text ${k}`))});
const kOrdinary = {holds: () => false, elected: true};

test('a hidden tab tells the new ones since the last look, not the first look\'s', () => {
  const {notices, shown} = setUp();
  notices.seeView(viewOf('3', '2', '1'), kOrdinary);
  assert.deepEqual(shown, [], 'the first look');
  notices.seeView(viewOf('3', '2', '1'), kOrdinary);
  assert.deepEqual(shown, [], 'nothing new');
  notices.seeView(viewOf('5', '4', '3'), kOrdinary);
  assert.deepEqual(shown.map((n) => [n.title, n.body, n.tag]),
      [['Heraldix: 2 new notifications', 'text 5', 'heraldix']]);
  notices.seeView(viewOf('6', '5'), {holds: (key) => key === '7', elected: true});
  assert.equal(shown.at(-1).title, 'Heraldix: 1 new notification');
});

test('critical ones are left to their own notification; the newest ordinary one is named', () => {
  const {notices, shown} = setUp();
  notices.seeView(viewOf(), kOrdinary);
  notices.seeView(viewOf('9', '8'), {holds: (key) => key === '9', elected: true});
  assert.deepEqual(shown.map((n) => [n.title, n.body]), [['Heraldix: 1 new notification', 'text 8']]);
  notices.seeView(viewOf('10', '9', '8'), {holds: (key) => key === '10', elected: true});
  assert.equal(shown.length, 1, 'only critical ones new');
});

test('nothing is shown unless chosen, permitted, the tab hidden and the speaking one', () => {
  const cases = [
    {name: 'not chosen', wanted: false},
    {name: 'not permitted', permission: 'default'},
    {name: 'no notifications in this browser', withApi: false},
    {name: 'the tab shown', hidden: false},
    {name: 'another tab speaks', elected: false},
  ];
  for (const c of cases) {
    const {notices, shown} = setUp(c);
    notices.seeView(viewOf(), kOrdinary);
    notices.seeView(viewOf('1'), {holds: () => false, elected: c.elected !== false});
    notices.critical({key: '2', text: 'Fire'});
    if (c.elected === false) assert.equal(shown.length, 1, `${c.name}: the critical one still`);
    else assert.equal(shown.length, 0, c.name);
  }
});

test('a critical notification shows once, stays until clicked, and closes once it no longer waits',
    () => {
      const {notices, shown, scope} = setUp();
      notices.critical({key: '1', text: 'Fire in hall 1'});
      notices.critical({key: '1', text: 'Fire in hall 1'});
      notices.critical({key: '2', text: 'Fire in hall 2'});
      assert.deepEqual(shown.map((n) => [n.title, n.body, n.tag, n.requireInteraction]), [
        ['Heraldix: critical notification', 'Fire in hall 1', 'heraldix-critical-1', true],
        ['Heraldix: critical notification', 'Fire in hall 2', 'heraldix-critical-2', true]]);

      shown[0].onclick();
      assert.equal(scope.focused, 1);
      assert.equal(shown[0].closed, true);

      notices.closeAllBut(new Set(['1']));
      assert.deepEqual(shown.map((n) => n.closed), [true, true]);
      notices.critical({key: '2', text: 'Fire in hall 2'});
      assert.equal(shown.length, 3, 'shown again when due again after it closed');
    });

test('a broken voice is told whenever permitted; asking tells whether it was given', async () => {
  for (const c of [{hidden: false, wanted: false, shows: 1}, {permission: 'denied', shows: 0}]) {
    const {notices, shown} = setUp(c);
    notices.voiceBroken('The voice of the Heraldix page keeps failing');
    assert.equal(shown.length, c.shows, JSON.stringify(c));
    if (c.shows) assert.equal(shown[0].tag, 'heraldix-voice');
  }
  assert.equal(await setUp({permission: 'default'}).notices.ask(), true);
  assert.equal(await setUp({withApi: false}).notices.ask(), false);
});
