// The English words of the start page's herald and its notices, one
// function per phrase, so that another language can take their place.

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// A moment as the page shows it: its time, with its date when it is not
// today (both in the browser's time zone).
export function shownMoment(ms, nowMs = Date.now()) {
  const time = new Date(ms).toLocaleTimeString('en-GB');
  if (new Date(ms).toDateString() === new Date(nowMs).toDateString()) return time;
  const date = new Date(ms).toLocaleDateString('en-GB',
      {day: 'numeric', month: 'long', year: 'numeric'});
  return `${date} ${time}`;
}

export const words = {
  // Said before a backlog of more than a few.
  count: (n) => `${plural(n, 'new notification', 'new notifications')}.`,
  // Said before the newest few of a backlog too long to read aloud.
  tooMany: (n, few) => `${plural(n, 'new notification', 'new notifications')}, too many to ` +
      `read aloud. The newest ${few}:`,
  contactLost: () => 'Contact with the notification server is lost.',
  contactBack: () => 'Contact with the notification server is back.',

  // Notices and controls.
  waitingNotice: (n) => `${plural(n, 'notification waits', 'notifications wait')} unread ` +
      'aloud on this page.',
  readThemAloud: () => 'Read them aloud',
  markTheseRead: () => 'Mark these read',
  markedRead: (n) => `${plural(n, 'notification', 'notifications')} will be marked read.`,
  undo: () => 'Undo',
  voiceBroken: () => 'The voice keeps failing: new notifications are not read aloud. They ' +
      'stay new on this page. Check the speech settings of this computer, then press ' +
      '"Test voice".',
  voiceBrokenDesktop: () => 'The voice of the Heraldix page keeps failing',
  lostSince: (when, reason) => `Connection lost since ${when}, retrying (${reason}).`,

  // The tab's title.
  title: ({count = 0, lost = false, broken = false}) =>
    [lost ? 'Contact lost' : '', broken ? 'Voice broken' : '',
      count > 0 ? `(${count})` : '', 'Heraldix'].filter(Boolean).join(' '),
};
