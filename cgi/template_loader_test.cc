/*
 * Checks loading a template through CgiForm: line ends, expansion and failures. Load builds a form
 * with fixed variables, captures both output streams and folds success and failure into one
 * string, which the tests compare whole. The streams are expected to stay empty in either case.
 */
#include "cgi/template_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "cgi/cgi_form.h"
#include "cgi/cgi_test_util.h"

namespace heraldix {

namespace {

// Covers references that fail at the first level, where the chain holds just the name.
std::string Error(const std::string& name, int line) {
  return " Fehler: Variable '" + name + "' wurde nicht in der Zeile " + std::to_string(line) +
         " gefunden! Die Ableitung ist: " + name + " -> .";
}

class LoadTemplateTest : public ::testing::Test {
 protected:
  // Returns what LoadTemplateText gives for `path` (its text, or its error
  // after "!"); `*out` and `*err` receive what it wrote to standard output
  // and standard error.
  std::string Load(const std::string& path, std::string* out, std::string* err) {
    // A new form for each call keeps the variables of one row from reaching the next.
    CgiForm form("");
    form.variables.Set("a", "1");
    form.variables.Set("colour", "red");
    form.variables.Set("pick", "colour");
    form.variables.Set("none", "");
    StreamCapture captureOut(stdout);
    StreamCapture captureErr(stderr);
    // A marker that shows whether a failed load wrote to the text.
    std::string text = "untouched";
    std::string error;
    const bool read = form.LoadTemplateText(path, &text, &error);
    *out = captureOut.Finish();
    *err = captureErr.Finish();
    return read ? text : "!" + error + (text == "untouched" ? "" : " and the text changed");
  }

  TemporaryDirectory directory;
};

// The carriage return must go before expansion, or "$m\r\n" would look up a name ending in one.
// The line of 100000 bytes is longer than the 8192-byte read buffer and so is put together from
// several reads.
TEST_F(LoadTemplateTest, ReadsLinesAndExpandsThem) {
  static const struct {
    const char* name;
    std::string contents;
    std::string expected;
  } cases[] = {
      {"no final line feed", "a\nb", "a\nb\n"},
      {"final line feed adds no line", "a\nb\n", "a\nb\n"},
      {"CR LF line ends", "a\r\nb\r\n", "a\nb\n"},
      {"CR LF without final line end", "a\r\nb", "a\nb\n"},
      {"empty file", "", ""},
      {"two line feeds", "\n\n", "\n\n"},
      {"empty CR LF lines", "\r\n\r\n", "\n\n"},
      {"line ending in a dollar", "x $\ny\n", "x " + Error("", 1) + "y\n"},
      {"reference at a line end", "v=$a\nw\n", "v=1w\n"},
      {"line numbers are file lines", "\r\n\r\n$m\r\n", "\n\n" + Error("m", 3)},
      {"lone carriage return kept", "a\rb\n", "a\rb\n"},
      {"carriage return at the end kept", "a\r", "a\r\n"},
      {"only one carriage return belongs to the line end", "a\r\r\n", "a\r\n"},
      {"NUL bytes kept", std::string("a\0b\n", 4), std::string("a\0b\n", 4)},
      {"long line", std::string(100000, 'x'), std::string(100000, 'x') + "\n"},
      {"worked example", "A $colour car\nB $$pick car\nC $shade car $none\n",
       "A redcar\nB redcar\nC " + Error("shade", 3) + "car "},
  };
  for (const auto& c : cases) {
    std::string path = directory.WriteFile("Speak.templ", c.contents);
    std::string out, err;
    EXPECT_EQ(Load(path, &out, &err), c.expected) << c.name;
    EXPECT_EQ(out, "") << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(LoadTemplateTest, AnUnreadableTemplateIsAnErrorTextAndWritesNothing) {
  // Needed by the NUL row: a path cut at its NUL would name this readable file, and the load would
  // then succeed.
  directory.WriteFile("Speak.templ", "present\n");
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing file", directory.path() + "/NoSpeak.templ"},
      {"missing directory", directory.path() + "/x/NoSpeak.templ"},
      {"a directory", directory.path()},
      {"NUL inside the path", directory.path() + "/Speak.templ" + std::string(1, '\0') + "x"},
      {"empty path", ""},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(Load(c.path, &out, &err), "!Fehler beim Lesen der Datei \"" + c.path + "\"")
        << c.name;
    EXPECT_EQ(out, "") << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

}  // namespace

}  // namespace heraldix
