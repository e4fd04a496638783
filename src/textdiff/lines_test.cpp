#include <gtest/gtest.h>

#include <map>

#include "textdiff/diff_test_util.h"
#include "textdiff/internal.h"

namespace tavry::textdiff::internal {
namespace {

// Each line looked up in turn: codes in order of first appearance over both texts.
LineCodes PlainCodes(Text text1, Text text2) {
  LineCodes codes;
  codes.lines.emplace_back();
  std::map<Text, char32_t> known;
  auto encode = [&](Text text) {
    std::u32string chars;
    for (size_t start = 0; start < text.size();) {
      const size_t end = std::min(text.find(U'\n', start), text.size() - 1) + 1;
      const Text line = text.substr(start, end - start);
      if (!known.contains(line)) {
        known[line] = static_cast<char32_t>(codes.lines.size());
        codes.lines.push_back(line);
      }
      chars += known[line];
      start = end;
    }
    return chars;
  };
  codes.chars1 = encode(text1);
  codes.chars2 = encode(text2);
  return codes;
}

// Second texts that repeat the first one's lines with lines edited, dropped, added and moved,
// with and without a last line break, and that end inside a line the first one has whole.
TEST(LinesTest, CodesAsWhenEachLineIsLookedUp) {
  RandomTexts texts(3);
  std::vector<std::pair<std::u32string, std::u32string>> pairs = {
      {U"", U"a\n"},          {U"a\n", U""},
      {U"a", U"a\n"},         {U"a\n", U"a"},
      {U"a\nb", U"a\nb\nc"},  {U"a\nb\n", U"a\nbc\n"},
      {U"x\nx\nx\n", U"x\n"}, {U"a\nb\nc\n", U"c\nb\na\n"},
  };
  for (int i = 0; i < 300; i++) {
    const std::u32string a = texts.Make(texts.Below(200));
    std::u32string b = texts.Edit(a, static_cast<int>(texts.Below(6)));
    if (i % 3 == 0) b = b.substr(0, texts.Below(b.size() + 1));
    if (i % 5 == 0) b += a.substr(texts.Below(a.size() + 1));
    pairs.emplace_back(a, b);
  }
  for (const auto& [a, b] : pairs) {
    const LineCodes got = DiffLinesToChars(a, b), want = PlainCodes(a, b);
    ASSERT_EQ(got.chars1, want.chars1) << ToUTF8(a) << " / " << ToUTF8(b);
    ASSERT_EQ(got.chars2, want.chars2) << ToUTF8(a) << " / " << ToUTF8(b);
    ASSERT_EQ(got.lines, want.lines) << ToUTF8(a) << " / " << ToUTF8(b);
  }
}

}  // namespace
}  // namespace tavry::textdiff::internal
