#ifndef HERALDIX_PAGE_SCRATCH_STORE_TEST_UTIL_H_
#define HERALDIX_PAGE_SCRATCH_STORE_TEST_UTIL_H_

// A real message store in a folder of its own, for the page's tests: records
// are written as the program writes them (key and text each ending in NUL).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "page/seen_list.h"
#include "store/message_store.h"
#include "store/store_records.h"

namespace heraldix {

class ScratchStoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  void Put(const std::string& key, const std::string& value);
  void AddMessage(const std::string& key, const std::string& text);
  void Delete(const std::string& key);
  SeenKeys Seen(const std::string& user);

  std::string dir_;
  MessageStore store_;
  std::unique_ptr<StoreRecords> records_;
};

}  // namespace heraldix

#endif  // HERALDIX_PAGE_SCRATCH_STORE_TEST_UTIL_H_
