#ifndef HERALDIX_PLATFORM_ENVIRONMENT_H_
#define HERALDIX_PLATFORM_ENVIRONMENT_H_

#include <functional>
#include <optional>
#include <string>

namespace heraldix {

/// Returns the value of environment variable `name`; an unset variable and an
/// empty one both give the empty text.
std::string GetEnvironmentText(const char* name);

/// Returns the value of environment variable `name`, or nullopt when it is
/// not set (an empty value is returned as the empty text).
std::optional<std::string> FindEnvironmentValue(const char* name);

/// Calls `visit` with every entry of the process environment ("NAME=value"),
/// in the environment's own order.
void ForEachEnvironmentEntry(const std::function<void(const char* entry)>& visit);

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_ENVIRONMENT_H_
