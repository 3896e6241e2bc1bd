#ifndef HERALDIX_PLATFORM_REGISTRY_H_
#define HERALDIX_PLATFORM_REGISTRY_H_

// Read-only access to registry keys kept in a text file in the format that
// the Windows registry editor exports (REGEDIT4 or version 5.00).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace heraldix {

/// The registry file to read: the path in HERALDIX_REGISTRY when it is set and
/// not empty, otherwise /etc/heraldix/heraldix.reg.
std::string RegistryFilePath();

/// The values of one key: lower-cased value name -> raw data bytes.
using RegistryValues = std::map<std::string, std::string>;

/// Value types as the registry numbers them (hex(N) gives type N).
constexpr uint32_t kRegistryText = 1;    // REG_SZ
constexpr uint32_t kRegistryBinary = 3;  // REG_BINARY
constexpr uint32_t kRegistryDword = 4;   // REG_DWORD

/// The types of one key's values: lower-cased value name -> type.
using RegistryTypes = std::map<std::string, uint32_t>;

/// Parses the exported registry `text` (UTF-8, or UTF-16LE with a byte-order
/// mark) and collects the values of the key `keyPath` (full path, e.g.
/// "HKEY_LOCAL_MACHINE\SOFTWARE\..."; compared case-insensitively). Returns
/// false when the text is not a registry export or holds no such section.
/// With `types`, also collects each value's type.
bool ParseRegistryKey(const std::string& text, const std::string& keyPath, RegistryValues* values,
                      RegistryTypes* types = nullptr);

/// One opened key, read like RegOpenKeyExA / RegQueryValueExA.
class RegistryKey {
 public:
  /// Opens `keyPath` in the registry file `file`. Returns false when the file
  /// cannot be read or holds no such key.
  bool Open(const std::string& file, const std::string& keyPath);

  /// Copies the data of value `name` (case-insensitive; "" is the default
  /// value) into `buffer`, which has room for `room` bytes, and sets `*size`
  /// to its length. Returns false when the value is missing or longer than
  /// `room`. With `type`, also reports the value's type there.
  bool QueryValue(const std::string& name, void* buffer, std::size_t room, std::size_t* size,
                  uint32_t* type = nullptr) const;

 private:
  RegistryValues values_;
  RegistryTypes types_;
};

}  // namespace heraldix

#endif  // HERALDIX_PLATFORM_REGISTRY_H_
