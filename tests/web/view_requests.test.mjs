// The start page's requests against a fake fetch and beacon: a plain look
// marks nothing, reports go by POST with their keys, an answer that is no
// view is an error that tells why, and a closing page sends what it has
// not yet reported. A slow answer is waited for, up to the web server's
// own time-out.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {ViewRequests, kAnswerTimeoutMs, kLookTimeoutMs} from '../../web/view-requests.js';
import {FakeClock, settle} from './fakes.mjs';

const kClaimer = 'browser_1';
const kPage = '<the notification page>';

// A parsed page: the notification page when it is kPage, with one new message.
class FakeParser {
  parseFromString(text) {
    const page = text === kPage;
    const script = {textContent: '\tC.Key "1797429748123"\n\tC.Speak "Time. Disk full"\n'};
    return {
      getElementById: (id) => (!page ? null : id === 'hdx-table' ? {} :
          id === 'hdx-script' ? script : null),
      querySelectorAll: () => [],
      body: {dataset: {}},
    };
  }
}

// A server that gives `answer` after `answer.afterMs` of the clock's time
// (at once when not given, never when null), unless the request's signal ends it first.
function setUp(answer = {status: 200, text: kPage}) {
  const clock = new FakeClock();
  const sent = [];
  const beacons = [];
  const web = {
    AbortController,
    DOMParser: FakeParser,
    navigator: {sendBeacon: (url, body) => beacons.push([url, Object.fromEntries(body)])},
    fetch: (url, init) => {
      sent.push({url, ...init, body: init.body && Object.fromEntries(init.body)});
      return new Promise((resolve, reject) => {
        init.signal.addEventListener('abort', () => reject(init.signal.reason));
        const respond = () => resolve({ok: answer.status < 300, status: answer.status,
          text: async () => answer.text,
          headers: {get: (name) => (answer.headers || {})[name] || null}});
        if (answer.afterMs === undefined) respond();
        else if (answer.afterMs !== null) clock.setTimeout(respond, answer.afterMs);
      });
    },
  };
  return {requests: new ViewRequests('cgi-bin/heraldix', kClaimer, web, clock), sent, beacons,
    clock};
}

test('a look marks nothing; reports go by POST with their keys joined by blanks', async () => {
  const cases = [
    {name: 'a plain look', reports: {},
      sent: {url: 'cgi-bin/heraldix?mark=no&claimer=browser_1', method: undefined, body: undefined}},
    {name: 'heard', reports: {ack: ['1', '2']},
      sent: {url: 'cgi-bin/heraldix', method: 'POST', body: {mark: 'no', claimer: kClaimer,
        ack: '1 2'}}},
    {name: 'all three', reports: {ack: ['1'], teamack: ['2', '3'], claim: ['4']},
      sent: {url: 'cgi-bin/heraldix', method: 'POST', body: {mark: 'no', claimer: kClaimer,
        ack: '1', teamack: '2 3', claim: '4'}}},
    {name: 'every waiting one up to a key', reports: {ackupto: '1797429748123'},
      sent: {url: 'cgi-bin/heraldix', method: 'POST', body: {mark: 'no', claimer: kClaimer,
        ackupto: '1797429748123'}}},
  ];
  for (const c of cases) {
    const {requests, sent} = setUp();
    const view = await requests.load(c.reports);
    assert.deepEqual(view.newKeys, ['1797429748123'], c.name);
    const [request] = sent;
    assert.deepEqual({url: request.url, method: request.method, body: request.body}, c.sent, c.name);
    assert.deepEqual([request.credentials, request.cache, request.signal.aborted],
        ['same-origin', 'no-store', false], c.name);
  }
});

test('an answer that is no view fails with its status and the wait the server asks for', async () => {
  const cases = [
    {name: 'busy', answer: {status: 503, text: ' locked \n', headers: {'Retry-After': '5'}},
      error: {message: '503: locked', status: 503, retryAfterMs: 5000}},
    {name: 'refused keys', answer: {status: 409, text: 'no such key'},
      error: {message: '409: no such key', status: 409, retryAfterMs: 0}},
    {name: 'another page', answer: {status: 200, text: '<html>login</html>'},
      error: {message: 'the answer is not the notification page'}},
  ];
  for (const c of cases) {
    const {requests} = setUp(c.answer);
    await assert.rejects(requests.load({}), (error) => {
      assert.deepEqual({message: error.message, status: error.status,
        retryAfterMs: error.retryAfterMs}, {status: undefined, retryAfterMs: undefined, ...c.error},
      c.name);
      return true;
    });
  }
});

