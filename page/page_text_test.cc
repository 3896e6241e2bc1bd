/*
 * Runs one table of texts through both text functions and compares each result with its own
 * column, so a row shows side by side what element content and a speech line make of the same
 * bytes.
 */
#include "page/page_text.h"

#include <gtest/gtest.h>

namespace heraldix {

namespace {

TEST(PageText, MarkupAndSpeechOfTheSameTexts) {
  static const struct {
    std::string text;
    std::string markup;
    std::string speech;
  } cases[] = {
      // What the add stores comes out unchanged in both places.
      {"Disk full on db01 : 98% & rising", "Disk full on db01 : 98% & rising",
       "Disk full on db01 : 98% & rising"},
      {"caf\xC3\xA9\t\x01:", "caf\xC3\xA9\t\x01:", "caf\xC3\xA9\t\x01:"},
      {"", "", ""},
      // What only another writer can store.
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;",
       " img src=x onerror=alert 1  "},
      {"say \"hi\" it's", "say &quot;hi&quot; it&#39;s", "say  hi  it s"},
      {"\\pau=9999\\", "\\pau=9999\\", " pau=9999 "},
      {"one\ntwo\r\nthree", "one\ntwo\r\nthree", "one two  three"},
      {"</script><script>x()</script>", "&lt;/script&gt;&lt;script&gt;x()&lt;/script&gt;",
       " /script  script x   /script "},
      {"&lt;b&gt;", "&lt;b&gt;", "&lt;b&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarkupText(c.text), c.markup) << c.text;
    EXPECT_EQ(SpeechText(c.text), c.speech) << c.text;
  }
}

}  // namespace

}  // namespace heraldix
