// Waiting desks against a real Apache: what a page view that waits for a
// change costs and how soon it answers. Plain HTTP clients stand in for the
// desks' browsers (each keeps one request waiting, as the start page's
// speaking tab does), on a store of 100,000 messages every desk has heard.
//
//   node bench/push.mjs [BUILD_DIR]      (default: build/ beside bench/)
//
// Prints, from one run:
// - idle: the processor time of the site's Apache and of the program's runs
//   while 100 desks wait and nothing happens, as a share of one processor,
//   beside the same with no desk just before; the memory of the waiting
//   program processes (resident and proportional set size, per request);
// - one add: how long after the add ended each of the 100 desks had its view
//   with the new event (median, 95th percentile, slowest);
// - a storm: an add every 100 ms for 60 s with 10 desks waiting: adds that
//   failed, the slowest add, and per desk the longest time without a fresh
//   view and how many views it got.
// BENCH_DESKS (default 100) and BENCH_STORM_SECONDS (default 60) change the sizes.
import {createRequire} from 'node:module';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const here = path.dirname(new URL(import.meta.url).pathname);
process.env.HERALDIX_BUILD_DIR = path.resolve(process.argv[2] || path.join(here, '..', 'build'));
const {Site} = require('../tests/e2e/site.js');

const kDesks = Number(process.env.BENCH_DESKS || 100);
const kStormDesks = 10;
const kStormSeconds = Number(process.env.BENCH_STORM_SECONDS || 60);
const kMessages = 100000;
const kIdleSeconds = 60;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const stampOf = (body) => (/\tC\.Stamp "(\d+\.\d+)"/.exec(body) || [])[1];
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
};
const seconds = (ms) => (ms / 1000).toFixed(2) + ' s';

// Processor seconds of the site's Apache processes and of every child they
// reaped (the program's runs): utime, stime, cutime and cstime.
function siteSeconds(dir) {
  let ticks = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(dir)) continue;
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += fields.slice(11, 15).map(Number).reduce((x, y) => x + y);
    } catch (e) {
      // gone meanwhile
    }
  }
  return ticks / 100;
}

// Processor share (of one processor) the site used during `ms`.
async function processorShare(dir, ms) {
  const before = siteSeconds(dir);
  await sleep(ms);
  return (siteSeconds(dir) - before) / (ms / 1000);
}

// The program's processes now: count, resident and proportional set sizes (KiB).
function programMemory() {
  let count = 0;
  let rss = 0;
  let pss = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'heraldix') continue;
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      count++;
    } catch (e) {
      // gone meanwhile
    }
  }
  return {count, rss, pss};
}

class Desk {
  constructor(site, name) {
    this.site = site;
    this.user = `${name}:p`;
    this.stamp = null;
    this.views = [];  // when each fresh view came
    this.running = false;
  }

  async look() {
    const res = await this.site.get('/cgi-bin/heraldix?mark=no', this.user);
    if (res.status !== 200) throw new Error(`${this.user}: ${res.status} ${res.body}`);
    this.stamp = stampOf(res.body);
    return res.body;
  }

  // One waiting request; resolves to {status, body, at}.
  async wait() {
    const res = await this.site.get(`/cgi-bin/heraldix?mark=no&wait=${this.stamp}`, this.user);
    const at = Date.now();
    if (res.status === 200) {
      this.stamp = stampOf(res.body);
      this.views.push(at);
    }
    return {...res, at};
  }

  // Keeps a request waiting until stopped, as the speaking tab does.
  async keepWaiting() {
    this.running = true;
    while (this.running) {
      const res = await this.wait().catch((e) => ({status: 0, body: String(e)}));
      if (!this.running) break;
      if (res.status !== 200 && res.status !== 204) {
        this.failures = (this.failures || 0) + 1;
        await sleep(1000);
      }
    }
  }
}

