/*
 * Runs whole readings on synthetic pages of dark blocks with scripted models, so text, scores and
 * the number of readings are known in advance. The count of detector calls shows how many turns
 * were tried, and box corners show whether a turned reading was mapped back onto the page. Further
 * models return malformed output or record the input size, to check the error texts and the sizing
 * rules.
 */
#include "ocr/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/scripted_model_test_util.h"

namespace tavry::ocr {
namespace {

using testing::DarkDetector;
using testing::ScriptedModel;

// A white grey picture with dark blocks; owns the bytes its Picture views.
struct Page {
  int w, h;
  std::vector<uint8_t> grey;
  Page(int w_, int h_) : w(w_), h(h_), grey(static_cast<size_t>(w_) * h_, 255) {}
  // The block must lie within the page, as nothing is clipped. Returning the page lets several
  // blocks be chained.
  Page& Block(int x0, int y0, int bw, int bh) {
    for (int y = y0; y < y0 + bh; ++y) {
      for (int x = x0; x < x0 + bw; ++x) grey[static_cast<size_t>(y) * w + x] = 0;
    }
    return *this;
  }
  // The picture only views grey, so the page must outlive it.
  Picture View() const {
    Picture p;
    p.layout = Picture::Layout::kGray, p.width = w, p.height = h, p.y = grey;
    return p;
  }
};

// Both limits are inclusive: a box may end exactly on the page's right or bottom edge.
void ExpectInside(const Quad& q, const Page& page) {
  for (const Point& p : q) {
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.x, page.w);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.y, page.h);
  }
}

TEST(ReaderTest, BlankPictureReadsOnce) {
  const Page page(300, 200);
  const ScriptedModel model({"x"});
  base::Result<std::vector<Line>> lines = RecognizeUpright(page.View(), model, Params{});
  ASSERT_TRUE(lines.ok()) << lines.error().Text();
  EXPECT_TRUE(lines->empty());
  // No lines means no turns to try, so the detector runs once.
  EXPECT_EQ(model.Detects(), 1);
}

TEST(ReaderTest, UprightLineWithItsCharacters) {
  Page page(400, 200);
  page.Block(50, 40, 200, 30);
  const ScriptedModel model({"invoice"});
  base::Result<std::vector<Line>> lines = RecognizeUpright(page.View(), model, Params{});
  ASSERT_TRUE(lines.ok()) << lines.error().Text();
  ASSERT_EQ(lines->size(), 1u);
  const Line& l = (*lines)[0];
  EXPECT_EQ(l.text, "invoice");
  EXPECT_NEAR(l.score, 0.9, 1e-6);
  ASSERT_EQ(l.chars.size(), 7u);
  EXPECT_EQ(l.chars[0].rune, 'i');
  // The box covers the block, grown a little, from its top-left.
  EXPECT_LT(l.box[0].x, 52);
  // The block spans 50 to 250 across and 40 to 70 down. Each limit lies 2 pixels inside it, so the
  // checks hold for a box that covers the block and fail for one clearly smaller.
  EXPECT_LT(l.box[0].y, 42);
  EXPECT_GT(l.box[2].x, 248);
  EXPECT_GT(l.box[2].y, 68);
  for (const Char& c : l.chars) ExpectInside(c.box, page);
  EXPECT_LT(l.chars[0].box[0].x, l.chars[6].box[0].x);
  // A mean score of 0.9 is above the 0.8 that counts as confident, so no half turn is tried.
  EXPECT_EQ(model.Detects(), 1);
}

