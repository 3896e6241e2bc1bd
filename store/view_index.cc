/*
 * Converts view index records to and from checksummed text and keeps such texts in a Berkeley DB
 * database beside the store. FormatViewIndexRecord builds the body and puts the magic line with
 * its CRC-32 in front; ParseViewIndexRecord checks that line before ParseBody takes the body apart
 * in the same fixed order. ViewIndexStore moves bytes only and does not check their form, so what
 * Read returns still has to be parsed. Its Read, Write, Erase and DropAll need isOpen().
 */
#include "store/view_index.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "platform/file_system.h"
#include "store/side_database.h"

namespace heraldix {

namespace {

// Holds the format's version: a changed layout needs another number here, so that records in the
// old layout are refused instead of misread.
constexpr char kMagic[] = "heraldix-view-index 1 ";

uint32_t Crc32(std::string_view bytes) {
  // With a null buffer crc32 returns its starting value. No bytes at all give 0, which matches a
  // default SeenListStamp.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB a call; a record or a seen list is far smaller.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  return static_cast<uint32_t>(crc);
}

// True for empty text as well; callers that need a digit test for emptiness themselves.
bool IsDigits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Reads "<prefix><rest>\n" from `*text`, leaving what follows; false when
// the next line does not begin with `prefix`.
bool TakeLine(std::string_view* text, std::string_view prefix, std::string_view* rest) {
  // An empty prefix matches any line, which is how ParseBody takes the key lines. `*text` moves on
  // only when the line was accepted.
  const std::size_t end = text->find('\n');
  if (end == std::string_view::npos || text->substr(0, prefix.size()) != prefix ||
      end < prefix.size())
    return false;
  *rest = text->substr(prefix.size(), end - prefix.size());
  text->remove_prefix(end + 1);
  return true;
}

bool ParseNumber(std::string_view text, std::size_t* number) {
  // Eighteen digits stay below 2^63, so strtoull cannot overflow. It reads a copy because a view
  // has no NUL at its end, and the digits of a following field must not be reached.
  if (text.empty() || text.size() > 18 || !IsDigits(text)) return false;
  *number = std::strtoull(std::string(text).c_str(), nullptr, 10);
  return true;
}

// Splits `line` at blanks into exactly `count` pieces (none for an empty line).
bool SplitKeys(std::string_view line, std::size_t count, std::vector<std::string_view>* pieces) {
  // The loop below would make one empty piece of an empty line, so a count of 0 needs its own
  // answer.
  if (line.empty()) return count == 0;
  for (;;) {
    const std::size_t blank = line.find(' ');
    // Two blanks in a row give an empty piece, which ParseUnheard and ParseHeard refuse as no key.
    pieces->push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return pieces->size() == count;
}

bool IsMessageKeyText(std::string_view key) { return !key.empty() && IsDigits(key); }

bool ParseUnheard(std::string_view line, std::size_t count, std::vector<IndexedKey>* unheard) {
  std::vector<std::string_view> pieces;
  if (!SplitKeys(line, count, &pieces)) return false;
  for (std::string_view piece : pieces) {
    // The shortest piece is "1:u": one digit, the colon and the flag.
    if (piece.size() < 3 || piece[piece.size() - 2] != ':') return false;
    const char flag = piece.back();
    // Checked before the cast below, so that a CriticalFlag read from a record is one of the named
    // values.
    if (flag != 'u' && flag != 'm' && flag != 'n') return false;
    const std::string_view key = piece.substr(0, piece.size() - 2);
    // Keys must rise strictly, so a repeated key is refused too. They are compared as text, not as
    // numbers: "10" comes before "9".
    if (!IsMessageKeyText(key) || (!unheard->empty() && !(unheard->back().key < key))) return false;
    unheard->push_back(IndexedKey{std::string(key), static_cast<CriticalFlag>(flag)});
  }
  return true;
}

bool ParseHeard(std::string_view line, std::size_t count, std::vector<std::string>* heard) {
  std::vector<std::string_view> pieces;
  if (count > kIndexedHeardKeys || !SplitKeys(line, count, &pieces)) return false;
  for (std::string_view key : pieces) {
    if (!IsMessageKeyText(key) || (!heard->empty() && !(heard->back() < key))) return false;
    heard->emplace_back(key);
  }
  return true;
}

bool ParseStamp(std::string_view line, SeenListStamp* stamp) {
  const std::size_t blank = line.find(' ');
  std::size_t crc = 0;
  // ParseNumber lets through up to 18 digits, so the range is checked before the cast could cut
  // the number: 4000000000 passes, 4294967296 does not.
  if (blank == std::string_view::npos || !ParseNumber(line.substr(0, blank), &stamp->length) ||
      !ParseNumber(line.substr(blank + 1), &crc) || crc > UINT32_MAX)
    return false;
  stamp->crc = static_cast<uint32_t>(crc);
  return true;
}

// "critical <length> <text>\n": the text may hold any byte, a line feed too.
bool ParseCritical(std::string_view* text, std::string* critical) {
  // The length, not a line feed, ends the text: in "critical 3 a\nb\n" the text is the three bytes
  // "a\nb", where TakeLine would stop after "a".
  if (text->substr(0, 9) != "critical ") return false;
  text->remove_prefix(9);
  const std::size_t blank = text->find(' ');
  std::size_t length = 0;
  if (blank == std::string_view::npos || !ParseNumber(text->substr(0, blank), &length)) return false;
  text->remove_prefix(blank + 1);
  // The size is tested first, so that the index is inside the view. The sum cannot wrap, since
  // ParseNumber keeps `length` to 18 digits.
  if (text->size() < length + 1 || (*text)[length] != '\n') return false;
  *critical = std::string(text->substr(0, length));
  text->remove_prefix(length + 1);
  return true;
}

// Fills `record` as it goes, so after false it may be half filled and must be thrown away, as
// ParseViewIndexRecord does.
bool ParseBody(std::string_view body, ViewIndexRecord* record) {
  std::string_view line;
  std::size_t count = 0;
  if (!TakeLine(&body, "first ", &line) || (!line.empty() && !IsMessageKeyText(line))) return false;
  record->firstKey = std::string(line);
  if (!TakeLine(&body, "seen ", &line) || !ParseStamp(line, &record->seen)) return false;
  if (!ParseCritical(&body, &record->critical)) return false;
  if (!TakeLine(&body, "high ", &line) || (!line.empty() && !IsMessageKeyText(line))) return false;
  record->highKey = std::string(line);
  if (!TakeLine(&body, "unheard ", &line) || !ParseNumber(line, &count)) return false;
  // The key line is there even for a count of 0, as an empty line; FormatViewIndexRecord writes it
  // so.
  if (!TakeLine(&body, "", &line) || !ParseUnheard(line, count, &record->unheard)) return false;
  if (!TakeLine(&body, "heard ", &line) || !ParseNumber(line, &count)) return false;
  if (!TakeLine(&body, "", &line) || !ParseHeard(line, count, &record->heard)) return false;
  // Bytes left after the last line also make the value no record.
  return body.empty();
}

}  // namespace

SeenListStamp StampOfSeenList(std::string_view stored) {
  return SeenListStamp{stored.size(), Crc32(stored)};
}

bool ViewIndexRecord::operator==(const ViewIndexRecord& other) const {
  return firstKey == other.firstKey && seen == other.seen && critical == other.critical &&
         highKey == other.highKey && unheard == other.unheard && heard == other.heard;
}

std::string FormatViewIndexRecord(const ViewIndexRecord& record) {
  std::string body = "first " + record.firstKey + "\nseen " + std::to_string(record.seen.length) +
                     " " + std::to_string(record.seen.crc) + "\ncritical " +
                     std::to_string(record.critical.size()) + " " + record.critical + "\nhigh " +
                     record.highKey + "\nunheard " + std::to_string(record.unheard.size()) + "\n";
  // Room for 13-digit keys: 16 bytes with colon, flag and blank, or 14 with a blank alone. Longer
  // keys cost at most another allocation.
  body.reserve(body.size() + record.unheard.size() * 16 + record.heard.size() * 14 + 32);
  for (std::size_t i = 0; i < record.unheard.size(); ++i) {
    if (i > 0) body += ' ';
    body += record.unheard[i].key;
    body += ':';
    body += static_cast<char>(record.unheard[i].flag);
  }
  body += "\nheard " + std::to_string(record.heard.size()) + "\n";
  for (std::size_t i = 0; i < record.heard.size(); ++i) {
    if (i > 0) body += ' ';
    body += record.heard[i];
  }
  body += '\n';
  // The sum covers the finished body and not the magic line, just as the reader computes it.
  return kMagic + std::to_string(Crc32(body)) + "\n" + body;
}

std::optional<ViewIndexRecord> ParseViewIndexRecord(std::string_view value) {
  std::string_view crcText;
  std::size_t crc = 0;
  // TakeLine leaves only the body in `value`, so the CRC has to be computed after it; the order of
  // the || operands ensures that.
  if (!TakeLine(&value, kMagic, &crcText) || !ParseNumber(crcText, &crc) || crc != Crc32(value))
    return std::nullopt;
  ViewIndexRecord record;
  if (!ParseBody(value, &record)) return std::nullopt;
  return record;
}

ViewIndexStore::ViewIndexStore(Db& store, const std::string& stateDir, bool create) {
  // Looked at first: opening a missing file would make the library complain.
  if (!create && !LookAtFile(stateDir + "/" + kViewIndexFileName).exists) return;
  db_ = OpenSideDatabase(store, kViewIndexFileName, 4096, create);
}

ViewIndexStore::~ViewIndexStore() {
  if (db_ == nullptr) return;
  try {
    db_->close(0);
  } catch (const DbException&) {
    // The environment's checkpoint reports a store that failed.
  }
}

std::optional<std::string> ViewIndexStore::Read(const std::string& listKey) {
  Dbt key = SideRecord(listKey);
  Dbt value;
  // Has the library allocate the returned bytes with malloc; they belong to this method, which
  // copies them and then frees them.
  value.set_flags(DB_DBT_MALLOC);
  if (db_->get(nullptr, &key, &value, 0) != 0) return std::nullopt;
  std::string bytes = SideRecordBytes(value);
  std::free(value.get_data());
  return bytes;
}

void ViewIndexStore::Write(const std::string& listKey, const std::string& value) {
  Dbt key = SideRecord(listKey);
  Dbt data = SideRecord(value);
  db_->put(nullptr, &key, &data, 0);
}

void ViewIndexStore::Erase(const std::string& listKey) {
  Dbt key = SideRecord(listKey);
  // A missing key comes back as DB_NOTFOUND, ignored here because the record is then already gone.
  db_->del(nullptr, &key, 0);
}

void ViewIndexStore::DropAll() {
  u_int32_t dropped = 0;
  // Empties the database but keeps its file, so a later open without `create` still succeeds. The
  // call demands the count, which is not used.
  db_->truncate(nullptr, &dropped, 0);
}

bool DropViewIndexes(Db& store, const std::string& stateDir) {
  try {
    ViewIndexStore indexes(store, stateDir, false);
    // Every user's record may name deleted messages, so all go and none is mended. A missing
    // database counts as success.
    if (indexes.isOpen()) indexes.DropAll();
    return true;
  } catch (const DbException& exception) {
    std::fprintf(stderr, "Heraldix view index: %s\n", exception.what());
    std::fflush(stderr);
    return false;
  }
}

}  // namespace heraldix
