#include "cgi/cgi_form.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "cgi/form_input.h"
#include "cgi/form_request.h"
#include "cgi/out_of_memory_handler.h"
#include "cgi/template_expansion.h"
#include "cgi/template_loader.h"

CgiForm::CgiForm() { ReadParse(); }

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
  if (!ReadTemplateFile(path, &text)) {
    std::string message = "Fehler beim Lesen der Datei \"" + path + "\"\n";
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
  }
  return ExpandTemplate(std::move(text));
}

void CgiForm::FetchEnvironment(const char* name) {
  const char* value = std::getenv(name);
  envValue = value ? std::optional<std::string>(value) : std::nullopt;
}
