/*
 * Keeps the parsed form fields in the same table that a page later adds its own variables to, so
 * templates can refer to both.
 */
#include "cgi/cgi_form.h"

#include <utility>

#include "cgi/form_input.h"
#include "cgi/template_expansion.h"
#include "cgi/template_loader.h"

namespace heraldix {

CgiForm::CgiForm(const std::string& formInput) { ParseFormInput(formInput, &variables); }

std::string CgiForm::ExpandTemplate(std::string text) const {
  return ExpandReferences(text, variables);
}

std::string CgiForm::LineNumberAt(const std::string& text, std::size_t position) const {
  return LineNumberOf(text, position);
}

bool CgiForm::LoadTemplateText(const std::string& path, std::string* text,
                               std::string* error) const {
  // Reading into a local string leaves the caller's text untouched when the file cannot be read.
  std::string read;
  if (!ReadTemplateFile(path, &read)) {
    *error = "Fehler beim Lesen der Datei \"" + path + "\"";
    return false;
  }
  *text = ExpandTemplate(std::move(read));
  return true;
}

}  // namespace heraldix
