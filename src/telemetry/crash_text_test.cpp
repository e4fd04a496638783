/*
 * Each table row is a whole crash text run through ParseCrash, with the input printed when a
 * result differs.
 */
#include "telemetry/crash_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavry::telemetry {
namespace {

// In the first row "thread calls in flight:" also passes as a trace header, but the blank line
// before it has already ended the stack. The second has CRLF endings and a line of blanks inside
// the message; the fourth has near misses, "runtime: " without "fatal" and "panicky: ".
TEST(ParseCrash, ReadsTheMessageAndTheFirstTrace) {
  struct Case {
    std::string text;
    bool found;
    std::string message, stack;
  } cases[] = {
      {"fatal error: unexpected signal SIGSEGV\n[signal SIGSEGV]\n\nthread 12 [crashed]:\n"
       "./tavry(+0x10)[0x1]\n./tavry(+0x20)[0x2]\n\nthread calls in flight:\n  PushEdit for 3s\n",
       true, "fatal error: unexpected signal SIGSEGV",
       "thread 12 [crashed]:\n./tavry(+0x10)[0x1]\n./tavry(+0x20)[0x2]"},
      {"panic: boom\r\nmore of it\r\n  \r\n[signal SIGABRT]\r\nthread 1 [crashed]:\r\nf()\r\n",
       true, "panic: boom\nmore of it", "thread 1 [crashed]:\nf()"},
      {"some log\nruntime: fatal stack overflow\n", true, "runtime: fatal stack overflow", ""},
      {"runtime: all is well\npanicky: no\n", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    ParsedCrash got = ParseCrash(c.text);
    EXPECT_EQ(got.found, c.found) << c.text;
    EXPECT_EQ(got.message, c.message) << c.text;
    EXPECT_EQ(got.stack, c.stack) << c.text;
  }
}

}  // namespace
}  // namespace tavry::telemetry
