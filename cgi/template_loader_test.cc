#include "cgi/template_loader.h"

#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <stdlib.h>

#include <string>

#include "cgi/cgi_form.h"
#include "cgi/cgi_test_util.h"

namespace heraldix {

namespace {

std::string Error(const std::string& name, int line) {
  return " Fehler: Variable '" + name + "' wurde nicht in der Zeile " + std::to_string(line) +
         " gefunden! Die Ableitung ist: " + name + " -> .";
}

class LoadTemplateTest : public ::testing::Test {
 protected:
  LoadTemplateTest() {
    unsetenv("QUERY_STRING");
    unsetenv("CONTENT_LENGTH");
  }

  // Returns what LoadTemplate gives for `path`; `*out` receives what it wrote to
  // standard output and `*err` what it wrote to standard error.
  std::string Load(const std::string& path, std::string* out, std::string* err) {
    CgiForm form;
    form.variables.Set("a", "1");
    form.variables.Set("colour", "red");
    form.variables.Set("pick", "colour");
    form.variables.Set("none", "");
    StreamCapture captureOut(stdout);
    StreamCapture captureErr(stderr);
    std::string result = form.LoadTemplate(path);
    *out = captureOut.Finish();
    *err = captureErr.Finish();
    return result;
  }

  TemporaryDirectory directory;
};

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

TEST_F(LoadTemplateTest, ReportsAnUnreadableTemplateOnStandardOutput) {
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
    EXPECT_EQ(Load(c.path, &out, &err), "") << c.name;
    EXPECT_EQ(out, "Fehler beim Lesen der Datei \"" + c.path + "\"\n") << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(LoadTemplateTest, FlushesTheReportAtOnce) {
  CgiForm form;
  StreamCapture out(stdout);
  form.LoadTemplate(directory.path() + "/NoSpeak.templ");
  EXPECT_EQ(__fpending(stdout), 0u);
}

}  // namespace

}  // namespace heraldix
