#include "store/message_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

Db storeDb(nullptr, 0);

std::string CreationFilePath(const std::string& storePath) {
  std::string::size_type slash = storePath.rfind('/');
  std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
  return storePath.substr(0, nameStart) + "__db." + storePath.substr(nameStart);
}

void RemoveAbandonedCreationFile(const std::string& storePath) {
  struct stat info {};
  if (stat(storePath.c_str(), &info) == 0 || errno != ENOENT) return;
  unlink(CreationFilePath(storePath).c_str());
}

namespace {

// A failed open can leave the handle half open (a file of named databases is
// refused only at the end of the open) and still able to write. A fresh,
// unopened handle in its place makes every later operation fail as on any
// store that did not open. (A closed handle may not be used at all.)
void DiscardHandle() {
  storeDb.~Db();
  new (&storeDb) Db(nullptr, 0);
}

}  // namespace

int OpenStore(const std::string& storePath) {
  RemoveAbandonedCreationFile(storePath);
  try {
    storeDb.set_error_stream(&std::cerr);
    storeDb.set_errpfx("Heraldix Database access");
    storeDb.set_pagesize(1024);
    storeDb.set_cachesize(0, 32768, 0);
    storeDb.open(nullptr, storePath.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644);
    return 0;
  } catch (const DbException& error) {
    std::fprintf(stderr, "Heraldix DB: %s %s\n", storePath.c_str(), error.what());
    std::fflush(stderr);
    DiscardHandle();
    return 1;
  }
}

int CloseStore() {
  try {
    return storeDb.close(0);
  } catch (const DbException& error) {
    return error.get_errno();
  }
}

std::string RecordText(const Dbt& record) {
  const char* data = static_cast<const char*>(record.get_data());
  if (data == nullptr) return std::string();
  return std::string(data, strnlen(data, record.get_size()));
}

void WriteRecordText(const Dbt& record, std::FILE* out) {
  const char* data = static_cast<const char*>(record.get_data());
  if (data != nullptr) std::fwrite(data, 1, strnlen(data, record.get_size()), out);
}

void ReportStoreError(const DbException& error) {
  std::fprintf(stderr, "Heraldix DB: %s\n", error.what());
  std::fflush(stderr);
}

void ForEachRecord(Db& store, const std::function<void(const Dbt&, const Dbt&)>& visit) {
  Dbc* cursor = nullptr;
  try {
    store.cursor(nullptr, &cursor, 0);
    Dbt key;
    Dbt value;
    while (cursor->get(&key, &value, DB_NEXT) == 0) visit(key, value);
    cursor->close();
  } catch (const DbException& error) {
    ReportStoreError(error);
  }
}
