#include "cgi/cgi_form.h"

#include <cstdio>
#include <new>
#include <utility>

#include "cgi/form_input.h"
#include "cgi/form_request.h"
#include "cgi/out_of_memory_handler.h"
#include "cgi/template_expansion.h"
#include "cgi/template_loader.h"
#include "platform/environment.h"

namespace heraldix {

CgiForm::CgiForm() { ReadParse(); }

CgiForm::CgiForm(std::string formInput) : inputText(std::move(formInput)), parsed(true) {
  std::set_new_handler(OutOfMemoryHandler);
  ParseFormInput(inputText, &variables);
}

void CgiForm::ReadParse() {
  std::set_new_handler(OutOfMemoryHandler);
  if (parsed) {
    std::fputs("Don't Call ReadParse twice !!!!\n", stderr);
    std::fflush(stderr);
    return;
  }
  parsed = true;
  FetchEnvironment("QUERY_STRING");
  std::optional<std::string> query = envValue;
  FetchEnvironment("CONTENT_LENGTH");
  inputText = ReadFormInput(query, envValue, stdin);
  ParseFormInput(inputText, &variables);
}

std::string CgiForm::ExpandTemplate(std::string text) const {
  return ExpandReferences(text, variables);
}

std::string CgiForm::LineNumberAt(const std::string& text, std::size_t position) const {
  return LineNumberOf(text, position);
}

std::string CgiForm::LoadTemplate(const std::string& path) const {
  std::string text;
  std::string error;
  if (!LoadTemplateText(path, &text, &error)) {
    std::string message = error + "\n";
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
    return ExpandTemplate(std::string());
  }
  return text;
}

bool CgiForm::LoadTemplateText(const std::string& path, std::string* text,
                               std::string* error) const {
  std::string read;
  if (!ReadTemplateFile(path, &read)) {
    *error = "Fehler beim Lesen der Datei \"" + path + "\"";
    return false;
  }
  *text = ExpandTemplate(std::move(read));
  return true;
}

void CgiForm::FetchEnvironment(const char* name) { envValue = FindEnvironmentValue(name); }

}  // namespace heraldix
