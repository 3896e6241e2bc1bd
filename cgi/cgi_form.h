#ifndef HERALDIX_CGI_CGI_FORM_H_
#define HERALDIX_CGI_CGI_FORM_H_

#include <cstddef>
#include <optional>
#include <string>

#include "cgi/variable_table.h"

namespace heraldix {

/// A request's form input and the variables of its page. Constructing one parses
/// the form input: QUERY_STRING, then the body on standard input when
/// CONTENT_LENGTH announces one.
class CgiForm {
 public:
  /// Parses the request's form input into `variables` (ReadParse).
  CgiForm();

  /// Parses `formInput`, the request's form input already read (see
  /// ReadLimitedFormInput), into `variables`, as ReadParse does; reads neither
  /// the environment nor standard input.
  explicit CgiForm(std::string formInput);

  /// Installs OutOfMemoryHandler, then, on the first call only, reads QUERY_STRING
  /// and up to CONTENT_LENGTH body bytes from standard input (not past a line feed),
  /// and stores the decoded, cleaned fields in `variables`. A later call only writes
  /// "Don't Call ReadParse twice !!!!" to standard error.
  void ReadParse();

  /// Returns `text` with its "$" references replaced from `variables`; unresolvable
  /// ones become inline German error texts. Changes nothing.
  std::string ExpandTemplate(std::string text) const;

  /// Returns, in decimal, the 1-based line of `text` holding the byte at `position`.
  std::string LineNumberAt(const std::string& text, std::size_t position) const;

  /// Returns the template file `path`, read line by line, after ExpandTemplate. When
  /// it cannot be read, writes "Fehler beim Lesen der Datei \"path\"" and a line feed
  /// to standard output (flushed) and returns the empty text.
  std::string LoadTemplate(const std::string& path) const;

  /// Reads the template file `path` and stores it, after ExpandTemplate, in `*text`.
  /// When it cannot be read, returns false with the loader's error text
  /// "Fehler beim Lesen der Datei \"path\"" in `*error` and writes nothing.
  bool LoadTemplateText(const std::string& path, std::string* text, std::string* error) const;

  /// The form fields, then also the page variables the page stores.
  VariableTable variables;

 private:
  /// Sets `envValue` to a copy of environment variable `name`, nullopt when unset.
  void FetchEnvironment(const char* name);

  std::string inputText;
  bool parsed = false;
  std::optional<std::string> envValue;
};

}  // namespace heraldix

#endif  // HERALDIX_CGI_CGI_FORM_H_
