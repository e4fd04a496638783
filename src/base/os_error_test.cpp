/*
 * Checks that an errno survives wrapping: text, sentinel match and stored number are read back
 * through an outer Error, and the two-path form is checked for its text.
 */
#include "base/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tavry::base {
namespace {

TEST(OsErrorTest, KeepsErrnoAndItsKind) {
  struct Case {
    int errno_value;
    const Error* kind;
    std::string text;
  } cases[] = {
      {ENOENT, &ErrNotExist, "open /v/a.md: no such file or directory"},
      {EEXIST, &ErrExist, "open /v/a.md: file exists"},
      {EACCES, &ErrPermission, "open /v/a.md: permission denied"},
      {EIO, nullptr, "open /v/a.md: input/output error"},
  };
  for (const auto& c : cases) {
    Error err = Error::Wrap("reading: ", OsError("open", "/v/a.md", c.errno_value));
    EXPECT_EQ(err.Text(), "reading: " + c.text);
    // Tries all three sentinels per case, so a match with a wrong one fails too; for EIO, whose
    // kind is null, none may match.
    for (const Error* kind : {&ErrNotExist, &ErrExist, &ErrPermission}) {
      EXPECT_EQ(Is(err, *kind), kind == c.kind) << c.text << " / " << kind->Text();
    }
    ASSERT_NE(As<OsErrorNode>(err), nullptr);
    EXPECT_EQ(As<OsErrorNode>(err)->errno_value(), c.errno_value);
  }
  EXPECT_EQ(OsError2("rename", "/a", "/b", ENOTEMPTY).Text(), "rename /a /b: directory not empty");
}

}  // namespace
}  // namespace tavry::base
