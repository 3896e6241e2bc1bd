/*
 * Reads the process environment, handing out values as copies but entries as the environment's own
 * pointers.
 */
#include "platform/environment.h"

#include <cstdlib>

extern char** environ;

namespace heraldix {

std::string GetEnvironmentText(const char* name) {
  return FindEnvironmentValue(name).value_or(std::string());
}

std::optional<std::string> FindEnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void ForEachEnvironmentEntry(const std::function<void(const char* entry)>& visit) {
  // environ itself can be null, for instance after clearenv, so it is tested before its entries.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) visit(*entry);
}

}  // namespace heraldix
