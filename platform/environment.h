#ifndef HERALDIX_PLATFORM_ENVIRONMENT_H_
#define HERALDIX_PLATFORM_ENVIRONMENT_H_

#include <string>

/// Returns the value of environment variable `name`; an unset variable and an
/// empty one both give the empty text.
std::string GetEnvironmentText(const char* name);

#endif  // HERALDIX_PLATFORM_ENVIRONMENT_H_
