// One voice per browser: the tabs of the start page that have announcements
// on ask for one lock; the tab that holds it speaks, the others wait in line
// and the next one gets it as soon as the speaking tab closes (the browser
// lets go of a closed tab's locks).

const kLockName = 'heraldix-speaker';

// Calls on.elected(atOnce) once this tab holds the lock: atOnce is true when
// no other tab held it when asked, false for a later takeover; and
// on.waiting() when another tab holds it, before this one waits in line.
// Without Web Locks every tab speaks. Returns a function that gives the lock up.
export function electSpeaker(on, locks = globalThis.navigator && navigator.locks) {
  if (!locks) {
    on.elected(true);
    return () => {};
  }
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const hold = (atOnce) => {
    on.elected(atOnce);
    return held;
  };
  locks.request(kLockName, {ifAvailable: true}, (lock) => {
    if (lock) return hold(true);
    on.waiting();
    locks.request(kLockName, () => hold(false)).catch(() => {});
    return null;
  }).catch(() => {});
  return () => release();
}
