/*
 * Checks the ordering and lookup rules of the table: names sort by unsigned byte, Set overwrites,
 * Get inserts a name it does not find, and Find and Contains only look. Each test fills its own
 * table and reads the result back through entries() or the lookups.
 */
#include "cgi/variable_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace heraldix {

namespace {

std::vector<std::string> Names(const VariableTable& table) {
  std::vector<std::string> names;
  for (const auto& entry : table.entries()) names.push_back(entry.first);
  return names;
}

TEST(VariableTableTest, OrdersNamesByUnsignedBytesWithPrefixesFirst) {
  VariableTable table;
  // Where char is signed, "\xe4" is negative and a signed comparison would move it to the front.
  for (const char* name : {"\xe4", "b", "ab", "a", "Z", "", "a\xff"}) table.Set(name, "v");
  std::vector<std::string> expected = {"", "Z", "a", "ab", "a\xff", "b", "\xe4"};
  EXPECT_EQ(Names(table), expected);
}

TEST(VariableTableTest, SetReplacesTheValueOfAPresentName) {
  VariableTable table;
  table.Set("a", "1");
  table.Set("a", "2");
  EXPECT_EQ(table.entries().size(), 1u);
  EXPECT_EQ(table.Get("a"), "2");
}

TEST(VariableTableTest, GetAddsAnAbsentNameWithAnEmptyValue) {
  VariableTable table;
  EXPECT_FALSE(table.Contains("x"));
  EXPECT_EQ(table.Get("x"), "");
  EXPECT_TRUE(table.Contains("x"));
  EXPECT_EQ(table.entries().size(), 1u);
}

TEST(VariableTableTest, FindLeavesTheTableAlone) {
  VariableTable table;
  table.Set("a", "1");
  EXPECT_EQ(table.Find("b"), nullptr);
  ASSERT_NE(table.Find("a"), nullptr);
  EXPECT_EQ(*table.Find("a"), "1");
  EXPECT_EQ(table.entries().size(), 1u);
}

TEST(VariableTableTest, NamesAndValuesMayHoldNulBytes) {
  VariableTable table;
  // The explicit length keeps the bytes after the NUL. Built from the bare literal, the name would
  // be just "a".
  std::string name("a\0b", 3);
  table.Set(name, std::string("x\0y", 3));
  EXPECT_TRUE(table.Contains(name));
  EXPECT_FALSE(table.Contains("a"));
  EXPECT_EQ(table.Get(name), std::string("x\0y", 3));
}

}  // namespace

}  // namespace heraldix
