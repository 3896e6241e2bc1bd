#include "platform/environment.h"

#include <cstdlib>

std::string GetEnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}
