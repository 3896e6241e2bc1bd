/*
 * Turns an exported registry file into two maps for one key, value data and value types. The raw
 * bytes are first decoded to UTF-8, split into lines and joined where a hex list continues; then
 * the sections are walked and the value lines of the wanted one parsed. A malformed value line is
 * dropped without stopping the parse, while a wrong header fails the whole text. RegistryKey keeps
 * both maps, so Open has to succeed before QueryValue can find anything of that key.
 */
#include "platform/registry.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/environment.h"

namespace heraldix {

namespace {

// Bytes outside A-Z, including those of multi-byte UTF-8 characters, stay as they are, and so does
// the length; ParseValueData relies on that to use one offset in both spellings.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The lead byte carries the top bits and each further byte six more: U+00E4 becomes 0xC0 | 3 and
// 0x80 | 0x24, that is C3 A4.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Converts UTF-16LE (after its byte-order mark) to UTF-8; a lone surrogate
// becomes U+FFFD.
std::string Utf16LeToUtf8(const std::string& bytes) {
  std::string out;
  std::size_t count = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
  };
  // Starts at 1 to skip the byte-order mark; an odd last byte was already dropped by the halving.
  for (std::size_t i = 1; i < count; ++i) {
    uint32_t code = unit(i);
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) < 0xE000) {
      // Each half of the pair gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The extra step after it keeps the low half from being read again as a lone
      // surrogate.
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    AppendUtf8(code, &out);
  }
  return out;
}

// Text without a byte-order mark is passed on unchanged, so its bytes are not checked to be UTF-8.
// The UTF-8 mark has to go, or the first line would not equal a header.
std::string DecodeFileText(const std::string& raw) {
  if (raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE') return Utf16LeToUtf8(raw);
  if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
  return raw;
}

// Splits into lines at LF, dropping a CR before it.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string TrimLeft(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : text.substr(start);
}

// Reads a quoted text that starts at `text[*pos]` (a double quote); a
// backslash escapes the next character. Advances `*pos` past the closing quote. False when
// unterminated.
bool ReadQuoted(const std::string& text, std::size_t* pos, std::string* out) {
  // On failure *pos keeps its value, but *out may hold part of the text.
  if (*pos >= text.size() || text[*pos] != '"') return false;
  out->clear();
  for (std::size_t i = *pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out->push_back(text[++i]);
    } else if (text[i] == '"') {
      *pos = i + 1;
      return true;
    } else {
      out->push_back(text[i]);
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The type number of hex(N); a number that is not hex reads as REG_NONE (0).
uint32_t HexType(const std::string& digits) {
  uint32_t type = 0;
  // Eight hex digits fill 32 bits; a longer number would overflow, so it reads as 0 too.
  if (digits.size() > 8) return 0;
  for (char c : digits) {
    if (HexDigit(c) < 0) return 0;
    type = type * 16 + static_cast<uint32_t>(HexDigit(c));
  }
  return type;
}

// Parses a comma-separated list of two-digit hex bytes ("01,ff,2a").
bool ParseHexList(const std::string& list, std::string* out) {
  out->clear();
  std::string item;
  std::istringstream in(list);
  while (std::getline(in, item, ',')) {
    std::string byte;
    for (char c : item) {
      if (c != ' ' && c != '\t') byte.push_back(c);
    }
    // An empty item, as between two commas, is skipped rather than refused. A single digit counts
    // as a whole byte: "a" gives 0x0a.
    if (byte.empty()) continue;
    if (byte.size() > 2 || HexDigit(byte[0]) < 0 || (byte.size() == 2 && HexDigit(byte[1]) < 0)) {
      return false;
    }
    int value = HexDigit(byte[0]);
    if (byte.size() == 2) value = value * 16 + HexDigit(byte[1]);
    out->push_back(static_cast<char>(value));
  }
  return true;
}

// Parses the data part of a value line (after "=") and its type. False when
// malformed or a deletion ("-").
bool ParseValueData(const std::string& data, std::string* out, uint32_t* type) {
  if (!data.empty() && data[0] == '"') {
    std::size_t pos = 0;
    if (!ReadQuoted(data, &pos, out)) return false;
    // The closing NUL is part of the data, so "30" is stored as three bytes. Anything after the
    // closing quote is ignored.
    out->push_back('\0');
    *type = kRegistryText;
    return true;
  }
  std::string lower = LowerAscii(data);
  if (lower.compare(0, 6, "dword:") == 0) {
    std::string digits = data.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t value = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return false;
      value = value * 16 + static_cast<uint32_t>(HexDigit(c));
    }
    out->clear();
    // Stored lowest byte first, whatever the host's byte order: dword:0000001e becomes 1e 00 00
    // 00.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    *type = kRegistryDword;
    return true;
  }
  if (lower.compare(0, 3, "hex") == 0) {
    std::size_t colon = data.find(':');
    if (colon == std::string::npos) return false;
    // What stands between "hex" and the colon is the type: nothing for plain binary, or a number
    // in brackets, so "hex(b):" gives 11. A missing bracket makes the line malformed.
    std::string typeText = lower.substr(3, colon - 3);
    if (!typeText.empty() && (typeText.front() != '(' || typeText.back() != ')')) return false;
    *type = typeText.empty() ? kRegistryBinary : HexType(typeText.substr(1, typeText.size() - 2));
    return ParseHexList(data.substr(colon + 1), out);
  }
  return false;
}

// Parses `"name"=data` or `@=data` into the value map; other lines are skipped.
void ParseValueLine(const std::string& line, RegistryValues* values, RegistryTypes* types) {
  std::string name;
  std::size_t pos = 0;
  // Reading line[0] needs a line that is not empty, which ParseRegistryKey ensures. The default
  // value has no name of its own and is stored under the empty one.
  if (line[0] == '@') {
    pos = 1;
  } else if (!ReadQuoted(line, &pos, &name)) {
    return;
  }
  if (pos >= line.size() || line[pos] != '=') return;
  std::string data;
  uint32_t type = 0;
  // Data and type are parsed into locals first, so a malformed line leaves both maps untouched.
  // When a name occurs twice, the later well-formed line wins.
  if (!ParseValueData(line.substr(pos + 1), &data, &type)) return;
  (*values)[LowerAscii(name)] = data;
  if (types != nullptr) (*types)[LowerAscii(name)] = type;
}

// Joins hex lists continued over lines that end in a backslash.
std::vector<std::string> JoinContinuations(const std::vector<std::string>& lines) {
  std::vector<std::string> joined;
  bool continuing = false;
  for (const std::string& raw : lines) {
    std::string line = continuing ? TrimLeft(raw) : raw;
    if (continuing) {
      joined.back() += line;
    } else {
      joined.push_back(line);
    }
    // The test looks at the whole joined line, so a third line still joins although "=hex" stands
    // in the first. A backslash that ends any other line is kept as text.
    continuing = !joined.back().empty() && joined.back().back() == '\\' &&
                 joined.back().find("=hex") != std::string::npos;
    if (continuing) joined.back().pop_back();
  }
  return joined;
}

bool IsRegistryHeader(const std::string& line) {
  return line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00";
}

}  // namespace

