#ifndef HERALDIX_APP_VIEW_DEADLINE_H_
#define HERALDIX_APP_VIEW_DEADLINE_H_

// A page view's time limit. Whatever holds a view up (a lock that is never
// given, a file that never answers), it ends itself before the web server
// gives up on it, and so gives back the store's lock: a view the server has
// already abandoned must not keep events waiting.

namespace heraldix {

/// Seconds a page view may run: below the time-outs of the web servers it is
/// run by (Apache as configured here: 60; nginx's FastCGI: 60), after any wait.
constexpr unsigned kViewDeadlineSeconds = 25;

/// Seconds a view may wait for a change before its time for the store:
/// waiting and looking together stay below the time-outs of the web servers
/// (Apache as configured here: 60; nginx's FastCGI: 60).
constexpr unsigned kMostChangeWaitSeconds = 25;

/// From now on, the process ends after `seconds` on the monotonic clock,
/// answering 503 with Retry-After and saying why on standard error; the
/// exit code is 0, as for every page answered. A later call sets the time
/// anew: a view that waited for a change (at most kMostChangeWaitSeconds)
/// has its whole time for the store after the wait.
void EndViewAfter(unsigned seconds);

}  // namespace heraldix

#endif  // HERALDIX_APP_VIEW_DEADLINE_H_
