#ifndef HERALDIX_CGI_VARIABLE_TABLE_H_
#define HERALDIX_CGI_VARIABLE_TABLE_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace heraldix {

/// The variables of one request: the parsed form fields and the page variables,
/// names unique and kept in ascending order of their bytes taken as unsigned values
/// (a prefix before its extensions).
class VariableTable {
 public:
  using Entries = std::map<std::string, std::string, std::less<>>;

  /// Stores `value` under `name`, replacing the value of an existing entry.
  void Set(const std::string& name, const std::string& value);

  /// Returns whether an entry named exactly `name` is present.
  bool Contains(const std::string& name) const;

  /// Returns the value stored under `name`; an absent name is added with an empty
  /// value and the empty text is returned.
  std::string Get(const std::string& name);

  /// Returns the value stored under `name`, or nullptr when there is none. Never
  /// changes the table; the pointer stays valid until the entry is replaced.
  const std::string* Find(std::string_view name) const;

  /// Returns all entries in ascending name order.
  const Entries& entries() const { return entries_; }

 private:
  Entries entries_;
};

}  // namespace heraldix

#endif  // HERALDIX_CGI_VARIABLE_TABLE_H_
