'use strict';
// deploy/demo as the README tells a newcomer to run it: it serves sample
// events, its printed command adds one, and a signal stops everything.

const {test} = require('node:test');
const assert = require('node:assert/strict');
const {spawn, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {findProgram, freePort, processesMentioning, kRepo, kTimeZone} = require('./site');

async function get(url, user) {
  const headers = {Authorization: 'Basic ' + Buffer.from(user).toString('base64')};
  const res = await fetch(url, {headers});
  return {status: res.status, body: await res.text()};
}

// Starts the demo; resolves once Apache answers.
async function startDemo(dir, port) {
  const demo = spawn(path.join(kRepo, 'deploy', 'demo'),
      ['--port', String(port), '--dir', dir, '--heraldix', findProgram()],
      {env: {...process.env, TZ: kTimeZone}, stdio: ['ignore', 'pipe', 'pipe']});
  const run = {demo, out: ''};
  run.exited = new Promise((resolve) => demo.on('exit', (code, signal) => resolve({code, signal})));
  demo.stdout.on('data', (d) => (run.out += d));
  demo.stderr.on('data', (d) => (run.out += d));
  const deadline = Date.now() + 30000;
  while (demo.exitCode === null && Date.now() < deadline) {
    try {
      await fetch(`http://127.0.0.1:${port}/`);
      return run;
    } catch (e) {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error(`the demo did not come up:\n${run.out}`);
}

for (const signal of ['SIGINT', 'SIGTERM']) {
  test(`the demo serves its sample events and ${signal} stops it`, {timeout: 60000}, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'heraldix-demo-test-'));
    const port = await freePort();
    const run = await startDemo(dir, port);
    try {
      const url = `http://127.0.0.1:${port}`;
      assert.ok(run.out.includes(`${url}/`), run.out);
      assert.match(run.out, /demo \/ demo .*CORP\\demo/);
      assert.match(run.out, /demo2 \/ demo2/);

      const page = await get(`${url}/cgi-bin/heraldix?view=demo`, 'demo:demo');
      assert.equal(page.status, 200, run.out);
      assert.match(page.body, /Notifications for user "demo" in domain "CORP"/);
      assert.match(page.body, /\tC\.Speak "Hello demo in domain CORP!"/);
      assert.equal(page.body.match(/<tr>\n<td width="23%"><!--mstheme-->/g).length, 3);

      // The command the demo prints adds an event that the page then shows.
      const add = run.out.split('\n').find((line) => line.includes('-addtext')).trim();
      execFileSync('bash', ['-c', add], {env: {...process.env, TZ: kTimeZone}});
      const again = await get(`${url}/cgi-bin/heraldix?view=demo`, 'demo:demo');
      assert.match(again.body, /\tC\.Speak "[^"]*\. Printer PRN03 is out of paper"/);
    } finally {
      run.demo.kill(signal);
      const exit = await run.exited;
      const left = processesMentioning(dir);
      fs.rmSync(dir, {recursive: true, force: true});
      assert.deepEqual(exit, {code: 0, signal: null}, run.out);
      assert.deepEqual(left, []);
    }
  });
}
