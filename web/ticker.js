// Timers (setTimeout, clearTimeout, now) that keep their pace in a hidden
// tab, run by ticker-worker.js. Where no worker can run (refused, failed),
// the page's own timers take over, the waiting ones included.

// page: where Worker and the page's own timers live.
export function makeTicker(url = new URL('ticker-worker.js', import.meta.url), page = {
  Worker: globalThis.Worker,
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
  now: () => Date.now(),
}) {
  let worker = null;
  try {
    worker = new page.Worker(url);
  } catch (e) {
    worker = null;
  }
  const waiting = new Map();  // id -> {fn, at, local}
  let nextId = 1;
  const fire = (id) => {
    const timer = waiting.get(id);
    waiting.delete(id);
    if (timer) timer.fn();
  };
  const runLocally = (id, timer) => {
    timer.local = page.setTimeout(() => fire(id), Math.max(0, timer.at - page.now()));
  };
  if (worker) {
    worker.onmessage = ({data}) => fire(data.fired);
    worker.onerror = () => {
      worker = null;
      for (const [id, timer] of waiting) runLocally(id, timer);
    };
  }
  return {
    setTimeout(fn, ms = 0) {
      const id = nextId++;
      const timer = {fn, at: page.now() + ms, local: null};
      waiting.set(id, timer);
      if (worker) worker.postMessage({set: id, ms});
      else runLocally(id, timer);
      return id;
    },
    clearTimeout(id) {
      const timer = waiting.get(id);
      if (!timer) return;
      waiting.delete(id);
      page.clearTimeout(timer.local);
      if (worker) worker.postMessage({clear: id});
    },
    now: () => page.now(),
  };
}