TEST(ReaderTest, UpsideDownKeptOnlyPastTheMargin) {
  Page page(400, 200);
  page.Block(50, 40, 200, 30);
  // The first reading has quality 7 × 0.5 = 3.5, so a turned one must pass 4.375. At 0.7 it
  // reaches 4.9 and replaces the first; at 0.6 it reaches 4.2 and does not.
  const struct {
    float turned_score;
    bool replaced;
  } cases[] = {{0.7f, true}, {0.6f, false}};  // against 1.25 × 0.5
  for (const auto& c : cases) {
    const ScriptedModel model({"invoice"}, {0.5f, c.turned_score});
    base::Result<std::vector<Line>> lines = RecognizeUpright(page.View(), model, Params{});
    ASSERT_TRUE(lines.ok()) << lines.error().Text();
    // The first mean of 0.5 asks for a half turn and nothing else, so there are two readings
    // whether or not the second wins.
    EXPECT_EQ(model.Detects(), 2);
    ASSERT_EQ(lines->size(), 1u);
    const Line& l = (*lines)[0];
    EXPECT_NEAR(l.score, c.replaced ? c.turned_score : 0.5, 1e-6);
    ExpectInside(l.box, page);
    // Read upside down, the text's top-left is the block's bottom-right.
    EXPECT_EQ(l.box[0].x > l.box[2].x, c.replaced);
    for (const Char& ch : l.chars) ExpectInside(ch.box, page);
  }
}

TEST(ReaderTest, OnItsSideTriesOneThenThreeTurns) {
  Page page(200, 400);
  page.Block(80, 50, 30, 200);
  // The first reading finds a tall strip without character boxes, so its quality is 0 and turns 1
  // and 3 are listed. In the first case one turn reads confidently and ends the search after two
  // detector calls. In the second, one turn scores 0, which does not beat 0, so three turns are
  // read as well.
  const struct {
    std::vector<float> scores;
    int detects;
    bool reads_down;  // the text runs down the page: its top-left is the block's top-right
  } cases[] = {{{0.9f, 0.9f}, 2, true}, {{0.9f, 0.0f, 0.9f}, 3, false}};
  for (const auto& c : cases) {
    const ScriptedModel model({"side"}, c.scores);
    base::Result<std::vector<Line>> lines = RecognizeUpright(page.View(), model, Params{});
    ASSERT_TRUE(lines.ok()) << lines.error().Text();
    EXPECT_EQ(model.Detects(), c.detects);
    ASSERT_EQ(lines->size(), 1u);
    const Line& l = (*lines)[0];
    EXPECT_EQ(l.text, "side");
    ASSERT_EQ(l.chars.size(), 4u);
    ExpectInside(l.box, page);
    for (const Char& ch : l.chars) ExpectInside(ch.box, page);
    if (c.reads_down) {
      // The block spans 80 to 110 across and 50 to 250 down. One counter-clockwise turn brings the
      // right edge to the top, so the text's first corner maps back to the block's top right and
      // the characters follow each other downwards.
      EXPECT_GT(l.box[0].x, 100);
      EXPECT_LT(l.box[0].y, 60);
      EXPECT_LT(l.chars[0].box[0].y, l.chars[3].box[0].y);
    } else {
      // After three turns the text's first corner maps back to the block's bottom left, and the
      // characters run upwards.
      EXPECT_LT(l.box[0].x, 90);
      EXPECT_GT(l.box[0].y, 240);
      EXPECT_GT(l.chars[0].box[0].y, l.chars[3].box[0].y);
    }
  }
}

TEST(ReaderTest, TallRegionReadsWithoutCharacters) {
  Page page(200, 400);
  page.Block(80, 50, 30, 200);
  const ScriptedModel model({"side"});
  // RecognizeAll is called directly to see the first reading alone, before any turn could replace
  // it.
  base::Result<std::vector<Line>> lines =
      RecognizeAll([&] { return FromImage(page.View()); }(), model, Params{});
  ASSERT_TRUE(lines.ok());
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].text, "side");
  EXPECT_TRUE((*lines)[0].chars.empty());
  // The text was read, yet it counts for nothing as upright evidence; its four code points all
  // fall on the turned side.
  EXPECT_EQ(Quality(*lines), 0);
  EXPECT_EQ(TurnsToTry(*lines), (std::vector<int>{1, 3}));
}

