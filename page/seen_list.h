#ifndef HERALDIX_PAGE_SEEN_LIST_H_
#define HERALDIX_PAGE_SEEN_LIST_H_

// A user's seen list: the keys of the messages already announced to them,
// stored as one record of blank-separated keys without a NUL.

#include <db_cxx.h>

#include <set>
#include <string>

/// Keys in ascending byte order, each once.
using SeenKeys = std::set<std::string>;

/// Splits a stored value at every blank; empty pieces are kept (as one "").
SeenKeys ParseSeenList(const std::string& value);

/// Joins the keys in ascending order with single blanks; an empty key adds
/// nothing, not even a blank.
std::string JoinSeenList(const SeenKeys& keys);

/// Reads the seen list stored under `listKey` into `*keys` (left empty when
/// there is none). Returns false, with the library's text in `*error`, when
/// the store fails.
bool ReadSeenList(Db& store, const std::string& listKey, SeenKeys* keys, std::string* error);

/// Stores `keys` under `listKey`, replacing the earlier list. Returns false,
/// with the library's text in `*error`, when the store fails.
bool WriteSeenList(Db& store, const std::string& listKey, const SeenKeys& keys,
                   std::string* error);

#endif  // HERALDIX_PAGE_SEEN_LIST_H_
