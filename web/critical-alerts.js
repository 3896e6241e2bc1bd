// The critical notifications on the start page: the banner of those
// waiting for a person and of those a person elsewhere acknowledged while
// they are still shown new here, their times as the table's, whether the
// page will say them before a click, and their desktop notifications
// closed once they no longer wait.
import {showCriticalBanner} from './critical-banner.js';
import {shortTime} from './row-time.js';
import {words} from './wording.js';

export class CriticalAlerts {
  // box: the banner's element; alarm: the session's CriticalAlarm; rows:
  // the RowsView (the rows' times, who acknowledged); desktop: the
  // DesktopNotices; started() -> whether the announcements were started;
  // showTitle() shows the tab's title.
  constructor({box, alarm, rows, desktop, started, showTitle}) {
    Object.assign(this, {box, alarm, rows, desktop, started, showTitle});
    this.refused = false;  // the browser wants a click on the page before it speaks
  }

  // Whether critical notifications wait that this page will not say before a click.
  get silent() {
    return this.alarm.waitingCount > 0 && (!this.started() || this.refused);
  }

  // The browser refused to speak, or speaks again after a click on the page.
  setRefused(refused) {
    if (this.refused === refused) return;
    this.refused = refused;
    this.show();
    this.showTitle();
  }

  show(now = new Date()) {
    const alarm = this.alarm;
    this.rows.noteTaken(alarm.acknowledged);
    const withTime = (m) => ({...m, time: m.row ? this.rows.timeOf(m.row, now) : ''});
    showCriticalBanner(this.box, {
      waiting: alarm.pending.map(withTime),
      acknowledged: alarm.acknowledged.map((m) => ({...withTime(m),
        note: words.acknowledgedBy(m.acknowledged.by, shortTime(new Date(m.acknowledged.atMs), now))})),
      total: alarm.waitingCount,
      repeatSeconds: alarm.repeatMs / 1000,
      silent: this.silent,
    }, {
      onAcknowledge: (key) => alarm.confirm(key),
      onAcknowledgeAll: () => alarm.confirmAll(),
    });
    this.showTitle();
    this.desktop.closeAllBut(new Set(alarm.pending.map((e) => e.key)));
  }
}