async function main() {
  const desks = Array.from({length: kDesks}, (_, i) => `desk${i}`);
  console.log(`push: ${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')} at start; ` +
      `${kDesks} desks, a store of ${kMessages} messages every desk has heard`);
  const site = new Site({users: desks.map((d) => `${d}:p`), browserwait1: 30, browserwait2: 60});
  const made = fs.mkdtempSync(path.join(os.tmpdir(), 'heraldix-push-'));
  execFileSync(path.join(process.env.HERALDIX_BUILD_DIR, 'bench', 'bench_make_store'),
      [...desks.flatMap((d) => ['-seen', `CORP\\${d}`]), made, String(kMessages)]);
  fs.copyFileSync(path.join(made, 'Heraldix.db'), path.join(site.dir, 'data', 'Heraldix.db'));
  fs.rmSync(made, {recursive: true});
  await site.start();
  try {
    const all = desks.map((d) => new Desk(site, d));
    for (const desk of all) await desk.look();

    // Idle: the machine with no desk, then with every desk waiting.
    const baseline = await processorShare(site.dir, kIdleSeconds * 1000 / 3);
    all.forEach((desk) => desk.keepWaiting());
    for (let i = 0; i < 300 && programMemory().count < kDesks; i++) await sleep(100);
    const waitingMemory = programMemory();
    const idle = await processorShare(site.dir, kIdleSeconds * 1000);
    console.log(`idle, ${kDesks} desks waiting ${kIdleSeconds} s (each asks again every 25 s): ` +
        `Apache and the program used ${(idle * 100).toFixed(2)}% of a processor; ` +
        `with no desk, just before: ${(baseline * 100).toFixed(2)}%`);
    console.log(`memory: ${waitingMemory.count} program processes waiting, ` +
        `${(waitingMemory.rss / Math.max(1, waitingMemory.count)).toFixed(0)} KiB resident, ` +
        `${(waitingMemory.pss / Math.max(1, waitingMemory.count)).toFixed(0)} KiB proportional each`);

    // One add answers every waiting desk.
    const viewsBefore = all.map((d) => d.views.length);
    site.heraldix('-addtext', 'One event for every desk');
    const added = Date.now();
    const deadline = added + 30000;
    while (all.some((d, i) => d.views.length === viewsBefore[i]) && Date.now() < deadline) {
      await sleep(20);
    }
    const late = all.map((d, i) => (d.views.length > viewsBefore[i] ? d.views[viewsBefore[i]] - added :
      Infinity));
    console.log(`one add: ${late.filter(Number.isFinite).length} of ${kDesks} desks had the view; ` +
        `after the add: median ${seconds(percentile(late, 0.5))}, 95th percentile ` +
        `${seconds(percentile(late, 0.95))}, slowest ${seconds(Math.max(...late))}`);
    all.slice(kStormDesks).forEach((d) => (d.running = false));

    // A storm: an add every 100 ms with 10 desks waiting.
    const stormDesks = all.slice(0, kStormDesks);
    const stormStart = Date.now();
    stormDesks.forEach((d) => (d.views = [stormStart]));
    const adds = [];
    const running = [];
    while (Date.now() - stormStart < kStormSeconds * 1000) {
      const begun = Date.now();
      running.push(new Promise((resolve) => {
        const child = spawn(site.program, ['-addtext', `storm event ${adds.length}`],
            {env: site.env, stdio: 'ignore'});
        child.on('exit', (code) => {
          adds.push({code, ms: Date.now() - begun});
          resolve();
        });
      }));
      await sleep(Math.max(0, begun + 100 - Date.now()));
    }
    await Promise.all(running);
    const stormEnd = Date.now();
    const gaps = stormDesks.map((d) => {
      const times = [...d.views.filter((t) => t <= stormEnd), stormEnd];
      return Math.max(...times.slice(1).map((t, i) => t - times[i]));
    });
    console.log(`storm, an add every 100 ms for ${kStormSeconds} s, ${kStormDesks} desks waiting: ` +
        `${adds.length} adds, ${adds.filter((a) => a.code !== 0).length} failed, slowest add ` +
        `${seconds(Math.max(...adds.map((a) => a.ms)))} (median ${seconds(percentile(adds.map((a) => a.ms), 0.5))})`);
    console.log(`storm, per desk: longest time without a fresh view ${seconds(Math.max(...gaps))} ` +
        `(median desk ${seconds(percentile(gaps, 0.5))}); views per desk ` +
        `${stormDesks.map((d) => d.views.length - 1).join(' ')}`);
    all.forEach((d) => (d.running = false));
  } finally {
    await site.stop();
    site.remove();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(e);
  process.exit(1);
});
