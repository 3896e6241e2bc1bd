#ifndef HERALDIX_STORE_CHANGE_SIGNAL_H_
#define HERALDIX_STORE_CHANGE_SIGNAL_H_

// The change signal: what lets a waiting page view learn that the store
// changed without opening it or taking its lock.
//
// The file Heraldix.changes beside the store holds counters of 8 bytes:
// one for everybody, bumped by every change every user's page shows (an
// event stored, messages deleted, a critical message acknowledged for the
// team), and 256 slots bumped by changes of one user's own (their seen list,
// their browsers' claims), the slot chosen by a hash of the user's name. Only
// runs that hold the store's lock bump them, so a read-increment-write needs
// no lock of its own; a view reads its stamp under the lock too, so any
// change after that view shows as a later stamp. The counters are a hint,
// never data: a lost or damaged file costs a view, never an event (a missing
// file reads as zeros and the browser looks at its usual intervals).
//
// Past the counters, bytes of the file serve as the slots of the waiting
// views (see change_wait.h): byte locks, nothing written there.

#include <cstdint>
#include <optional>
#include <string>

namespace heraldix {

/// The name of the counters' file in the state folder.
extern const char kChangesFileName[];

/// Where a user's page stands: the counter for everybody and the user's slot.
struct ChangeStamp {
  uint64_t everyone = 0;
  uint64_t user = 0;

  bool operator==(const ChangeStamp& other) const {
    return everyone == other.everyone && user == other.user;
  }
  bool operator!=(const ChangeStamp& other) const { return !(*this == other); }

  /// "EVERYONE.USER", as the page names it and a waiting request sends it back.
  std::string Text() const;
  /// The stamp of `text` as Text() writes it; nullopt for anything else.
  static std::optional<ChangeStamp> Parse(const std::string& text);
};

/// The slot of the user whose seen list is kept under `listKey`.
unsigned UserSlot(const std::string& listKey);

/// The counters of the state folder `stateDir`.
class ChangeSignal {
 public:
  explicit ChangeSignal(std::string stateDir);

  /// Tells every user's waiting views that the store changed.
  /// REQUIRES: the caller holds the store's lock.
  void NoteChange() { Bump(0); }
  /// Tells the waiting views of the user of `listKey` that their page changed.
  /// REQUIRES: the caller holds the store's lock.
  void NoteUserChange(const std::string& listKey) { Bump(1 + UserSlot(listKey)); }

  /// The stamp of the user of `listKey`; zeros while there is no file.
  ChangeStamp Read(const std::string& listKey) const;

 private:
  /// Adds one to counter `index`. A failure is reported on standard error
  /// and changes nothing else: the run that changed the store succeeds.
  void Bump(unsigned index);

  std::string stateDir_;
};

/// Counter `index` (0: everybody; 1 + slot: a user's) as read from `fd`;
/// 0 when the file is shorter.
uint64_t ReadCounter(int fd, unsigned index);

/// The stamp of user slot `slot` as read from `fd`.
ChangeStamp ReadStamp(int fd, unsigned slot);

/// How many user slots the file has, and where the waiting views' bytes begin.
constexpr unsigned kUserSlots = 256;
constexpr long kWaiterBytesOffset = 1 << 20;

}  // namespace heraldix

#endif  // HERALDIX_STORE_CHANGE_SIGNAL_H_
