#include "ocr/word_gaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavry::ocr {
namespace {

// A strip 20 pixels high on paper of grey `paper`, with a glyph 6 columns wide and 12 rows
// high of grey `ink` starting at each column of `glyphs`.
Raster StripOf(const std::vector<int>& glyphs, int w, uint8_t paper = 250, uint8_t ink = 20) {
  Raster r = NewRaster(w, 20);
  std::fill(r.pix.begin(), r.pix.end(), paper);
  for (int x0 : glyphs) {
    for (int y = 4; y < 16; ++y) {
      for (int x = x0; x < x0 + 6 && x < w; ++x) {
        for (size_t c = 0; c < 3; ++c) r.pix[3 * (size_t(y) * w + x) + c] = ink;
      }
    }
  }
  return r;
}

std::string Text(const Decoding& d) {
  std::string s;
  for (const std::string& t : d.texts) s += t;
  return s;
}

TEST(WordGapsTest, BlankRunsWiderThanHalfAPitchBecomeSpaces) {
  // One step a column: each label kept at its glyph's middle.
  auto decoding = [](const std::vector<std::string>& texts, const std::vector<int>& glyphs) {
    Decoding d{texts, {}, 0.9};
    for (int x : glyphs) d.steps.push_back(x + 3);
    return d;
  };
  const struct {
    const char* name;
    std::vector<std::string> texts;
    std::vector<int> glyphs;  // 8 columns apart within a word
    uint8_t paper, ink;
    std::string want;
  } cases[] = {
      {"a gap of 10 blank columns", {"a", "b", "c", "d"}, {0, 8, 16, 32}, 250, 20, "abc d"},
      {"two words of two", {"a", "b", "c", "d"}, {0, 8, 24, 32}, 250, 20, "ab cd"},
      {"letters only 2 apart", {"a", "b", "c", "d"}, {0, 8, 16, 24}, 250, 20, "abcd"},
      {"a space already read", {"a", "b", " ", "c"}, {0, 8, 16, 32}, 250, 20, "ab c"},
      {"before a closing mark", {"a", "b", "c", ","}, {0, 8, 16, 32}, 250, 20, "abc,"},
      {"after an opening mark", {"a", "(", "c", "d"}, {0, 16, 32, 40}, 250, 20, "a (cd"},
      {"too faint to tell", {"a", "b", "c", "d"}, {0, 8, 16, 32}, 250, 220, "abcd"},
      {"too short a line", {"a", "b"}, {0, 24}, 250, 20, "ab"},
  };
  for (const auto& c : cases) {
    Decoding d = decoding(c.texts, c.glyphs);
    AddWordGaps(d, StripOf(c.glyphs, 48, c.paper, c.ink), 1);
    EXPECT_EQ(Text(d), c.want) << c.name;
    EXPECT_EQ(d.texts.size(), d.steps.size()) << c.name;
    EXPECT_TRUE(std::is_sorted(d.steps.begin(), d.steps.end())) << c.name;
    EXPECT_EQ(d.score, 0.9) << c.name;
  }
}

TEST(WordGapsTest, StepsMapOntoStripColumns) {
  // Four columns a step: the gap lies between the second and third labels, not after the first.
  Decoding d{{"a", "b", "c", "d"}, {0, 2, 6, 8}, 0.9};
  AddWordGaps(d, StripOf({0, 8, 24, 32}, 48), 4);
  EXPECT_EQ(Text(d), "ab cd");
  EXPECT_EQ(d.steps, (std::vector<int>{0, 2, 4, 6, 8}));
}

}  // namespace
}  // namespace tavry::ocr
