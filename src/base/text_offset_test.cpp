/*
 * Checks the arithmetic, order and printing of TextOffset, and that its units do not mix.
 */
#include "base/text_offset.h"

#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>

namespace tavry::base {
namespace {

TEST(TextOffset, ArithmeticAndOrder) {
  RuneOffset start{5};
  RuneOffset end = start + 3;
  EXPECT_EQ(end, RuneOffset{8});
  EXPECT_EQ(end - start, 3);
  EXPECT_LT(start, end);
  // Checked at compile time: neither another unit nor a bare integer may convert implicitly.
  static_assert(!std::is_convertible_v<ByteOffset, RuneOffset>);
  static_assert(!std::is_convertible_v<int64_t, RuneOffset>);
  std::ostringstream os;
  os << ByteOffset{7};
  EXPECT_EQ(os.str(), "7b");
}

}  // namespace
}  // namespace tavry::base
