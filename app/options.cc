// The command line: option parsing and the usage text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/application.h"
#include "app/run_end.h"
#include "compress/zlib_text.h"

namespace heraldix {

extern const unsigned char UsageText[];
extern const std::size_t UsageTextLength;

namespace {

struct OptionEntry {
  const char* name;
  int32_t Application::*flag;
  std::string Application::*value;  // the option takes the next argument
};

const OptionEntry kOptions[] = {
    {"-add", &Application::addFlag, nullptr},
    {"-addtext", &Application::addFlag, &Application::addText},
    {"-help", &Application::helpFlag, nullptr},
    {"-deflate", &Application::deflateFlag, nullptr},
    {"-list", &Application::listFlag, nullptr},
    {"-delall", &Application::delAllFlag, nullptr},
    {"-delbefore", &Application::delBeforeFlag, &Application::deleteBeforeArg},
};

const OptionEntry* FindOption(const char* argument) {
  for (const OptionEntry& option : kOptions) {
    if (std::strcmp(option.name, argument) == 0) return &option;
  }
  return nullptr;
}

}  // namespace

void Application::ParseOptions(int /*argc*/, char** argv) {
  // Only one action runs: a second one, a typo or not, must not be dropped
  // silently nor run instead of the one meant. Repeating an action is allowed.
  const OptionEntry* firstAction = nullptr;
  for (char** argument = argv + 1; *argument != nullptr; ++argument) {
    const OptionEntry* option = FindOption(*argument);
    if (option == nullptr) {
      ShowUsage(std::string("Parse-Error: Invalid argument \"") + *argument + "\"");
    }
    if (firstAction == nullptr) {
      firstAction = option;
    } else if (option->flag != firstAction->flag) {
      ShowUsage(std::string("Parse-Error: \"") + firstAction->name + "\" and \"" + option->name +
                "\" are two actions: give one");
    }
    this->*option->flag = 1;
    if (option->value != nullptr) {
      if (argument[1] == nullptr) break;
      this->*option->value = *++argument;
    }
  }
  if (!addFlag && !helpFlag && !listFlag && !delAllFlag && !deflateFlag && !delBeforeFlag) {
    ShowUsage("Missing Argument");
  }
}

void Application::ShowUsage(const std::string& message) {
  std::fprintf(stdout, "%s\n", message.c_str());
  std::fflush(stdout);
  std::fprintf(stdout, "Usage: %s", modulePath.c_str());
  std::string usage;
  ZlibFailure failure;
  if (!InflateText(UsageText, UsageTextLength, &usage, &failure)) {
    EndRun(1, failure.message, failure.toStandardOutput ? stdout : stderr);
  }
  EndRun(2, usage, stdout);
}

}  // namespace heraldix