test('a closing page sends what it heard and what was acknowledged, each in a beacon', () => {
  const cases = [
    {name: 'nothing unsent', unsent: {ack: [], teamack: []}, beacons: []},
    {name: 'heard', unsent: {ack: ['1', '2'], teamack: []},
      beacons: [{mark: 'no', claimer: kClaimer, ack: '1 2'}]},
    {name: 'both', unsent: {ack: ['1'], teamack: ['2']},
      beacons: [{mark: 'no', claimer: kClaimer, ack: '1'},
        {mark: 'no', claimer: kClaimer, teamack: '2'}]},
  ];
  for (const c of cases) {
    const {requests, beacons} = setUp();
    requests.sendAtExit(c.unsent);
    assert.deepEqual(beacons.map(([url]) => url), c.beacons.map(() => 'cgi-bin/heraldix'), c.name);
    assert.deepEqual(beacons.map(([, body]) => body), c.beacons, c.name);
  }
});

test('a waiting request names the stamp and waits longer; "204" is "unchanged"; a view the ' +
    'server gave without waiting says so', async () => {
  let r = setUp();
  const view = await r.requests.load({wait: '12.3'});
  assert.equal(r.sent[0].url, 'cgi-bin/heraldix?mark=no&claimer=browser_1&wait=12.3');
  assert.equal(view.waitFull, undefined);
  r = setUp({status: 204, text: ''});
  assert.deepEqual(await r.requests.load({wait: '12.3'}), {unchanged: true});
  r = setUp({status: 200, text: kPage, headers: {'Heraldix-Wait': 'full'}});
  assert.equal((await r.requests.load({wait: '12.3'})).waitFull, true);
  // A plain look never takes "204" for a view, nor for "unchanged".
  r = setUp({status: 204, text: ''});
  await assert.rejects(r.requests.load({}), /not the notification page/);
});

test('a slow answer is waited for up to the web server\'s own time-out; only a request ' +
    'unanswered past it fails', async () => {
  const cases = [
    {name: 'a look slower than it used to be let run', reports: {}, afterMs: 20000},
    {name: 'a look held up to the program\'s deadline', reports: {ack: ['1']}, afterMs: 26000},
    {name: 'a waiting request answered after its wait and a slow look', reports: {wait: '1.2'},
      afterMs: 52000},
    {name: 'a look answered just inside its time-out', reports: {}, afterMs: kLookTimeoutMs - 1000},
    {name: 'a waiting request answered just inside the web server\'s time-out',
      reports: {wait: '1.2'}, afterMs: kAnswerTimeoutMs - 1000},
  ];
  assert.ok(kAnswerTimeoutMs > 60000, 'past Apache\'s Timeout (60 s)');
  assert.ok(kLookTimeoutMs > 30000, 'well past the program\'s view deadline (25 s)');
  for (const c of cases) {
    const {requests, clock} = setUp({status: 200, text: kPage, afterMs: c.afterMs});
    let outcome = 'running';
    requests.load(c.reports).then((v) => (outcome = v.newKeys.join()), (e) => (outcome = e));
    await clock.advance(c.afterMs - 1);
    assert.equal(outcome, 'running', c.name);
    await clock.advance(1);
    assert.equal(outcome, '1797429748123', c.name);
    assert.equal(clock.timers.size, 0, `${c.name}: the time-out is cleared with the answer`);
  }
  // No answer at all (a connection gone silent): given up at the time-out.
  for (const [reports, timeoutMs, said] of [[{}, kLookTimeoutMs, /no answer within 35 s/],
    [{wait: '1.2'}, kAnswerTimeoutMs, /no answer within 65 s/]]) {
    const {requests, clock, sent} = setUp({status: 200, text: kPage, afterMs: null});
    let error = null;
    requests.load(reports).catch((e) => (error = e));
    await clock.advance(timeoutMs - 1);
    assert.equal(error, null);
    await clock.advance(1);
    await settle();
    assert.match(error.message, said);
    assert.equal(sent[0].signal.aborted, true, 'the request itself is ended');
  }
});
