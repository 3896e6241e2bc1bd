/*
 * Turns a stored text of blank-separated keys into a sorted index over that same text, answers
 * lookups and joins the keys back into text. Parsing fills the index once; keys inserted later go
 * into a separate set, so lookups and walks consult both. Reading and writing wrap these steps in
 * store calls and turn a StoreFailure into false and an error text.
 */
#include "page/seen_list.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace heraldix {

SeenKeys::SeenKeys(std::initializer_list<std::string> keys) {
  for (const std::string& key : keys) Insert(key);
}

bool SeenKeys::Contains(std::string_view key) const {
  auto before = [this](Piece piece, std::string_view text) { return PieceText(piece) < text; };
  auto found = std::lower_bound(pieces_.begin(), pieces_.end(), key, before);
  if (found != pieces_.end() && PieceText(*found) == key) return true;
  return added_.find(key) != added_.end();
}

// The hint only moves forward, past pieces smaller than `key`, so a smaller key asked later with
// the same hint can be missed. It stops on an equal piece, so the same key may be asked twice.
bool SeenKeys::ContainsAscending(std::string_view key, std::size_t* hint) const {
  while (*hint < pieces_.size() && PieceText(pieces_[*hint]) < key) ++*hint;
  if (*hint < pieces_.size() && PieceText(pieces_[*hint]) == key) return true;
  return !added_.empty() && added_.find(key) != added_.end();
}

void SeenKeys::Insert(const std::string& key) {
  // The check keeps added_ and pieces_ disjoint; without it the merge in ForEachSorted would visit
  // a key twice.
  if (!Contains(key)) added_.insert(key);
}

void SeenKeys::ForEachSorted(const std::function<void(std::string_view)>& visit) const {
  // Both sources are sorted and share no key: merge them.
  auto added = added_.begin();
  for (Piece piece : pieces_) {
    const std::string_view stored = PieceText(piece);
    // With 1 and 3 stored and 2 added, 1 is visited first, then 2 ahead of 3. Added keys above the
    // last stored one are left to the loop below.
    for (; added != added_.end() && std::string_view(*added) < stored; ++added) visit(*added);
    visit(stored);
  }
  for (; added != added_.end(); ++added) visit(*added);
}

std::vector<std::string> SeenKeys::Sorted() const {
  std::vector<std::string> all;
  ForEachSorted([&all](std::string_view key) { all.emplace_back(key); });
  return all;
}

SeenKeys ParseSeenList(std::string value) {
  SeenKeys keys;
  // The text moves in before it is split, since pieces are offsets into stored_. Being offsets and
  // not pointers, they stay right when the object is copied or moved.
  keys.stored_ = std::move(value);
  const std::string& text = keys.stored_;
  std::vector<SeenKeys::Piece>& pieces = keys.pieces_;
  pieces.reserve(text.size() / 11 + 1);  // message keys have 11 to 13 digits
  // Lists this program wrote are strictly ascending: checked in the same pass,
  // so only an untidy list is sorted here.
  bool ascending = true;
  std::string::size_type start = 0;
  // Runs at least once, so an empty value yields one empty piece; "1  2" yields "1", "" and "2".
  for (;;) {
    std::string::size_type blank = text.find(' ', start);
    std::string::size_type end = blank == std::string::npos ? text.size() : blank;
    SeenKeys::Piece piece{static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)};
    // Equal neighbours also count as untidy, so "5 5 5" reaches the step that removes duplicates.
    if (!pieces.empty() && !(keys.PieceText(pieces.back()) < keys.PieceText(piece))) {
      ascending = false;
    }
    pieces.push_back(piece);
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  if (!ascending) {
    auto less = [&keys](SeenKeys::Piece a, SeenKeys::Piece b) {
      return keys.PieceText(a) < keys.PieceText(b);
    };
    auto same = [&keys](SeenKeys::Piece a, SeenKeys::Piece b) {
      return keys.PieceText(a) == keys.PieceText(b);
    };
    std::sort(pieces.begin(), pieces.end(), less);
    // unique drops only adjacent equals, so it depends on the sort before it.
    pieces.erase(std::unique(pieces.begin(), pieces.end(), same), pieces.end());
  }
  return keys;
}

namespace {

constexpr std::size_t kSecondsDigits = 10;

bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A message key (ten digits of seconds or more) of a second before
// `oldestSeconds`. Shorter digit keys, which the add never writes, stay.
bool IsOlderMessageKey(std::string_view key, std::string_view oldestSeconds) {
  // Comparing as text equals comparing as numbers because both sides have ten digits:
  // 1048161599999 is cut to 1048161599, which is below 1048161600. The digit scan comes last, so
  // it runs only for keys that would otherwise be dropped.
  return !oldestSeconds.empty() && key.size() >= kSecondsDigits &&
         key.substr(0, kSecondsDigits) < oldestSeconds && IsDigits(key);
}

}  // namespace

std::string JoinSeenList(const SeenKeys& keys, std::string_view oldestSeconds) {
  std::string joined;
  joined.reserve(keys.stored_.size() + 16 * keys.added_.size());
  keys.ForEachSorted([&joined, oldestSeconds](std::string_view key) {
    if (key.empty() || IsOlderMessageKey(key, oldestSeconds)) return;
    // The blank goes before a key, and only once something is joined, so skipped keys leave no
    // stray blanks.
    if (!joined.empty()) joined += ' ';
    joined.append(key.data(), key.size());
  });
  return joined;
}

bool ReadSeenList(StoreRecords& store, const std::string& listKey, SeenKeys* keys,
                  std::string* error, SeenListStamp* stamp) {
  try {
    std::optional<std::string> text = store.SeenListText(listKey);
    // The stamp is taken before the next line moves the text away. A missing list gets the stamp
    // of an empty text.
    if (stamp != nullptr) *stamp = StampOfSeenList(text ? *text : std::string());
    if (text) *keys = ParseSeenList(std::move(*text));
    return true;
  } catch (const StoreFailure& failure) {
    *error = failure.what();
    return false;
  }
}

bool WriteSeenList(StoreRecords& store, const std::string& listKey, const SeenKeys& keys,
                   std::string* error, SeenListStamp* stamp) {
  try {
    const std::string text = JoinSeenList(keys, store.OldestMessageSeconds());
    store.WriteSeenListText(listKey, text);
    // Set only after the write has returned, so a failed write leaves `*stamp` unchanged.
    if (stamp != nullptr) *stamp = StampOfSeenList(text);
    return true;
  } catch (const StoreFailure& failure) {
    *error = failure.what();
    return false;
  }
}

}  // namespace heraldix