std::string RegistryFilePath() {
  std::string path = GetEnvironmentText("HERALDIX_REGISTRY");
  return path.empty() ? "/etc/heraldix/heraldix.reg" : path;
}

bool ParseRegistryKey(const std::string& text, const std::string& keyPath, RegistryValues* values,
                      RegistryTypes* types) {
  std::vector<std::string> lines = JoinContinuations(SplitLines(DecodeFileText(text)));
  // The header must be the very first line and match exactly; blank lines or comments before it
  // make the text no export.
  if (lines.empty() || !IsRegistryHeader(lines[0])) return false;
  // With both brackets in the comparison, neither a parent key nor a subkey of the wanted one can
  // match.
  const std::string wanted = "[" + LowerAscii(keyPath) + "]";
  bool found = false;
  bool inKey = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string line = TrimLeft(lines[i]);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      inKey = LowerAscii(line) == wanted;
      // Stays true once the section was seen, so a key without values still counts as found. If
      // the section appears again, its values are added to the same maps.
      found = found || inKey;
    } else if (inKey) {
      ParseValueLine(line, values, types);
    }
  }
  return found;
}

bool RegistryKey::Open(const std::string& file, const std::string& keyPath) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return false;
  // Cleared only after the file was read: an unreadable file leaves the values of the previous
  // Open in place, while a readable one without the key leaves none.
  values_.clear();
  types_.clear();
  return ParseRegistryKey(content.str(), keyPath, &values_, &types_);
}

bool RegistryKey::QueryValue(const std::string& name, void* buffer, std::size_t room,
                             std::size_t* size, uint32_t* type) const {
  auto found = values_.find(LowerAscii(name));
  if (found == values_.end()) return false;
  // at() cannot throw here: Open passes both maps, and ParseValueLine writes them under the same
  // name.
  if (type != nullptr) *type = types_.at(found->first);
  *size = found->second.size();
  // The size and type are set before this check, so a caller refused for lack of room learns how
  // much is needed. Nothing is copied in part.
  if (found->second.size() > room) return false;
  std::memcpy(buffer, found->second.data(), found->second.size());
  return true;
}

}  // namespace heraldix