TEST(ReaderTest, WeakAndBlankLinesDroppedButCounted) {
  Page page(400, 200);
  page.Block(20, 20, 100, 30).Block(20, 120, 300, 30);  // the narrower strip is read first
  // Strips are read in order of width but returned in order of boxes; here both orders agree, so
  // the blank text belongs to the lower, wider block.
  const ScriptedModel model({"ab", " "});
  const Raster raster = FromImage(page.View());
  base::Result<std::vector<Line>> all = RecognizeAll(raster, model, Params{});
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].text, " ");
  // The blank line's single space counts as a code point: 2 + 1 = 3, each at 0.9.
  EXPECT_NEAR(Quality(*all), 3 * 0.9, 1e-6);
  Params params;
  EXPECT_EQ(Kept(*all, params).size(), 1u);
  params.text_score = 0.9f;  // the score is 0.9f: equal is kept
  EXPECT_EQ(Kept(*all, params).size(), 1u);
  params.text_score = 0.95;
  EXPECT_TRUE(Kept(*all, params).empty());
  // The threshold of 0.95 drops both lines from the result, but the turns are chosen from the
  // unfiltered reading, whose mean of 0.9 is confident. The two detector calls counted below are
  // therefore RecognizeAll's and this one.
  base::Result<std::vector<Line>> none = RecognizeUpright(page.View(), model, params);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(model.Detects(), 2);  // confident enough: no turned reading
}

// Returns 100 values whatever size is asked for, so the size check must fire before the map is
// used.
class ShortMapModel : public ScriptedModel {
 public:
  ShortMapModel() : ScriptedModel({"x"}) {}
  base::Result<std::vector<float>> Detect(std::span<const float>, int, int) const override {
    return std::vector<float>(100);
  }
};

// Keeps the inherited detector, so a dark block still produces a strip and the reading gets as far
// as the faulty recogniser output.
class BrokenRecognizer : public ScriptedModel {
 public:
  explicit BrokenRecognizer(Recognized out) : ScriptedModel({"x"}), out_(std::move(out)) {}
  base::Result<Recognized> Recognize(std::span<const float>, int, int, int) const override {
    return out_;
  }

 private:
  Recognized out_;
};

TEST(ReaderTest, ModelFaults) {
  Page small(64, 32);
  const ShortMapModel short_map;
  // A 64×32 picture is raised until its longer side reaches max_side.
  EXPECT_EQ(RecognizeUpright(small.View(), short_map, Params{}).error().Text(),
            "ocr: detector returned 100 values for 960×480");
  Page page(400, 200);
  page.Block(50, 40, 200, 30);
  // One block makes one strip, so 40 steps of 3 classes call for 120 values and 10 are refused. In
  // the last case the empty values would match a step count held to 0, so only the check on the
  // sign catches it.
  const struct {
    Recognized out;
    std::string error;
  } cases[] = {
      {{{}, 40, 0}, "ocr: recognizer returned no classes"},
      {{std::vector<float>(10), 40, 3},
       "ocr: recognizer returned 10 values for 1 strips of 40 steps and 3 classes"},
      {{{}, -1, 3}, "ocr: recognizer returned 0 values for 1 strips of -1 steps and 3 classes"},
  };
  for (const auto& c : cases) {
    const BrokenRecognizer model(c.out);
    EXPECT_EQ(RecognizeUpright(page.View(), model, Params{}).error().Text(), c.error);
  }
  const DarkDetector no_recognizer;
  // The recogniser's own error text arrives behind the prefix that names the failing stage.
  EXPECT_EQ(RecognizeUpright(page.View(), no_recognizer, Params{}).error().Text(),
            "ocr: recognize: no recogniser");
}

// Records the detector's input size and finds nothing.
class SizeRecorder : public DarkDetector {
 public:
  // A map of zeros holds no text, so no turned reading follows and exactly one size is recorded
  // for each picture.
  base::Result<std::vector<float>> Detect(std::span<const float>, int h, int w) const override {
    sizes.push_back({w, h});
    return std::vector<float>(static_cast<size_t>(w) * h);
  }
  // Mutable because Detect is const in the interface.
  mutable std::vector<std::pair<int, int>> sizes;
};

