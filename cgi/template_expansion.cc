#include "cgi/template_expansion.h"

#include <algorithm>
#include <vector>

namespace heraldix {

namespace {

constexpr char kNameDelimiters[] = " \t\n";

// Appends the error text for `name`, the name that named nothing at the last step
// of `chain`, which holds every name looked up for the reference.
void AppendErrorText(std::string_view name, std::size_t lineNumber,
                     const std::vector<std::string_view>& chain, std::string* output) {
  output->append(" Fehler: Variable '");
  output->append(name);
  output->append("' wurde nicht in der Zeile ");
  output->append(std::to_string(lineNumber));
  output->append(" gefunden! Die Ableitung ist: ");
  for (std::string_view step : chain) {
    output->append(step);
    output->append(" -> ");
  }
  output->append(".");
}

// Appends what the reference `name` with `levels` look-ups on line `lineNumber`
// stands for: the value reached, or the error text of the first failing level.
void AppendReference(std::string_view name, std::size_t levels, std::size_t lineNumber,
                     const VariableTable& variables, std::string* output) {
  std::vector<std::string_view> chain;
  std::string_view current = name;
  for (std::size_t level = 0; level < levels; ++level) {
    chain.push_back(current);
    const std::string* value = current.empty() ? nullptr : variables.Find(current);
    if (value == nullptr) {
      AppendErrorText(current, lineNumber, chain, output);
      return;
    }
    current = *value;
  }
  output->append(current);
}

}  // namespace

std::string ExpandReferences(std::string_view text, const VariableTable& variables) {
  constexpr auto npos = std::string_view::npos;
  std::string output;
  std::size_t scan = 0;
  // Line feeds before `scan`, counted as the scan passes them so that the line
  // numbers of many references cost no more than one pass.
  std::size_t lineFeeds = 0;
  while (scan < text.size()) {
    std::size_t reference = text.find('$', scan);
    std::string_view plain = text.substr(scan, reference == npos ? npos : reference - scan);
    output.append(plain);
    if (reference == npos) break;
    lineFeeds += std::count(plain.begin(), plain.end(), '\n');

    std::size_t delimiter = std::min(text.find_first_of(kNameDelimiters, reference), text.size());
    std::size_t nameStart = std::min(text.find_first_not_of('$', reference), text.size());
    std::string_view name = text.substr(nameStart, delimiter - nameStart);
    AppendReference(name, nameStart - reference, lineFeeds + 1, variables, &output);

    if (delimiter == text.size()) break;
    if (text[delimiter] == '\n') ++lineFeeds;
    scan = delimiter + 1;
  }
  return output;
}

std::string LineNumberOf(std::string_view text, std::size_t position) {
  std::string_view before = text.substr(0, std::min(position, text.size()));
  return std::to_string(1 + std::count(before.begin(), before.end(), '\n'));
}

}  // namespace heraldix
