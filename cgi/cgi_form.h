#ifndef HERALDIX_CGI_CGI_FORM_H_
#define HERALDIX_CGI_CGI_FORM_H_

#include <cstddef>
#include <string>

#include "cgi/variable_table.h"

namespace heraldix {

/// A request's form input and the variables of its page.
class CgiForm {
 public:
  /// Parses `formInput`, the request's form input already read (see
  /// ReadLimitedFormInput), into `variables`: decoded and cleaned fields.
  explicit CgiForm(const std::string& formInput);

  /// Returns `text` with its "$" references replaced from `variables`; unresolvable
  /// ones become inline German error texts. Changes nothing.
  std::string ExpandTemplate(std::string text) const;

  /// Returns, in decimal, the 1-based line of `text` holding the byte at `position`.
  std::string LineNumberAt(const std::string& text, std::size_t position) const;

  /// Reads the template file `path` and stores it, after ExpandTemplate, in `*text`.
  /// When it cannot be read, returns false with the loader's error text
  /// "Fehler beim Lesen der Datei \"path\"" in `*error` and writes nothing.
  bool LoadTemplateText(const std::string& path, std::string* text, std::string* error) const;

  /// The form fields, then also the page variables the page stores.
  VariableTable variables;
};

}  // namespace heraldix

#endif  // HERALDIX_CGI_CGI_FORM_H_
