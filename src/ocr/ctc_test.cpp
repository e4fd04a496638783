#include "ocr/ctc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavry::ocr {
namespace {

// One row per step with `p` at its winning class and 0.01 elsewhere.
std::vector<float> Steps(int c, const std::vector<int>& wins, float p = 0.9f) {
  std::vector<float> probs(wins.size() * static_cast<size_t>(c), 0.01f);
  for (size_t t = 0; t < wins.size(); ++t) probs[t * c + static_cast<size_t>(wins[t])] = p;
  return probs;
}

TEST(CtcTest, Labels) {
  EXPECT_EQ(LabelsFrom("a\nb\n\n"), (std::vector<std::string>{"", "a", "b", " "}));
  EXPECT_EQ(LabelsFrom(""), (std::vector<std::string>{"", " "}));
  EXPECT_EQ(LabelsFrom("x\n\ny"), (std::vector<std::string>{"", "x", "", "y", " "}));
}

TEST(CtcTest, GreedyDecoding) {
  const std::vector<std::string> labels = LabelsFrom("a\nb");
  const struct {
    const char* name;
    std::vector<int> wins;
    std::vector<std::string> texts;
    std::vector<int> steps;
  } cases[] = {
      {"repeats merge, a blank parts them", {1, 1, 0, 1, 2}, {"a", "a", "b"}, {0, 3, 4}},
      {"all blank", {0, 0, 0}, {}, {}},
      // Class 4 is past the labels: dropped, and it still hides its own repeat.
      {"past the labels", {1, 4, 4, 1}, {"a", "a"}, {0, 3}},
  };
  for (const auto& c : cases) {
    const Decoding d = CtcDecode(Steps(5, c.wins), static_cast<int>(c.wins.size()), 5, labels);
    EXPECT_EQ(d.texts, c.texts) << c.name;
    EXPECT_EQ(d.steps, c.steps) << c.name;
    EXPECT_NEAR(d.score, c.texts.empty() ? 0 : 0.9, 1e-6) << c.name;
  }
}

TEST(CtcTest, EqualMaximaTakeTheLowerClass) {
  const std::vector<float> probs = {0.1f, 0.4f, 0.4f, 0.1f};
  const Decoding d = CtcDecode(probs, 1, 4, LabelsFrom("a\nb"));
  EXPECT_EQ(d.texts, std::vector<std::string>{"a"});
}

TEST(CtcTest, CharacterBoxes) {
  Decoding d;
  d.texts = {"a", "é"};
  d.steps = {0, 39};
  // 40 steps over a padded width of 320, of which the strip fills 160 from its 80 columns: one
  // step covers 4 strip columns.
  const Transform shift = {1, 0, 100, 0, 1, 50, 0, 0, 1};
  const std::vector<Char> chars = CharBoxes(d, 40, 320, 160, 80, 20, shift);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[1].rune, U'é');
  // The first starts s before its centre (2 − 4, held to 0); the last ends s after its centre
  // (158 + 4, held to 80).
  EXPECT_DOUBLE_EQ(chars[0].box[0].x, 100);
  EXPECT_DOUBLE_EQ(chars[0].box[1].x, 100 + (2 + 158) / 2.0);
  EXPECT_DOUBLE_EQ(chars[1].box[1].x, 180);
  EXPECT_DOUBLE_EQ(chars[1].box[2].y, 70);
  EXPECT_TRUE(CharBoxes({}, 40, 320, 160, 80, 20, shift).empty());
  // A label of several code points boxes each the same.
  d.texts = {"ab"};
  d.steps = {5};
  const std::vector<Char> pair = CharBoxes(d, 40, 320, 160, 80, 20, kIdentity);
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_DOUBLE_EQ(pair[0].box[0].x, pair[1].box[0].x);
}

TEST(CtcTest, ByWidthIsStable) {
  const Raster wide = NewRaster(40, 10), narrow = NewRaster(10, 10), also_wide = NewRaster(80, 20);
  EXPECT_EQ(ByWidth({&wide, &narrow, &also_wide}), (std::vector<size_t>{1, 0, 2}));
}

}  // namespace
}  // namespace tavry::ocr
