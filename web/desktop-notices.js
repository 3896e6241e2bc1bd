// The start page's desktop notifications: new notifications while the tab
// is hidden, one per critical notification that stays until clicked or
// acknowledged, and a voice that keeps failing. Only with the browser's
// permission; the first two only when the user chose them.

export class DesktopNotices {
  // doc: the document (is the tab hidden); wanted() -> whether the user
  // chose desktop notifications; scope: where Notification and focus() live.
  constructor({doc, wanted, scope = globalThis}) {
    Object.assign(this, {doc, wanted, scope});
    this.known = null;  // the new keys of the last view; null before the first
    this.alerts = new Map();  // key -> desktop notification of a critical one
  }

  get allowed() {
    return 'Notification' in this.scope && this.scope.Notification.permission === 'granted';
  }

  // Asks the browser's permission; resolves to whether it was given.
  async ask() {
    return 'Notification' in this.scope &&
        (await this.scope.Notification.requestPermission()) === 'granted';
  }

  // A view came: one notification for its new keys not seen in the last
  // one, unless it is the first, they are all critical (`holds`: those have
  // their own), or another tab speaks (`elected` false).
  seeView(view, {holds, elected}) {
    const fresh = this.known === null ? [] : view.newKeys.filter((key) => !this.known.has(key));
    this.known = new Set(view.newKeys);
    const ordinary = fresh.filter((key) => !holds(key));
    if (ordinary.length === 0) return;
    if (!this.wanted() || !this.doc.hidden || !elected || !this.allowed) return;
    const newest = view.rows.find((r) => r.key === ordinary[0]);
    new this.scope.Notification(
        `Heraldix: ${ordinary.length} new notification${ordinary.length > 1 ? 's' : ''}`,
        {body: newest ? newest.text : '', tag: 'heraldix'});
  }

  // A critical notification is due: shown once, until clicked.
  critical(entry) {
    if (this.alerts.has(entry.key) || !this.wanted() || !this.doc.hidden || !this.allowed) return;
    const alert = new this.scope.Notification('Heraldix: critical notification', {body: entry.text,
      tag: `heraldix-critical-${entry.key}`, requireInteraction: true});
    alert.onclick = () => {
      this.scope.focus();
      if (alert.close) alert.close();
    };
    this.alerts.set(entry.key, alert);
  }

  // Closes the critical ones no longer waiting (`waitingKeys` a Set).
  closeAllBut(waitingKeys) {
    for (const [key, alert] of this.alerts) {
      if (waitingKeys.has(key)) continue;
      if (alert.close) alert.close();
      this.alerts.delete(key);
    }
  }

  // The voice keeps failing: told even with the tab shown.
  voiceBroken(text) {
    if (this.allowed) new this.scope.Notification(text, {tag: 'heraldix-voice'});
  }
}
