#include "pageocr/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"
#include "ocr/scripted_model_test_util.h"
#include "thumb/picture.h"

namespace tavry::pageocr {
namespace {

using ocr::testing::ScriptedModel;

// A stored page picture of a 612 by 792 page drawing images with these transforms.
std::string Picture(const std::vector<std::string>& transforms) {
  std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="612pt" height="792pt" viewBox="0 0 612 792">)";
  for (const std::string& t : transforms) {
    svg += R"(<image transform=")" + t +
           R"(" width="1" height="1" href="data:image/png;base64,AA=="/>)";
  }
  return pdfrender::compact::Compact(svg + "</svg>", {});
}

pagerender::Index TextOf(std::string text) {
  pagerender::Index ix{.box = {612, 792}, .text = std::move(text), .boxes = {}};
  ix.boxes.resize(base::RuneCount(ix.text));
  return ix;
}

TEST(Scan, APageIsAScanWhenOnePictureCoversHalfAndItsTextIsShort) {
  struct Case {
    const char* name;
    std::vector<std::string> images;
    std::string text;
    bool scanned;
  };
  const Case cases[] = {
      {"exactly half", {"matrix(306 0 0 792 0 0)"}, "", true},
      {"0.49", {"matrix(299.88 0 0 792 0 0)"}, "", false},
      {"20 visible characters", {"matrix(612 0 0 792 0 0)"}, std::string(20, 'x') + "  \n", true},
      {"21 visible characters", {"matrix(612 0 0 792 0 0)"}, std::string(21, 'x'), false},
      {"half of it outside", {"matrix(612 0 0 792 306 0)"}, "", true},
      {"mostly outside", {"matrix(612 0 0 792 400 0)"}, "", false},
      {"no picture", {}, "", false},
  };
  for (const Case& c : cases) {
    base::Result<Page> page = Scan(Picture(c.images), TextOf(c.text));
    EXPECT_EQ(page.ok(), c.scanned) << c.name;
    if (!page.ok()) {
      EXPECT_EQ(page.error(), ErrNotScanned) << c.name;
    }
  }
  base::Result<Page> first =
      Scan(Picture({"matrix(612 0 0 792 0 0)", "matrix(0 792 612 0 0 0)"}), TextOf(""));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->Image().transform[0], 612);
  EXPECT_FALSE(Scan("not a container", TextOf("")).ok());
}

TEST(Merge, AddsSeparatorsOnlyBetweenTwoKindsOfText) {
  const pagerender::Rect x{1, 2, 3, 4}, y{5, 6, 7, 8};
  pagerender::Index own{.box = {10, 10}, .text = "x", .boxes = {x}};
  pagerender::Index merged = Merge(own, {{'y', y}});
  EXPECT_EQ(merged.text, "x\r\ny");
  EXPECT_THAT(merged.boxes, ::testing::ElementsAre(x, x, x, y));
  EXPECT_EQ(Merge(own, {}), own);
  EXPECT_EQ(Merge(TextOf(""), {{'y', y}}).text, "y");
}

struct Block {
  int x0, y0, x1, y1;  // pixels, y down
};

// A white picture with black blocks, as a JPEG.
std::string PictureWith(int w, int h, const std::vector<Block>& blocks) {
  thumb::Rgb pic{w, h, std::vector<uint8_t>(size_t{3} * w * h, 255)};
  for (const Block& b : blocks) {
    for (int y = b.y0; y < b.y1; ++y) {
      std::fill_n(&pic.pixels[3 * (size_t{1} * y * w + b.x0)], 3 * (b.x1 - b.x0), 0);
    }
  }
  return *thumb::EncodeJpeg(pic, 95);
}

// Whether the box (y up from the bottom of a picture `h` high) lies on the block, give or take
// the growth of a found region.
bool OnBlock(const pagerender::Rect& r, const Block& b, int h) {
  const double grown = 8;
  return r.left >= b.x0 - grown && r.right <= b.x1 + grown && r.bottom >= h - b.y1 - grown &&
         r.top <= h - b.y0 + grown && r.left <= r.right && r.bottom <= r.top;
}

TEST(RecognizeImage, GivesBoxesInPixelsFromTheBottomWithLineBreaks) {
  const Block top{10, 8, 90, 18}, bottom{10, 30, 90, 40};
  ScriptedModel model({"ab", "cd"});
  base::Result<pagerender::Index> ix =
      RecognizeImage(PictureWith(100, 50, {top, bottom}), model, {});
  ASSERT_TRUE(ix.ok()) << ix.error().Text();
  EXPECT_EQ(ix->box, (pagerender::PageBox{100, 50}));
  EXPECT_EQ(ix->text, "ab\r\ncd");
  ASSERT_EQ(ix->boxes.size(), 6u);
  for (size_t i : {0, 1}) EXPECT_TRUE(OnBlock(ix->boxes[i], top, 50)) << i;
  for (size_t i : {4, 5}) EXPECT_TRUE(OnBlock(ix->boxes[i], bottom, 50)) << i;
  EXPECT_LT(ix->boxes[0].left, ix->boxes[1].left);
  // The line break sits on the right edge of the line before it.
  EXPECT_EQ(ix->boxes[2].left, ix->boxes[1].right);
  EXPECT_EQ(ix->boxes[3], ix->boxes[2]);
  EXPECT_EQ(RecognizeImage("nothing", model, {}).error().Text(),
            "pageocr: decode the picture: image: unknown format");
  // A white picture holds no text.
  base::Result<pagerender::Index> blank = RecognizeImage(PictureWith(100, 50, {}), model, {});
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(blank->text, "");
}

// A tall line read poorly upright and well after a quarter turn: the turned reading stands, its
// boxes in the pixels of the picture as given.
TEST(RecognizeImage, ReadsATurnedPictureInTheUprightsPixels) {
  const Block line{45, 5, 55, 45};
  ScriptedModel model({"ab"}, {0.3f, 0.95f, 0.3f});
  base::Result<pagerender::Index> ix = RecognizeImage(PictureWith(100, 50, {line}), model, {});
  ASSERT_TRUE(ix.ok()) << ix.error().Text();
  EXPECT_EQ(ix->text, "ab");
  ASSERT_EQ(ix->boxes.size(), 2u);
  for (size_t i : {0, 1}) EXPECT_TRUE(OnBlock(ix->boxes[i], line, 50)) << i;
}

}  // namespace
}  // namespace tavry::pageocr
