#ifndef HERALDIX_PAGE_SEEN_LIST_H_
#define HERALDIX_PAGE_SEEN_LIST_H_

// A user's seen list: the keys of the messages already announced to them,
// stored as one record of blank-separated keys without a NUL.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/store_records.h"
#include "store/view_index.h"

namespace heraldix {

/// The keys announced to one user: the stored ones and those added on this
/// view, each once, in ascending byte order. A stored list of a hundred
/// thousand keys is kept as its text with an index of where each key starts,
/// so reading it costs one pass and no allocation per key.
class SeenKeys {
 public:
  SeenKeys() = default;
  SeenKeys(std::initializer_list<std::string> keys);

  /// Whether `key` is in the list.
  bool Contains(std::string_view key) const;
  /// Like Contains, for keys asked in ascending byte order with the same
  /// `hint` (0 at first): a walk of n keys costs n + the list's size
  /// comparisons instead of n binary searches.
  bool ContainsAscending(std::string_view key, std::size_t* hint) const;
  /// Adds `key`; a key already present is not added again.
  void Insert(const std::string& key);
  /// Every key once, in ascending byte order (an empty key included).
  std::vector<std::string> Sorted() const;

  bool operator==(const SeenKeys& other) const { return Sorted() == other.Sorted(); }

 private:
  friend SeenKeys ParseSeenList(std::string value);
  friend std::string JoinSeenList(const SeenKeys& keys, std::string_view oldestSeconds);

  struct Piece {
    uint32_t begin;
    uint32_t length;
  };
  std::string_view PieceText(Piece piece) const {
    return std::string_view(stored_).substr(piece.begin, piece.length);
  }
  /// Calls `visit` with every key once, in ascending byte order.
  void ForEachSorted(const std::function<void(std::string_view)>& visit) const;

  std::string stored_;                        // the list as read
  std::vector<Piece> pieces_;                 // its keys: sorted, unique
  std::set<std::string, std::less<>> added_;  // keys not in the stored list
};

/// Splits a stored value at every blank; empty pieces are kept (as one "").
SeenKeys ParseSeenList(std::string value);

/// Joins the keys in ascending order with single blanks; an empty key adds
/// nothing, not even a blank. With `oldestSeconds` (the first ten digits of
/// the store's oldest message key), message keys of an earlier second are left
/// out: their messages can no longer be in the store.
std::string JoinSeenList(const SeenKeys& keys, std::string_view oldestSeconds = {});

/// Reads the seen list stored under `listKey` into `*keys` (left empty when
/// there is none) and, when asked, the stamp of its stored bytes. Returns
/// false, with the library's text in `*error`, when the store fails.
bool ReadSeenList(StoreRecords& store, const std::string& listKey, SeenKeys* keys, std::string* error,
                  SeenListStamp* stamp = nullptr);

/// Stores `keys` under `listKey`, replacing the earlier list, without the keys
/// of messages older than the store's oldest (see JoinSeenList). Returns
/// false, with the library's text in `*error`, when the store fails. When
/// asked, gives the stamp of the bytes written.
bool WriteSeenList(StoreRecords& store, const std::string& listKey, const SeenKeys& keys, std::string* error,
                   SeenListStamp* stamp = nullptr);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_SEEN_LIST_H_
