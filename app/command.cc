#include "app/command.h"

#include <cstring>

namespace heraldix {

namespace {

struct OptionEntry {
  const char* name;
  Action action;
  bool takesArgument;  // the next argument, whatever it looks like
};

const OptionEntry kOptions[] = {
    {"-add", Action::kAdd, false},
    {"-addtext", Action::kAdd, true},
    {"-help", Action::kHelp, false},
    {"-deflate", Action::kDeflate, false},
    {"-list", Action::kList, false},
    {"-delall", Action::kDeleteAll, false},
    {"-delbefore", Action::kDeleteBefore, true},
};

const OptionEntry* FindOption(const char* argument) {
  for (const OptionEntry& option : kOptions) {
    if (std::strcmp(option.name, argument) == 0) return &option;
  }
  return nullptr;
}

// The options a line named, in the order met, each action's first option
// kept; the last argument of each option that takes one.
struct NamedOptions {
  const OptionEntry* add = nullptr;
  const OptionEntry* first = nullptr;   // the first action other than an add
  const OptionEntry* second = nullptr;  // the first action different from `first`
  std::string addText;
  std::string dateText;
};

void Note(const OptionEntry* option, NamedOptions* named) {
  if (option->action == Action::kAdd) {
    if (named->add == nullptr) named->add = option;
  } else if (named->first == nullptr) {
    named->first = option;
  } else if (named->second == nullptr && option->action != named->first->action) {
    named->second = option;
  }
}

}  // namespace

bool DecideCommand(char** argv, Command* command, std::string* refusal) {
  NamedOptions named;
  for (char** argument = argv + 1; *argument != nullptr; ++argument) {
    const OptionEntry* option = FindOption(*argument);
    if (option == nullptr) {
      *refusal = std::string("Parse-Error: Invalid argument \"") + *argument + "\"";
      return false;
    }
    Note(option, &named);
    if (!option->takesArgument) continue;
    if (argument[1] == nullptr) break;
    (option->action == Action::kAdd ? named.addText : named.dateText) = *++argument;
  }
  // A line that holds an add stores its event: whatever else it says must
  // not lose it.
  if (named.add != nullptr) {
    *command = Command{Action::kAdd, named.addText, {}};
    return true;
  }
  if (named.first == nullptr) {
    *refusal = "Missing Argument";
    return false;
  }
  // Without an add, only one action runs: a second one, a typo or not, must
  // neither be dropped silently nor run instead of the one meant.
  if (named.second != nullptr) {
    *refusal = std::string("Parse-Error: \"") + named.first->name + "\" and \"" +
               named.second->name + "\" are two actions: give one";
    return false;
  }
  Command decided{named.first->action, std::string(), {}};
  if (decided.action == Action::kHelp) {
    *refusal = "-help entered:";
    return false;
  }
  if (decided.action == Action::kDeleteBefore) {
    decided.argument = named.dateText;
    // A typo must never widen what is deleted: refuse, delete nothing.
    if (!ParseDateLimit(decided.argument, &decided.dateLimit)) {
      *refusal = "Invalid date \"" + decided.argument +
                 "\": -delbefore takes MM/DD/YYYY, a real calendar date";
      return false;
    }
  }
  *command = decided;
  return true;
}

bool UsesStore(Action action) { return action != Action::kHelp && action != Action::kDeflate; }

}  // namespace heraldix
