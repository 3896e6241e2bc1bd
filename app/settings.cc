// Installation settings: the program's own path and the registry key.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/application.h"
#include "app/run_end.h"
#include "page/critical_pattern.h"
#include "platform/program_path.h"
#include "platform/registry.h"

namespace heraldix {

namespace {

const char kKeyPath[] = "SOFTWARE\\Varnholt\\Heraldix";

void ReportUnreadable(const char* valueName) {
  std::fprintf(stderr, "Could not read %s\\%s\n", kKeyPath, valueName);
  std::fflush(stderr);
}

// Reads a text value offered `room` bytes; the text ends at its first NUL.
void ReadTextValue(const RegistryKey& key, const char* name, std::string* field) {
  const std::size_t room = 511;
  char buffer[512] = {};
  std::size_t size = 0;
  if (!key.QueryValue(name, buffer, room, &size)) {
    ReportUnreadable(name);
    return;
  }
  *field = std::string(buffer, strnlen(buffer, size));
}

void ReadOptionalTextValue(const RegistryKey& key, const char* name, std::string* field);

// Whether the optional value `name` is there at all (a missing one is silent).
bool HasValue(const RegistryKey& key, const char* name) {
  char buffer[512];
  std::size_t size = 0;
  return key.QueryValue(name, buffer, sizeof buffer, &size);
}

void ReportAdjusted(const char* name, int32_t value, int32_t adjusted, const char* how) {
  std::fprintf(stderr, "%s\\%s is %d seconds: %s to %d\n", kKeyPath, name, value, how, adjusted);
  std::fflush(stderr);
}

// Reads an interval: a 32-bit number (REG_DWORD, 4 bytes, little-endian).
// Anything else is reported like a missing value and the field keeps its
// default; an interval below `floor` is raised to it and one above `ceiling`
// lowered to it, and reported: 0 would reload the page without pause, and a
// browser's timer wraps a huge one to no pause at all.
void ReadIntervalValue(const RegistryKey& key, const char* name, int32_t* field,
                       int32_t floor = kMinimumBrowserWait, int32_t ceiling = kMaximumBrowserWait) {
  unsigned char bytes[4] = {};
  std::size_t size = 0;
  uint32_t type = 0;
  if (!key.QueryValue(name, bytes, sizeof bytes, &size, &type) || type != kRegistryDword ||
      size != sizeof bytes) {
    ReportUnreadable(name);
    return;
  }
  uint32_t value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
  *field = static_cast<int32_t>(value);
  if (*field < floor) {
    ReportAdjusted(name, *field, floor, "raised");
    *field = floor;
  } else if (*field > ceiling) {
    ReportAdjusted(name, *field, ceiling, "lowered");
    *field = ceiling;
  }
}

// Reads the expression that marks critical messages: a missing or empty one
// marks none; one that is not a valid expression is reported and marks none.
void ReadCriticalValue(const RegistryKey& key, std::string* field) {
  std::string expression;
  ReadOptionalTextValue(key, "critical", &expression);
  std::string error;
  CriticalPattern pattern;
  if (!pattern.Compile(expression, &error)) {
    std::fprintf(stderr, "Could not read %s\\critical: not a regular expression (%s)\n", kKeyPath,
                 error.c_str());
    std::fflush(stderr);
    return;
  }
  *field = expression;
}

// Without an installation directory the store would be made in "/": refuse.
[[noreturn]] void RefuseWithoutRootDir(const std::string& registryFile) {
  EndRun(kExitNoRootDir,
         std::string("No installation directory: the setting \"rootdir\" of HKEY_LOCAL_MACHINE\\") +
             kKeyPath + " was not found in " + registryFile + ". Nothing was done.\n",
         stderr);
}

// A relative rootdir would name another store in every working directory (the
// page and the event console run in different ones): refuse it.
[[noreturn]] void RefuseRelativeRootDir(const std::string& rootDir,
                                        const std::string& registryFile) {
  EndRun(kExitNoRootDir,
         std::string("The setting \"rootdir\" of HKEY_LOCAL_MACHINE\\") + kKeyPath + " in " +
             registryFile + " is \"" + rootDir +
             "\", not a full path beginning with \"/\". Nothing was done.\n",
         stderr);
}

// Reads an optional text value: a missing or overlong one leaves `field` as it
// is, without a message.
void ReadOptionalTextValue(const RegistryKey& key, const char* name, std::string* field) {
  char buffer[512] = {};
  std::size_t size = 0;
  if (key.QueryValue(name, buffer, 511, &size)) *field = std::string(buffer, strnlen(buffer, size));
}

}  // namespace

void Application::FindProgramPath() {
  modulePath = ProgramFilePath(511);
  std::string::size_type lastSlash = modulePath.rfind('/');
  if (lastSlash == std::string::npos || lastSlash == 0) {
    std::fputs("Path missing on progam name.\n", stderr);
    std::fputs("You have to specify the full path to this program\n", stderr);
    std::fflush(stderr);
    std::exit(128);
  }
  programDir = modulePath.substr(0, lastSlash);
}

void Application::ReadSettings() {
  FindProgramPath();
  RegistryKey key;
  const std::string registryFile = RegistryFilePath();
  if (key.Open(registryFile, std::string("HKEY_LOCAL_MACHINE\\") + kKeyPath)) {
    ReadTextValue(key, "rootdir", &rootDir);
    ReadTextValue(key, "url", &urlSetting);
    ReadIntervalValue(key, "browserwait1", &browserWait1);
    ReadIntervalValue(key, "browserwait2", &browserWait2);
    ReadOptionalTextValue(key, "templatedir", &templateDir);
    ReadCriticalValue(key, &criticalSetting);
    if (HasValue(key, "criticalrepeat")) {
      ReadIntervalValue(key, "criticalrepeat", &criticalRepeat, kMinimumCriticalRepeat, INT32_MAX);
    }
  } else {
    std::fprintf(stderr, "Could not access HKEY_LOCAL_MACHINE\\%s\n", kKeyPath);
    std::fflush(stderr);
  }
  if (rootDir.empty()) RefuseWithoutRootDir(registryFile);
  if (rootDir[0] != '/') RefuseRelativeRootDir(rootDir, registryFile);
  if (templateDir.empty()) templateDir = rootDir;
  storePath = rootDir + "/Heraldix.db";
  lockPath = storePath + ".lck";
}

}  // namespace heraldix
