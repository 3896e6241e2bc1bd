#ifndef HERALDIX_APP_COMMAND_H_
#define HERALDIX_APP_COMMAND_H_

// The command line, decided before anything touches the store: the one action
// a line asks for, with its argument checked.

#include <string>

#include "store/message_deleter.h"

namespace heraldix {

enum class Action { kAdd, kList, kDeleteAll, kDeleteBefore, kHelp, kDeflate };

struct Command {
  Action action = Action::kHelp;
  /// -addtext's text (empty: the text of EVENT_TEXT); -delbefore's date as typed.
  std::string argument;
  /// -delbefore's date, read from `argument`.
  DateLimit dateLimit{};
};

/// Decides the command of the argument vector `argv` (argument 0 is the
/// program, a null entry ends it). An add anywhere on the line wins: the
/// event is stored and the other actions are left alone. Otherwise one action
/// may be named, as often as wished. Returns true with `*command`, or false
/// with the message line of the refusal in `*refusal` ("Missing Argument",
/// an invalid argument, two actions, a malformed date, "-help entered:").
bool DecideCommand(char** argv, Command* command, std::string* refusal);

/// Whether the action uses the store (and so takes its lock).
bool UsesStore(Action action);

}  // namespace heraldix

#endif  // HERALDIX_APP_COMMAND_H_
