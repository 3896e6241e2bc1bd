/*
 * Parses the setting into an ordered list of leads and names, then builds an alert's text by
 * looking up each name in that order. The parser falls back to the default, so its list is not
 * empty, but the text can be when the alert has none of the named values. Empty values count as
 * absent throughout.
 */
#include "events/alert_text.h"

#include <cctype>
#include <optional>

namespace heraldix {

namespace {

std::string Trimmed(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Capitals(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::optional<AlertTextPart> ParsePart(const std::string& item) {
  const std::string part = Trimmed(item);
  if (part.empty()) return std::nullopt;
  // The name is the last word and the rest is its lead: "seen on   instance" gives "seen on" and
  // "instance". A name therefore cannot contain blanks.
  const std::string::size_type lastBlank = part.find_last_of(" \t");
  if (lastBlank == std::string::npos) return AlertTextPart{std::string(), part};
  return AlertTextPart{Trimmed(part.substr(0, lastBlank)), part.substr(lastBlank + 1)};
}

std::optional<std::string> Find(const std::map<std::string, std::string>& values,
                                const std::string& name) {
  const auto found = values.find(name);
  if (found == values.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

std::optional<std::string> PartValue(const Alert& alert, const std::string& name) {
  static const std::string kLabels = "labels.";
  static const std::string kAnnotations = "annotations.";
  if (name == "status") {
    if (alert.status.empty()) return std::nullopt;
    return Capitals(alert.status);
  }
  // A prefix commits the lookup to one map: "labels.summary" stays unfound even when there is an
  // annotation "summary".
  if (name.compare(0, kLabels.size(), kLabels) == 0) {
    return Find(alert.labels, name.substr(kLabels.size()));
  }
  if (name.compare(0, kAnnotations.size(), kAnnotations) == 0) {
    return Find(alert.annotations, name.substr(kAnnotations.size()));
  }
  if (std::optional<std::string> label = Find(alert.labels, name)) return label;
  return Find(alert.annotations, name);
}

}  // namespace

std::vector<AlertTextPart> ParseAlertTextParts(const std::string& text) {
  std::vector<AlertTextPart> parts;
  std::string::size_type start = 0;
  // With <=, the empty item after a final comma is still visited; ParsePart drops it.
  while (start <= text.size()) {
    std::string::size_type comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (std::optional<AlertTextPart> part = ParsePart(text.substr(start, comma - start))) {
      parts.push_back(*part);
    }
    start = comma + 1;
  }
  // Comparing with the default keeps this from recursing forever should the default itself give no
  // parts.
  if (parts.empty() && text != kDefaultAlertText) return ParseAlertTextParts(kDefaultAlertText);
  return parts;
}

std::string AlertText(const Alert& alert, const std::vector<AlertTextPart>& parts) {
  std::string text;
  for (const AlertTextPart& part : parts) {
    const std::optional<std::string> value = PartValue(alert, part.name);
    if (!value) continue;
    // The first value found loses its lead: "on instance, summary" starts with "api-01", not "on
    // api-01".
    if (!text.empty()) text += part.lead.empty() ? ": " : " " + part.lead + " ";
    text += *value;
  }
  return text;
}

}  // namespace heraldix
