'use strict';
// Alerts end to end: the real Alertmanager (Debian's prometheus-alertmanager)
// delivers its webhook through the site's Apache to the events endpoint, as
// the package's site configuration serves it; the alerts' events are spoken
// on the start page. A small relay of the test's own stands between the two,
// so that one delivery can be made to look failed to Alertmanager after
// Apache answered it: Alertmanager retries it, and the event is stored once.

const {test, after} = require('node:test');
const assert = require('node:assert/strict');
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const {freePort} = require('./site');
const {useSiteAndBrowser, said, startIn} = require('./fixture');
const {newUserContext, spokenTexts, waitForTrace} = require('./browser');

const kToken = 'e2e-alerts-token-4f1c';
const kWait1 = 5;
const kWait2 = 6;

let site;
let browser;
let alertmanager;
let relay;

// Alertmanager and the relay start with the site (the file's hooks run side
// by side, so they cannot wait for the site in a hook of their own).
useSiteAndBrowser({users: ['ops:ops'], browserwait1: kWait1, browserwait2: kWait2,
  registry: {eventtoken: kToken}}, {ready: (f) => ({site, browser} = f), prepare: async (started) => {
  relay = await startRelay(() => started.url);
  alertmanager = await startAlertmanager(started.dir, relay.url);
}});

// Passes each request on to the site's Apache and its answer back; while
// `failNext` is above 0, answers 503 instead of Apache's answer (after Apache
// had it), as a connection lost on the way back would look to the sender.
async function startRelay(target) {
  const state = {failNext: 0, requests: []};
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const headers = {...req.headers};
      delete headers.host;
      const answer = await fetch(target() + req.url, {method: req.method, headers,
        body: Buffer.concat(chunks)});
      const text = await answer.text();
      state.requests.push({path: req.url, status: answer.status, text});
      if (state.failNext > 0) {
        state.failNext--;
        res.writeHead(503).end('relay: failed on the way back\n');
        return;
      }
      res.writeHead(answer.status, {'content-type': 'text/plain'}).end(text);
    });
  });
  const port = await freePort();
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {state, url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r))};
}

