// Expands arbitrary template texts against a small table that has chains, a loop,
// an empty value and values holding "$" and delimiters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cgi/template_expansion.h"
#include "cgi/variable_table.h"

namespace heraldix {

namespace {

VariableTable MakeTable() {
  VariableTable table;
  table.Set("colour", "red");
  table.Set("pick", "colour");
  table.Set("none", "");
  table.Set("a", "a");
  table.Set("b", "c");
  table.Set("c", "missing");
  table.Set("price", "$a costs\n$$pick");
  table.Set("", "empty name");
  return table;
}

}  // namespace

}  // namespace heraldix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace heraldix;
  static const VariableTable table = MakeTable();
  static const VariableTable::Entries original = table.entries();
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string output = ExpandReferences(text, table);
  if (text.find('$') == std::string_view::npos && output != text) std::abort();
  if (table.entries() != original) std::abort();
  LineNumberOf(text, size / 2);
  return 0;
}
