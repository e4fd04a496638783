#include <gtest/gtest.h>

#include "textdiff/diff_test_util.h"
#include "textdiff/internal.h"

namespace tavry::textdiff::internal {
namespace {

// Patterns of every length the search treats differently (one code point, short, long), found
// at every offset of the vector blocks, near the ends, and not at all.
TEST(FindTest, AsTheStandardSearch) {
  RandomTexts texts(11);
  for (int i = 0; i < 400; i++) {
    const std::u32string text = texts.Make(texts.Below(90));
    const size_t at = texts.Below(text.size() + 1);
    const std::u32string pattern =
        i % 4 == 0 ? texts.Make(1 + texts.Below(3)) : text.substr(at, texts.Below(40));
    for (size_t from = 0; from <= text.size() + 1; from++) {
      ASSERT_EQ(Find(text, pattern, from), text.find(pattern, from))
          << ToUTF8(text) << " / " << ToUTF8(pattern) << " from " << from;
    }
  }
}

}  // namespace
}  // namespace tavry::textdiff::internal
