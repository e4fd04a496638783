#include "base/trim_space.h"

#include <gtest/gtest.h>

#include "base/quote.h"

namespace tavry::base {
namespace {

TEST(TrimSpace, UnicodeWhiteSpaceOnlyAtTheEnds) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\u00a0\u3000x\u2028\u0085", "x"},
      {"\u200bx", "\u200bx"},  // zero-width space is not White_Space
      {"\xFF x \xFF", "\xFF x \xFF"},
      {" \xC2", "\xC2"},  // a truncated sequence is not a no-break space
      {"x\xC2\xA0", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << Quote(c.in);
  EXPECT_EQ(TrimLeftSpace(" a "), "a ");
  EXPECT_EQ(TrimRightSpace(" a "), " a");
}

TEST(Fields, SplitAtRunsOfUnicodeWhiteSpace) {
  struct Case {
    std::string_view in;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"a", {"a"}},
      {"  a  b\tc\n", {"a", "b", "c"}},
      {"a\u00a0b\u3000\u2028c", {"a", "b", "c"}},
      {"a\u200bb", {"a\u200bb"}},              // zero-width space is not White_Space
      {"\xFF \xC2 x", {"\xFF", "\xC2", "x"}},  // invalid bytes are never white space
  };
  for (const Case& c : cases) EXPECT_EQ(Fields(c.in), c.want) << Quote(c.in);
}

}  // namespace
}  // namespace tavry::base