TEST(ReaderTest, DetectorInputSizes) {
  // The expected sizes follow from reducing first and raising second. For 1200×200 the factor is
  // min(3.68, 2000 / 1200), about 1.667: the width of 2000 is 62.5 units of 32 and rounds to 62,
  // or 1984, and the height of 333 rounds to 320. For 4000×20 the factor stays 1 and the height of
  // 20 rounds up to 32.
  const struct {
    int w, h, max_side;
    std::pair<int, int> input;
  } cases[] = {
      {400, 200, 2000, {1472, 736}},   // raised to a shorter side of 736
      {400, 200, 960, {960, 480}},     // raised only until the longer side reaches max_side
      {4000, 20, 8000, {4000, 32}},    // a banner: the longer side stops at 4,000
      {1000, 800, 960, {960, 768}},    // reduced to 960, which leaves it over 736
      {2000, 1000, 960, {960, 480}},   // reduced to 960×480, raised no further
      {1200, 200, 2000, {1984, 320}},  // a wide paragraph raised by 5/3 only
  };
  for (const auto& c : cases) {
    const Page page(c.w, c.h);
    Params params;
    params.max_side = c.max_side;
    const SizeRecorder model;
    ASSERT_TRUE(RecognizeUpright(page.View(), model, params).ok());
    ASSERT_EQ(model.sizes.size(), 1u);
    EXPECT_EQ(model.sizes[0], c.input) << c.w << "x" << c.h;
  }
}

TEST(ReaderTest, HugePictureRefusedUnread) {
  Picture huge;
  // 8000 × 5001 is 40,008,000, just over the limit of 40 million. The picture has no pixel bytes
  // at all, so the refusal must come before FromImage reads them.
  huge.layout = Picture::Layout::kGray, huge.width = 8000, huge.height = 5001;
  const ScriptedModel model({"x"});
  EXPECT_EQ(RecognizeUpright(huge, model, Params{}).error().Text(),
            "ocr: picture of 8000×5001 pixels is too large to read");
  EXPECT_EQ(model.Detects(), 0);
}

TEST(ReaderTest, ReducedPictureCutsFromEither) {
  // Past max_side the detector sees a reduced raster; strips come from it or from the picture,
  // and both map back onto the picture.
  Page page(1200, 300);
  page.Block(100, 100, 600, 60);
  for (bool original : {false, true}) {
    Params params;
    // Halving 1200×300 gives 600×150, rounded to 608×160, so the factors back differ: about 1.974
    // across and 1.875 down. Mixing them up would shift the boxes.
    params.max_side = 600;
    params.crop_from_original = original;
    const ScriptedModel model({"wide"});
    base::Result<std::vector<Line>> lines = RecognizeUpright(page.View(), model, params);
    ASSERT_TRUE(lines.ok()) << lines.error().Text();
    ASSERT_EQ(lines->size(), 1u);
    const Line& l = (*lines)[0];
    ASSERT_EQ(l.chars.size(), 4u);
    // Grown by 600 × 60 × 1.5 / 1320 (about 41) on every side.
    EXPECT_NEAR(l.box[0].x, 59, 8) << original;
    EXPECT_NEAR(l.box[2].x, 741, 8) << original;
    EXPECT_NEAR(l.box[2].y, 201, 8) << original;
    // The first character's box must start at the line's left edge and share its bottom, whichever
    // raster the strip was cut from.
    EXPECT_NEAR(l.chars[0].box[0].x, l.box[0].x, 8) << original;
    EXPECT_NEAR(l.chars[0].box[3].y, l.box[3].y, 8) << original;
  }
}

TEST(ReaderTest, Unturn) {
  // One corner read after one and after two quarter turns of a 10×20 raster.
  std::vector<Line> lines(1);
  // One turn makes the 10×20 raster 20×10, and this box covers all of it. Its corner (20, 10) goes
  // back to (10 − 10, 20) = (0, 20), the bottom left.
  lines[0].box = {{{0, 0}, {20, 0}, {20, 10}, {0, 10}}};
  Unturn(lines, 1, 10, 20);
  EXPECT_EQ(lines[0].box[0].x, 10);
  EXPECT_EQ(lines[0].box[0].y, 0);
  EXPECT_EQ(lines[0].box[2].x, 0);
  EXPECT_EQ(lines[0].box[2].y, 20);
  // After two turns the raster is 10×20 again, and its first corner maps back to the opposite one,
  // (10, 20).
  lines[0].box = {{{0, 0}, {10, 0}, {10, 20}, {0, 20}}};
  Unturn(lines, 2, 10, 20);
  EXPECT_EQ(lines[0].box[0].x, 10);
  EXPECT_EQ(lines[0].box[0].y, 20);
}

}  // namespace
}  // namespace tavry::ocr
