// The claimer id of this browser: made once at random, kept in its local
// storage and shared by its tabs, so that a browser's claims are its own.

const kStorageKey = 'heraldix.claimer';
const kClaimer = /^[A-Za-z0-9_-]{8,64}$/;

export function claimerOf(storage, random = globalThis.crypto) {
  let id = null;
  try {
    id = storage.getItem(kStorageKey);
  } catch (e) {
    id = null;
  }
  if (id && kClaimer.test(id)) return id;
  const bytes = random.getRandomValues(new Uint8Array(16));
  id = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  try {
    storage.setItem(kStorageKey, id);
  } catch (e) {
    // no storage: this tab keeps its id for as long as it lives
  }
  return id;
}
