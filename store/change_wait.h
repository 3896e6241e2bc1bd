#ifndef HERALDIX_STORE_CHANGE_WAIT_H_
#define HERALDIX_STORE_CHANGE_WAIT_H_

// A page view that waits for a change: it holds neither the store's lock nor
// an open store, only the change signal's file (change_signal.h), watched
// with inotify and read again once a second should a change go unnoticed (a
// file system without inotify). A burst of changes is answered once: after
// the first change the wait goes on while changes keep coming, up to a bound.
//
// The waiting views of the server are bounded: each holds one byte lock of
// the file's waiter bytes, and a view that finds them all taken does not
// wait. A waiter that ends, however it ends, gives its byte back.

#include <string>

#include "store/change_signal.h"

namespace heraldix {

/// After the first change, the wait ends once no change came for this long...
constexpr double kChangeSettleSeconds = 0.2;
/// ...or this long after the first change, whichever is first.
constexpr double kMostSettleSeconds = 1.0;

enum class WaitOutcome {
  kChanged,    // the stamp differs from the one the view was sent
  kUnchanged,  // the deadline came first
  kNoRoom,     // as many views wait as may: this one did not
};

/// Waits until the stamp of the user of `listKey` differs from `stamp`, or
/// until `deadline` (MonotonicSeconds), with at most `mostWaiters` views of
/// the server waiting. A signal file that cannot be opened counts as a change,
/// so the view looks at once.
WaitOutcome WaitForChange(const std::string& stateDir, const std::string& listKey,
                          const ChangeStamp& stamp, double deadline, int mostWaiters);

}  // namespace heraldix

#endif  // HERALDIX_STORE_CHANGE_WAIT_H_