// Alertmanager with a route of small waits to the endpoint behind the relay.
async function startAlertmanager(dir, relayUrl) {
  const port = await freePort();
  const config = path.join(dir, 'alertmanager.yml');
  fs.writeFileSync(config, [
    'route:',
    '  receiver: heraldix',
    '  group_by: [alertname]',
    '  group_wait: 1s',
    '  group_interval: 2s',
    '  repeat_interval: 1h',
    'receivers:',
    '  - name: heraldix',
    '    webhook_configs:',
    `      - url: ${relayUrl}/heraldix/cgi-bin/heraldix/events`,
    '        send_resolved: true',
    '        http_config:',
    '          authorization:',
    '            type: Bearer',
    `            credentials: ${kToken}`,
    '',
  ].join('\n'));
  const storage = path.join(dir, 'alertmanager');
  fs.mkdirSync(storage, {recursive: true});
  const child = spawn('prometheus-alertmanager', [`--config.file=${config}`,
    `--storage.path=${storage}`, `--web.listen-address=127.0.0.1:${port}`,
    '--cluster.listen-address='], {stdio: ['ignore', 'pipe', 'pipe']});
  let log = '';
  for (const s of [child.stdout, child.stderr]) s.on('data', (d) => (log += d));
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 20000;
  for (;;) {
    try {
      if ((await fetch(url + '/-/ready')).ok) break;
    } catch (e) {
      // not listening yet
    }
    if (child.exitCode !== null || Date.now() > deadline) {
      throw new Error(`Alertmanager did not come up:\n${log}`);
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  return {url, log: () => log, stop: () => new Promise((resolve) => {
    if (child.exitCode !== null) return resolve();
    child.once('exit', resolve);
    child.kill('SIGTERM');
  })};
}

after(async () => {
  if (alertmanager) await alertmanager.stop();
  if (relay) await relay.close();
});

// Fires (or with `endsAt` in the past, resolves) an alert through
// Alertmanager's API, as Prometheus would.
async function postAlert(labels, annotations, {startsAt, endsAt} = {}) {
  const alert = {labels, annotations, startsAt};
  if (endsAt) alert.endsAt = endsAt;
  const res = await fetch(alertmanager.url + '/api/v2/alerts', {method: 'POST',
    headers: {'content-type': 'application/json'}, body: JSON.stringify([alert])});
  assert.equal(res.status, 200, await res.text());
}

// The stored messages holding `text`, once there are `count` of them.
async function storedMessages(text, count = 1, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const found = site.messages().filter((msg) => msg.text === text);
    if (found.length >= count || Date.now() > deadline) return found;
    await new Promise((r) => setTimeout(r, 250));
  }
}

function failure() {
  return `relay saw: ${JSON.stringify(relay.state.requests)}\n` +
      `Alertmanager:\n${alertmanager.log()}\nApache:\n${site.errorLog()}`;
}

test('the endpoint refuses a sender without the token before Alertmanager is heard',
    async () => {
  const plain = {method: 'POST', headers: {'content-type': 'application/json'},
    body: JSON.stringify({text: 'not from a monitoring tool'})};
  const cases = [
    {name: 'no token', headers: {}, status: 401},
    {name: 'wrong token', headers: {authorization: 'Bearer nope'}, status: 403},
    {name: "the page's login", headers: {authorization: 'Basic ' +
      Buffer.from('ops:ops').toString('base64')}, status: 401},
  ];
  // At the package's address and at the site's root; the program answers,
  // not the page's login (its challenge is Bearer, not Basic).
  for (const where of ['/heraldix/cgi-bin/heraldix/events', '/cgi-bin/heraldix/events']) {
    for (const c of cases) {
      const res = await fetch(site.url + where, {...plain, headers: {...plain.headers, ...c.headers}});
      assert.equal(res.status, c.status, `${where} ${c.name}: ${await res.text()}\n${site.errorLog()}`);
      if (c.status === 401) assert.match(res.headers.get('www-authenticate'), /^Bearer /);
    }
  }
  const get = await fetch(site.url + '/heraldix/cgi-bin/heraldix/events',
      {headers: {authorization: `Bearer ${kToken}`}});
  assert.equal(get.status, 405);
  assert.deepEqual(site.messages(), []);
});

test('an alert fired through Alertmanager is spoken, its resolution after it; a retried ' +
    'delivery is stored once', {timeout: 180000}, async (t) => {
  const context = await newUserContext(browser, 'ops:ops');
  t.after(() => context.close());
  const page = await startIn(context, site.url);
  const startsAt = new Date().toISOString();
  const labels = {alertname: 'HighLatency', instance: 'api-01', severity: 'page'};
  const annotations = {summary: 'p99 above 2 s'};

  await postAlert(labels, annotations, {startsAt});
  const [firing] = await storedMessages('FIRING: HighLatency on api-01: p99 above 2 s');
  assert.ok(firing, failure());
  await waitForTrace(page, 'spoken', 2, (kWait1 + 20) * 1000);
  assert.deepEqual((await spokenTexts(page)).slice(1), [said(firing)]);

  await postAlert(labels, annotations, {startsAt, endsAt: new Date().toISOString()});
  const [resolved] = await storedMessages('RESOLVED: HighLatency on api-01: p99 above 2 s');
  assert.ok(resolved, failure());
  await waitForTrace(page, 'spoken', 3, (kWait1 + 20) * 1000);
  assert.deepEqual((await spokenTexts(page)).slice(1), [said(firing), said(resolved)]);

  // Apache stores the next delivery, but Alertmanager is told it failed and
  // sends it again.
  relay.state.failNext = 1;
  const sent = relay.state.requests.length;
  await postAlert({alertname: 'DiskFull', instance: 'db-02'}, {summary: 'root at 97%'},
      {startsAt: new Date().toISOString()});
  const text = 'FIRING: DiskFull on db-02: root at 97%';
  await storedMessages(text);
  const deadline = Date.now() + 30000;
  while (relay.state.requests.length < sent + 2 && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 250));
  }
  const deliveries = relay.state.requests.slice(sent);
  assert.equal(relay.state.failNext, 0, failure());
  assert.ok(deliveries.length >= 2, failure());
  assert.deepEqual(deliveries.slice(0, 2).map((d) => d.status), [200, 200], failure());
  assert.match(deliveries[1].text, /Stored 0 event\(s\); 1 already/);
  const stored = await storedMessages(text, 2, 3000);
  assert.equal(stored.length, 1, failure());
  await waitForTrace(page, 'spoken', 4, (kWait1 + 20) * 1000);
  assert.deepEqual((await spokenTexts(page)).slice(1), [said(firing), said(resolved), said(stored[0])]);
});
