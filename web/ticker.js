// Timers (setTimeout, clearTimeout, now) that keep their pace in a hidden
// tab, run by ticker-worker.js. Where no worker can run (refused, failed),
// the page's own timers take over, the waiting ones included.

export function makeTicker(url = new URL('ticker-worker.js', import.meta.url)) {
  let worker = null;
  try {
    worker = new Worker(url);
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
    timer.local = setTimeout(() => fire(id), Math.max(0, timer.at - Date.now()));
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
      const timer = {fn, at: Date.now() + ms, local: null};
      waiting.set(id, timer);
      if (worker) worker.postMessage({set: id, ms});
      else runLocally(id, timer);
      return id;
    },
    clearTimeout(id) {
      const timer = waiting.get(id);
      if (!timer) return;
      waiting.delete(id);
      clearTimeout(timer.local);
      if (worker) worker.postMessage({clear: id});
    },
    now: () => Date.now(),
  };
}
