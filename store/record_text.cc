#include "store/record_text.h"

#include <cstring>

namespace heraldix {

std::string RecordText(const Dbt& record) {
  const char* data = static_cast<const char*>(record.get_data());
  if (data == nullptr) return std::string();
  return std::string(data, strnlen(data, record.get_size()));
}

void WriteRecordText(const Dbt& record, std::FILE* out) {
  const char* data = static_cast<const char*>(record.get_data());
  if (data != nullptr) std::fwrite(data, 1, strnlen(data, record.get_size()), out);
}

}  // namespace heraldix
