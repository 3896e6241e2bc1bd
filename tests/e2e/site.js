'use strict';
// A temporary Heraldix installation served by a real Apache: made with
// deploy/install, run with deploy/serve, fed with the real program.

const {spawn, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const kRepo = path.resolve(__dirname, '..', '..');

// A time zone with an odd offset (UTC+5:45, no daylight saving, no tzdata
// needed): times only match if Apache hands TZ on to the program.
const kTimeZone = 'XXX-5:45';

const kMonths = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
  'September', 'October', 'November', 'December'];

// The program in the build directory named by HERALDIX_BUILD_DIR (or build/).
function findProgram() {
  const build = path.resolve(process.env.HERALDIX_BUILD_DIR || path.join(kRepo, 'build'));
  for (const p of [path.join(build, 'heraldix'), path.join(build, 'app', 'heraldix')]) {
    if (fs.existsSync(p)) return p;
  }
  throw new Error(`no heraldix program in ${build}; build it first`);
}

// A TCP port that was free a moment ago.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The spoken form of a time shown in the list form "YYYY/MM/DD hh:mm:ss:mmm",
// with its English day suffix (1st, 2nd, 3rd, 11th, 12th, 13th, 21st).
function spokenTime(listTime) {
  const m = /^(\d{4})\/(\d{2})\/(\d{2}) (\d{2}:\d{2}:\d{2}):\d{3}$/.exec(listTime);
  if (!m) throw new Error(`not a list time: ${listTime}`);
  const day = Number(m[3]);
  const suffix = day >= 11 && day <= 13 ? 'th' : {1: 'st', 2: 'nd', 3: 'rd'}[day % 10] || 'th';
  return `${kMonths[Number(m[2]) - 1]} ${day}${suffix}, ${m[1]}, ${m[4]}`;
}

