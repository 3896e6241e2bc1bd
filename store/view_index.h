#ifndef HERALDIX_STORE_VIEW_INDEX_H_
#define HERALDIX_STORE_VIEW_INDEX_H_

// The view index: per user, what a full walk of the store computed for the
// view that marks nothing, up to the newest message it covered, so that the
// next view reads only the messages added since. It lives in a database of
// its own beside the store (kViewIndexFileName, in the store's environment),
// one record per user under the user's seen-list key (without a NUL). It is
// a cache: a record whose stamp does not match the store, or that cannot be
// read, is rebuilt by a full walk.
//
// A record's value (bytes, no NUL), every line ending in "\n":
//   "heraldix-view-index 1 <CRC-32 of the rest, decimal>"
//   "first <oldest message key when written, or nothing>"
//   "seen <length of the stored seen list> <its CRC-32>"
//   "critical <length of the expression text> <the expression text>"
//   "high <newest message key covered, or nothing>"
//   "unheard <n>"  then one line of n blank-separated "<key>:<flag>"
//                  (flag u unknown, m marked, n not marked), ascending
//   "heard <n>"    then one line of n blank-separated keys, ascending
// The unheard keys are every message up to `high` not in the seen list; the
// heard keys the newest kIndexedHeardKeys of those in it.

#include <db_cxx.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heraldix {

constexpr char kViewIndexFileName[] = "Heraldix.views.db";

/// How many heard keys a record keeps: the most heard rows a view shows.
constexpr std::size_t kIndexedHeardKeys = 101;

/// What a seen list was when a record was written: its stored length and CRC-32.
struct SeenListStamp {
  std::size_t length = 0;
  uint32_t crc = 0;
  bool operator==(const SeenListStamp& other) const {
    return length == other.length && crc == other.crc;
  }
};

/// The stamp of a stored seen list's bytes (an absent list: of none).
SeenListStamp StampOfSeenList(std::string_view stored);

/// Whether the critical expression marks an unheard message, once known.
enum class CriticalFlag : char { kUnknown = 'u', kMarked = 'm', kNotMarked = 'n' };

struct IndexedKey {
  std::string key;
  CriticalFlag flag = CriticalFlag::kUnknown;
  bool operator==(const IndexedKey& other) const { return key == other.key && flag == other.flag; }
};

/// One user's record.
struct ViewIndexRecord {
  std::string firstKey;
  SeenListStamp seen;
  std::string critical;
  std::string highKey;
  std::vector<IndexedKey> unheard;  // ascending
  std::vector<std::string> heard;   // ascending, at most kIndexedHeardKeys
  bool operator==(const ViewIndexRecord& other) const;
};

/// The stored form of `record`, and back: nullopt for a value that is not a
/// whole, undamaged record of this version.
std::string FormatViewIndexRecord(const ViewIndexRecord& record);
std::optional<ViewIndexRecord> ParseViewIndexRecord(std::string_view value);

/// The view index database. Failures are thrown as DbException.
/// REQUIRES: the caller holds the store's lock while it is open.
class ViewIndexStore {
 public:
  /// Opens the database beside the open `store` (OpenSideDatabase: never
  /// the store itself); creates it only when `create`. Without `create`, a
  /// missing database leaves it closed (isOpen false).
  ViewIndexStore(Db& store, const std::string& stateDir, bool create);
  ~ViewIndexStore();
  ViewIndexStore(const ViewIndexStore&) = delete;
  ViewIndexStore& operator=(const ViewIndexStore&) = delete;

  bool isOpen() const { return db_ != nullptr; }

  /// The stored value for `listKey`, its bytes exactly; nullopt when none.
  std::optional<std::string> Read(const std::string& listKey);
  /// Replaces the value for `listKey`.
  void Write(const std::string& listKey, const std::string& value);
  /// Drops the value for `listKey`, if any.
  void Erase(const std::string& listKey);
  /// Drops every record.
  void DropAll();

 private:
  std::unique_ptr<Db> db_;
};

/// Drops every user's record after messages were deleted. A missing database
/// is left missing. Failures are reported on standard error and give false.
bool DropViewIndexes(Db& store, const std::string& stateDir);

}  // namespace heraldix

#endif  // HERALDIX_STORE_VIEW_INDEX_H_
