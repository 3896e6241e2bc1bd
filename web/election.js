// One voice per browser: the tabs of the start page that have announcements
// on ask for one lock; the tab that holds it speaks, the others wait in line
// and the next one gets it as soon as the speaking tab closes (the browser
// lets go of a closed tab's locks).

const kLockName = 'heraldix-speaker';

// Calls onElected(atOnce) once this tab holds the lock: atOnce is true when
// no other tab held it when asked, false for a later takeover. Without Web
// Locks every tab speaks. Returns a function that gives the lock up.
export function electSpeaker(onElected, locks = globalThis.navigator && navigator.locks) {
  if (!locks) {
    onElected(true);
    return () => {};
  }
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const hold = (atOnce) => {
    onElected(atOnce);
    return held;
  };
  locks.request(kLockName, {ifAvailable: true}, (lock) => {
    if (lock) return hold(true);
    locks.request(kLockName, () => hold(false)).catch(() => {});
    return null;
  }).catch(() => {});
  return () => release();
}
