// Installation settings: the program's own path and the registry key.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/application.h"
#include "app/exit_codes.h"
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

// The whole of value `name` as stored, whatever its length; nullopt when it
// is missing.
std::optional<std::string> QueryWholeValue(const RegistryKey& key, const char* name) {
  std::size_t size = 0;
  char probe = 0;
  if (key.QueryValue(name, &probe, 0, &size)) return std::string();
  if (size == 0) return std::nullopt;  // missing: an empty value answered above
  std::string value(size, '\0');
  if (!key.QueryValue(name, value.data(), value.size(), &size)) return std::nullopt;
  return value;
}

// A stored text ends at its first NUL.
std::string TextOf(const std::string& value) { return value.substr(0, strnlen(value.c_str(), value.size())); }

// Reads a text value of any length; a missing one is reported.
void ReadTextValue(const RegistryKey& key, const char* name, std::string* field) {
  const std::optional<std::string> value = QueryWholeValue(key, name);
  if (!value) {
    ReportUnreadable(name);
    return;
  }
  *field = TextOf(*value);
}

void ReadOptionalTextValue(const RegistryKey& key, const char* name, std::string* field);

// Whether the optional value `name` is there at all (a missing one is silent).
bool HasValue(const RegistryKey& key, const char* name) {
  return QueryWholeValue(key, name).has_value();
}

void ReportAdjusted(const char* name, int32_t value, int32_t adjusted, const char* how,
                    const char* unit) {
  std::fprintf(stderr, "%s\\%s is %d %s: %s to %d\n", kKeyPath, name, value, unit, how, adjusted);
  std::fflush(stderr);
}

// Reads an interval: a 32-bit number (REG_DWORD, 4 bytes, little-endian).
// Anything else is reported like a missing value and the field keeps its
// default; an interval below `floor` is raised to it and one above `ceiling`
// lowered to it, and reported: 0 would reload the page without pause, and a
// browser's timer wraps a huge one to no pause at all.
void ReadIntervalValue(const RegistryKey& key, const char* name, int32_t* field,
                       int32_t floor = kMinimumBrowserWait, int32_t ceiling = kMaximumBrowserWait,
                       const char* unit = "seconds") {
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
    ReportAdjusted(name, *field, floor, "raised", unit);
    *field = floor;
  } else if (*field > ceiling) {
    ReportAdjusted(name, *field, ceiling, "lowered", unit);
    *field = ceiling;
  }
}

// Ends the run before anything was touched.
[[noreturn]] void Refuse(int code, const std::string& message) { EndRun(code, message, stderr); }

// Reads the expression that marks critical messages: a missing or empty one
// marks none; one that is not a valid expression is reported and marks none.
void ReadCriticalValue(const RegistryKey& key, CriticalPattern* pattern) {
  std::string expression;
  ReadOptionalTextValue(key, "critical", &expression);
  std::string error;
  if (!pattern->Compile(expression, &error)) {
    std::fprintf(stderr, "Could not read %s\\critical: not a regular expression (%s)\n", kKeyPath,
                 error.c_str());
    std::fflush(stderr);
  }
}

// Reads who an acknowledgement of a critical message counts for: "team" or
// "user", in any case; anything else is reported and the team's is kept.
void ReadCriticalAckValue(const RegistryKey& key, CriticalAckScope* scope) {
  std::string text;
  ReadOptionalTextValue(key, "criticalack", &text);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text.empty() || text == "team") {
    *scope = CriticalAckScope::kTeam;
  } else if (text == "user") {
    *scope = CriticalAckScope::kUser;
  } else {
    std::fprintf(stderr, "Could not read %s\\criticalack: \"%s\" is neither \"team\" nor \"user\"; "
                 "\"team\" is used\n", kKeyPath, text.c_str());
    std::fflush(stderr);
  }
}

// Reads whether resolved alerts become events: "yes" (the default) or "no",
// in any case; anything else is reported and "yes" is kept.
void ReadAlertResolvedValue(const RegistryKey& key, bool* storeResolved) {
  std::string text;
  ReadOptionalTextValue(key, "alertresolved", &text);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text.empty() || text == "yes") {
    *storeResolved = true;
  } else if (text == "no") {
    *storeResolved = false;
  } else {
    std::fprintf(stderr, "Could not read %s\\alertresolved: \"%s\" is neither \"yes\" nor \"no\"; "
                 "\"yes\" is used\n", kKeyPath, text.c_str());
    std::fflush(stderr);
  }
}