// The list form time of a message key, in kTimeZone (UTC+5:45).
function listTimeOfKey(key) {
  const ms = Number(key.slice(0, 10)) * 1000 + (5 * 60 + 45) * 60000;
  const d = new Date(ms);
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${d.getUTCFullYear()}/${p(d.getUTCMonth() + 1)}/${p(d.getUTCDate())} ` +
      `${p(d.getUTCHours())}:${p(d.getUTCMinutes())}:${p(d.getUTCSeconds())}:${p(Number(key.slice(10)), 3)}`;
}

// How the start page says the time of a message added today or, heard
// after midnight in kTimeZone (which the test browser shares), yesterday:
// "at 6:54", "yesterday at 23:59". Call it after the message was spoken.
function saidAt(listTime) {
  const m = /^(\d{4}\/\d{2}\/\d{2}) (\d{2}):(\d{2})/.exec(listTime);
  const clock = `${Number(m[2])}:${m[3]}`;
  const today = listTimeOfKey(`${Math.floor(Date.now() / 1000)}000`).slice(0, 10);
  return m[1] === today ? `at ${clock}` : `yesterday at ${clock}`;
}

// How the start page shows a list time (in kTimeZone, which the test browser
// shares): "16 Dec 14:02:28" in the cell, the list form and the offset on hover.
function shownTime(listTime) {
  const m = /^(\d{4})\/(\d{2})\/(\d{2}) (\d{2}:\d{2}:\d{2}):\d{3}$/.exec(listTime);
  const thisYear = Number(m[1]) === new Date().getFullYear();
  return {time: `${Number(m[3])} ${kMonths[Number(m[2]) - 1].slice(0, 3)}${thisYear ? '' : ` ${m[1]}`} ${m[4]}`,
    title: `${listTime} UTC+05:45`};
}

// Processes whose command line mentions `text`.
function processesMentioning(text) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
      if (cmd.includes(text) && Number(pid) !== process.pid) found.push(`${pid}: ${cmd}`);
    } catch (e) {
      // gone meanwhile
    }
  }
  return found;
}

class Site {
  // Installs into a fresh temporary directory. `users` are "name:password";
  // `registry` holds more values for its registry file: a string is a text
  // value, a number a dword.
  constructor({users, browserwait1, browserwait2, registry = {}}) {
    this.program = findProgram();
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'heraldix-e2e-'));
    this.env = {...process.env, TZ: kTimeZone, HERALDIX_REGISTRY: path.join(this.dir, 'heraldix.reg')};
    const args = ['--dir', this.dir, '--heraldix', this.program,
      '--browserwait1', String(browserwait1), '--browserwait2', String(browserwait2)];
    for (const u of users) args.push('--user', u);
    execFileSync(path.join(kRepo, 'deploy', 'install'), args, {env: this.env, stdio: 'pipe'});
    const values = Object.entries(registry).map(([name, value]) => typeof value === 'number' ?
      `"${name}"=dword:${value.toString(16).padStart(8, '0')}\n` :
      `"${name}"="${value.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"\n`);
    fs.appendFileSync(this.env.HERALDIX_REGISTRY, values.join(''));
    this.server = null;
    this.serverLog = '';
  }

  // Starts deploy/serve and waits until Apache answers; a restart keeps the
  // port. The first start takes another free port when Apache could not have
  // the one it was given: files run side by side, and another one's server
  // may have taken it meanwhile.
  async start() {
    if (this.port) return this.startOn(this.port);
    for (let attempt = 1; ; attempt++) {
      try {
        return await this.startOn(await freePort());
      } catch (e) {
        if (attempt === 3 || !/could not bind|Address already in use/i.test(e.message)) throw e;
        this.serverLog = '';
      }
    }
  }

  async startOn(port) {
    this.port = port;
    this.url = `http://127.0.0.1:${this.port}`;
    this.server = spawn(path.join(kRepo, 'deploy', 'serve'),
        ['--dir', this.dir, '--port', String(this.port)], {env: this.env, stdio: ['ignore', 'pipe', 'pipe']});
    this.exited = new Promise((resolve) => this.server.on('exit', (code, signal) => resolve({code, signal})));
    for (const s of [this.server.stdout, this.server.stderr]) {
      s.on('data', (d) => (this.serverLog += d));
    }
    const deadline = Date.now() + 20000;
    while (Date.now() < deadline) {
      if (this.server.exitCode !== null) break;
      try {
        await fetch(this.url + '/');
        return;
      } catch (e) {
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    throw new Error(`Apache did not come up:\n${this.serverLog}\n${this.errorLog()}`);
  }

  // Stops Apache with SIGTERM, as a service manager would; resolves to its exit.
  async stop() {
    if (!this.server || this.server.exitCode !== null) return this.exited;
    this.server.kill('SIGTERM');
    return this.exited;
  }

  errorLog() {
    try {
      return fs.readFileSync(path.join(this.dir, 'httpd', 'run', 'error.log'), 'utf8');
    } catch (e) {
      return '';
    }
  }

  // Runs the program's command-line face; returns its standard output.
  heraldix(...args) {
    return execFileSync(this.program, args, {env: this.env, encoding: 'utf8'});
  }

  // Adds a message; returns the list form time and the stored text.
  addText(text) {
    const before = new Set(this.messages().map((m) => m.time));
    this.heraldix('-addtext', text);
    const added = this.messages().filter((m) => !before.has(m.time));
    if (added.length !== 1) throw new Error(`expected one new message, got ${added.length}`);
    return added[0];
  }

  // The messages in the store, oldest first: [{time, text}].
  messages() {
    return this.parseList().filter((r) => /^\d{4}\//.test(r.key));
  }

  // The seen lists in the store: {"CORP\\demo": "k1 k2"}.
  seenLists() {
    const lists = {};
    for (const r of this.parseList()) if (r.key.includes('\\')) lists[r.key] = r.text;
    return lists;
  }

  parseList() {
    return this.heraldix('-list').split('\n').filter(Boolean).map((line) => {
      const at = line.indexOf(' : ');
      return {key: line.slice(0, at), time: line.slice(0, at), text: line.slice(at + 3)};
    });
  }

  // Asks for a URL with optional Basic credentials; returns status, headers and body.
  async get(urlPath, user, init = {}) {
    const headers = {...(init.headers || {})};
    if (user) headers.Authorization = 'Basic ' + Buffer.from(user).toString('base64');
    const res = await fetch(this.url + urlPath, {...init, headers});
    return {status: res.status, headers: res.headers, body: await res.text()};
  }

  // Marks everything in the store as heard by `user` ("name:password"): a
  // marking view marks the new messages it shows (at most 100 a view), so
  // it asks again until none is left.
  async markAllRead(user) {
    for (let round = 0; round < 100; round++) {
      const res = await this.get('/cgi-bin/heraldix', user, {method: 'POST', body: 'markall=1'});
      if (res.status !== 200) throw new Error(`mark all read: ${res.status} ${res.body}`);
      const left = await this.get('/cgi-bin/heraldix?mark=no', user);
      if (!/\tC\.Key "/.test(left.body)) return;
    }
    throw new Error('mark all read: messages still new after 100 views');
  }

  // Sends one request with node's own client, which allows any method.
  raw(method, urlPath, user) {
    const http = require('node:http');
    return new Promise((resolve, reject) => {
      const req = http.request(this.url + urlPath, {method, headers: {
        Authorization: 'Basic ' + Buffer.from(user).toString('base64')}}, (res) => {
        res.resume();
        res.on('end', () => resolve({status: res.statusCode, headers: res.headers}));
      });
      req.on('error', reject);
      req.end();
    });
  }

  // The keys in `user`'s seen list ("CORP\\demo"), as list times.
  heardBy(user) {
    const list = this.seenLists()[user];
    return list ? list.split(' ').filter(Boolean).map(listTimeOfKey).sort() : [];
  }

  // The user's heard list once it holds every one of `times`, or as it is
  // after `ms`: a message is acknowledged by its own request after it was
  // spoken, so the list may follow the speech by a moment.
  async heardOnceAcknowledged(user, times, ms = 10000) {
    const deadline = Date.now() + ms;
    let heard = this.heardBy(user);
    while (!times.every((t) => heard.includes(t)) && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 200));
      heard = this.heardBy(user);
    }
    return heard;
  }

  // The requests Apache has logged so far: [{method, path, status}].
  accessLog() {
    let text = '';
    try {
      text = fs.readFileSync(path.join(this.dir, 'httpd', 'run', 'access.log'), 'utf8');
    } catch (e) {
      return [];
    }
    return text.split('\n').filter(Boolean).map((line) => {
      const m = /"(\S+) (\S+)[^"]*" (\d+)/.exec(line);
      return m ? {method: m[1], path: m[2], status: Number(m[3])} : {method: '', path: line, status: 0};
    });
  }

  // Holds the lock file's intent byte shared, as a run storing an event does
  // while it waits: page views give way (503) until release() is called.
  holdEventIntent() {
    return this.holdLockByte(1, 'LOCK_SH');
  }

  // Holds the store's own byte exclusively, as a long run of the program
  // would: page views wait for it (slow answers) until release() is called.
  holdStore() {
    return this.holdLockByte(0, 'LOCK_EX');
  }

  async holdLockByte(byte, kind) {
    const holder = spawn('python3', ['-c', [
      'import fcntl, sys',
      'f = open(sys.argv[1], "a+b")',
      `fcntl.lockf(f, fcntl.${kind}, 1, ${byte})`,
      'print("held", flush=True)',
      'sys.stdin.read()',
    ].join('\n'), path.join(this.dir, 'data', 'Heraldix.db.lck')], {stdio: ['pipe', 'pipe', 'inherit']});
    await new Promise((resolve, reject) => {
      holder.stdout.once('data', resolve);
      holder.once('error', reject);
      holder.once('exit', (code) => reject(new Error(`the lock holder ended (${code})`)));
    });
    return {release: () => new Promise((resolve) => {
      holder.once('exit', resolve);
      holder.stdin.end();
    })};
  }

  remove() {
    fs.rmSync(this.dir, {recursive: true, force: true});
  }
}

// The browser's zone name for kTimeZone.
const kBrowserTimeZone = 'Asia/Kathmandu';

module.exports = {Site, spokenTime, saidAt, shownTime, listTimeOfKey, processesMentioning, findProgram, freePort, kRepo,
  kTimeZone, kBrowserTimeZone};
