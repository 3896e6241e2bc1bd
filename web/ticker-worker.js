// Timers for the start page that a hidden tab keeps: the browser slows a
// hidden page's own timers to about one a minute after a while, not a
// worker's. Messages: {set: id, ms} and {clear: id}; it answers {fired: id}.
const timers = new Map();
self.onmessage = ({data}) => {
  if (data.clear !== undefined) {
    clearTimeout(timers.get(data.clear));
    timers.delete(data.clear);
    return;
  }
  timers.set(data.set, setTimeout(() => {
    timers.delete(data.set);
    self.postMessage({fired: data.set});
  }, data.ms));
};
