/*
 * Checks how a user text is split and which script lines, heading and store key result from the
 * parts.
 */
#include "page/web_user.h"

#include <gtest/gtest.h>

namespace heraldix {

namespace {

// A backslash at either end leaves that part empty, and later ones stay in the name: A\B\c gives A
// and B\c.
TEST(SplitWebUser, SplitsAtTheFirstBackslash) {
  static const struct {
    const char* authUser;
    const char* domain;
    const char* name;
  } cases[] = {
      {"CORP\\jdoe", "CORP", "jdoe"}, {"jdoe", "jdoe", "jdoe"}, {"A\\B\\c", "A", "B\\c"},
      {"CORP\\", "CORP", ""},         {"\\jdoe", "", "jdoe"},   {"123\\456", "123", "456"},
  };
  for (const auto& c : cases) {
    WebUser user = SplitWebUser(c.authUser);
    EXPECT_EQ(user.domain, c.domain) << c.authUser;
    EXPECT_EQ(user.name, c.name) << c.authUser;
  }
}

TEST(GreetingScript, GreetsAndAnnounces) {
  WebUser user{"CORP", "jdoe"};
  EXPECT_EQ(GreetingScript(user),
            "\tC.Speak \"Hello jdoe in domain CORP!\"\n\tC.Play \"Announce\"\n");
  EXPECT_EQ(UserInfoText(user), "Notifications for user \"jdoe\" in domain \"CORP\"");
  EXPECT_EQ(SeenListKey(SplitWebUser("jdoe")), "jdoe\\jdoe");
}

}  // namespace

}  // namespace heraldix
