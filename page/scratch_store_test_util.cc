/*
 * Gives each test a fresh folder with an open store in it, and removes both afterwards. The
 * helpers write to the Db handle directly, while Seen reads back through records_, which shares
 * that handle.
 */
#include "page/scratch_store_test_util.h"

#include <stdlib.h>

#include <cstdlib>

namespace heraldix {

void ScratchStoreTest::SetUp() {
  char pattern[] = "/tmp/heraldix-page-XXXXXX";
  // mkdtemp writes the final name into its argument, so the pattern is a writable array.
  dir_ = mkdtemp(pattern);
  ASSERT_TRUE(store_.Open(dir_ + "/Heraldix.db"));
  records_ = std::make_unique<StoreRecords>(store_.storeDb(), dir_);
}

void ScratchStoreTest::TearDown() {
  // records_ was built on the store's Db handle, so it goes first, then the store, then the
  // folder.
  records_.reset();
  store_.Close();
  std::system(("rm -rf '" + dir_ + "'").c_str());
}

void ScratchStoreTest::Put(const std::string& key, const std::string& value) {
  Dbt keyRecord(const_cast<char*>(key.data()), static_cast<u_int32_t>(key.size()));
  Dbt valueRecord(const_cast<char*>(value.data()), static_cast<u_int32_t>(value.size()));
  store_.storeDb().put(nullptr, &keyRecord, &valueRecord, 0);
}

void ScratchStoreTest::AddMessage(const std::string& key, const std::string& text) {
  // The NUL is built by count because appending the literal "\0" would add nothing.
  Put(key + std::string(1, '\0'), text + std::string(1, '\0'));
}

void ScratchStoreTest::Delete(const std::string& key) {
  std::string stored = key + std::string(1, '\0');
  Dbt keyRecord(&stored[0], static_cast<u_int32_t>(stored.size()));
  store_.storeDb().del(nullptr, &keyRecord, 0);
}

SeenKeys ScratchStoreTest::Seen(const std::string& user) {
  SeenKeys seen;
  std::string error;
  EXPECT_TRUE(ReadSeenList(*records_, user, &seen, &error));
  return seen;
}

}  // namespace heraldix
