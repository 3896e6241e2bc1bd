// From an add to the start page's voice, in a real browser behind a real
// Apache, with a stand-in voice (each text takes 250 ms) and the site's
// default refresh (browserwait1 30 s, browserwait2 60 s). Eight single
// events are added at irregular moments (2 to 6 s after the last one was
// said); for each, the time from the add's end to the first sound of the
// announcement (the fanfare) and to the voice taking its text. Measured with
// the page waiting for news (the default) and, as the baseline of the same
// run, with waiting turned off ("waitingviews" 0: the page looks every
// browserwait1 seconds, as before).
//
//   HERALDIX_BROWSER=chromium|firefox node bench/voice_latency.mjs [BUILD_DIR]
//   bench/voice_latency.sh [BUILD_DIR]      (both engines)
import {createRequire} from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const here = path.dirname(new URL(import.meta.url).pathname);
process.env.HERALDIX_BUILD_DIR = path.resolve(process.argv[2] || path.join(here, '..', 'build'));
const e2e = path.join(here, '..', 'tests', 'e2e');
const {Site} = require(path.join(e2e, 'site.js'));
const {launch, newUserContext, traceOf, waitForTrace} = require(path.join(e2e, 'browser.js'));
const {startIn} = require(path.join(e2e, 'fixture.js'));

const kEvents = 8;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const seconds = (ms) => (ms / 1000).toFixed(2) + ' s';
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

// A fixed sequence of pauses, the same for both modes.
function* pauses() {
  let seed = 7;
  for (;;) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    yield 2000 + (seed % 4000);
  }
}

async function measure(registry) {
  const site = new Site({users: ['demo:d'], browserwait1: 30, browserwait2: 60, registry});
  await site.start();
  const browser = await launch();
  try {
    const context = await newUserContext(browser, 'demo:d');
    const page = await startIn(context, site.url);
    await waitForTrace(page, 'spoken', 1, 30000);  // the greeting
    const results = [];
    const gaps = pauses();
    for (let i = 0; i < kEvents; i++) {
      await sleep(gaps.next().value);
      const text = `Latency event ${i}`;
      site.addText(text);
      const added = Date.now();
      await page.waitForFunction((t) => (window.__hdxTrace || []).some((s) => {
        const e = JSON.parse(s);
        return e.what === 'speak' && e.text.endsWith(t);
      }), text, {timeout: 90000, polling: 50});
      const trace = await traceOf(page);
      const voice = trace.find((e) => e.what === 'speak' && e.text.endsWith(text)).t;
      const tone = trace.find((e) => e.what === 'tone' && e.t >= added);
      results.push({voice: voice - added, sound: (tone ? Math.min(tone.t, voice) : voice) - added});
      await waitForTrace(page, 'spoken', 2 + i, 30000);
    }
    await context.close();
    return results;
  } finally {
    await browser.close();
    await site.stop();
    site.remove();
  }
}

function report(name, results) {
  const voice = results.map((r) => r.voice);
  const sound = results.map((r) => r.sound);
  console.log(`${name}: to the voice median ${seconds(median(voice))}, slowest ` +
      `${seconds(Math.max(...voice))}; to the first sound median ${seconds(median(sound))}, ` +
      `slowest ${seconds(Math.max(...sound))}; each: ${voice.map(seconds).join(', ')}`);
  return median(voice);
}

async function main() {
  const engine = process.env.HERALDIX_BROWSER || 'chromium';
  const waiting = report(`${engine}, waiting for news`, await measure({}));
  const looking = report(`${engine}, looking every 30 s (baseline)`,
      await measure({waitingviews: 0}));
  console.log(`${engine}: median to the voice, waiting against looking: ` +
      `${(waiting / looking).toFixed(3)}`);
}

main().then(() => process.exit(0), (e) => {
  console.error(e);
  process.exit(1);
});
