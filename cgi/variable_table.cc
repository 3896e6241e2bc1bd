/*
 * Keeps names and values in one ordered map; of the lookups, only Get can insert.
 */
#include "cgi/variable_table.h"

namespace heraldix {

void VariableTable::Set(const std::string& name, const std::string& value) {
  entries_.insert_or_assign(name, value);
}

bool VariableTable::Contains(const std::string& name) const {
  return entries_.find(name) != entries_.end();
}

std::string VariableTable::Get(const std::string& name) { return entries_[name]; }

const std::string* VariableTable::Find(std::string_view name) const {
  // The transparent std::less<> compares the string_view directly, without building a std::string.
  auto entry = entries_.find(name);
  return entry == entries_.end() ? nullptr : &entry->second;
}

}  // namespace heraldix