// Reads the events endpoint's settings. The token is a secret: it is never
// quoted in a message.
void ReadEventSettings(const RegistryKey& key, Settings* settings) {
  ReadOptionalTextValue(key, "eventtoken", &settings->eventToken);
  ReadOptionalTextValue(key, "alerttext", &settings->alertText);
  ReadAlertResolvedValue(key, &settings->storeResolvedAlerts);
}

// Without an installation directory the store would be made in "/": refuse.
[[noreturn]] void RefuseWithoutRootDir(const std::string& registryFile) {
  Refuse(kExitNoStore,
         std::string("No installation directory: the setting \"rootdir\" of HKEY_LOCAL_MACHINE\\") +
             kKeyPath + " was not found in " + registryFile + ". Nothing was done.\n");
}

// A relative folder would name another one in every working directory (the
// page and the event console run in different ones): refuse it.
[[noreturn]] void RefuseRelativePath(const char* valueName, const std::string& path,
                                     const std::string& registryFile) {
  // A value of any length is read; the message quotes the start of a long one.
  const std::size_t kQuoted = 200;
  const std::string quoted = path.size() > kQuoted ? path.substr(0, kQuoted) + "..." : path;
  Refuse(kExitNoStore, std::string("The setting \"") + valueName + "\" of HKEY_LOCAL_MACHINE\\" +
                           kKeyPath + " in " + registryFile + " is \"" + quoted +
                           "\", not a full path beginning with \"/\". Nothing was done.\n");
}

// Reads an optional text value of any length: a missing one leaves `field`
// as it is, without a message.
void ReadOptionalTextValue(const RegistryKey& key, const char* name, std::string* field) {
  if (const std::optional<std::string> value = QueryWholeValue(key, name)) *field = TextOf(*value);
}

// The running program's file. Its path has a directory part unless the file
// lies directly in "/", which ends the run.
std::string FindProgramPath() {
  const std::string modulePath = ProgramFilePath(511);
  std::string::size_type lastSlash = modulePath.rfind('/');
  if (lastSlash == std::string::npos || lastSlash == 0) {
    Refuse(kExitNoProgramPath,
           "Path missing on progam name.\nYou have to specify the full path to this program\n");
  }
  return modulePath;
}

}  // namespace

Settings ReadSettings() {
  Settings settings;
  settings.modulePath = FindProgramPath();
  RegistryKey key;
  const std::string registryFile = RegistryFilePath();
  if (key.Open(registryFile, std::string("HKEY_LOCAL_MACHINE\\") + kKeyPath)) {
    std::string url;  // read for its report when unreadable; nothing uses it
    ReadTextValue(key, "rootdir", &settings.rootDir);
    ReadTextValue(key, "url", &url);
    ReadIntervalValue(key, "browserwait1", &settings.browserWait1);
    ReadIntervalValue(key, "browserwait2", &settings.browserWait2);
    ReadOptionalTextValue(key, "templatedir", &settings.templateDir);
    ReadCriticalValue(key, &settings.critical);
    ReadCriticalAckValue(key, &settings.criticalAck);
    ReadEventSettings(key, &settings);
    if (HasValue(key, "criticalrepeat")) {
      ReadIntervalValue(key, "criticalrepeat", &settings.criticalRepeat, kMinimumCriticalRepeat,
                        INT32_MAX);
    }
    if (HasValue(key, "waitingviews")) {
      ReadIntervalValue(key, "waitingviews", &settings.waitingViews, 0, kMostWaitingViews, "views");
    }
  } else {
    std::fprintf(stderr, "Could not access HKEY_LOCAL_MACHINE\\%s\n", kKeyPath);
    std::fflush(stderr);
  }
  if (settings.rootDir.empty()) RefuseWithoutRootDir(registryFile);
  if (settings.rootDir[0] != '/') RefuseRelativePath("rootdir", settings.rootDir, registryFile);
  if (settings.templateDir.empty()) settings.templateDir = settings.rootDir;
  if (settings.templateDir[0] != '/') {
    RefuseRelativePath("templatedir", settings.templateDir, registryFile);
  }
  settings.storePath = settings.rootDir + "/Heraldix.db";
  settings.lockPath = settings.storePath + ".lck";
  return settings;
}

}  // namespace heraldix
