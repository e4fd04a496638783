#include "pageocr/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"
#include "ocr/fixed_model_test_util.h"
#include "thumb/picture.h"

namespace tavry::pageocr {
namespace {

using ocr::testing::FixedModel;
using ocr::testing::LineOf;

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

std::string WhitePicture(int w, int h) {
  thumb::Rgb white{w, h, std::vector<uint8_t>(size_t{3} * w * h, 255)};
  return *thumb::EncodeJpeg(white, 90);
}

TEST(RecognizeImage, GivesBoxesInPixelsFromTheBottomWithLineBreaks) {
  FixedModel model({LineOf({{'a', 10, 10, 20, 20}, {'b', 20, 10, 30, 20}}),
                    LineOf({{'c', 10, 30, 20, 40}, {'d', 20, 30, 30, 40}})});
  base::Result<pagerender::Index> ix = RecognizeImage(WhitePicture(100, 50), model, {});
  ASSERT_TRUE(ix.ok()) << ix.error().Text();
  EXPECT_EQ(ix->box, (pagerender::PageBox{100, 50}));
  EXPECT_EQ(ix->text, "ab\r\ncd");
  ASSERT_EQ(ix->boxes.size(), 6u);
  EXPECT_EQ(ix->boxes[0], (pagerender::Rect{10, 30, 20, 40}));
  EXPECT_EQ(ix->boxes[2], (pagerender::Rect{30, 30, 30, 40}));
  EXPECT_EQ(ix->boxes[3], ix->boxes[2]);
  EXPECT_EQ(ix->boxes[4], (pagerender::Rect{10, 10, 20, 20}));
  EXPECT_EQ(RecognizeImage("nothing", model, {}).error().Text(),
            "pageocr: decode the picture: image: unknown format");
}

TEST(RecognizeImage, ReadsATurnedPictureInTheUprightsPixels) {
  // Read after a quarter turn clockwise of a 100 by 50 picture: a box at x 10 to 20, y 30 to 40
  // of the turned 50 by 100 picture lies at x 30 to 40, y 30 to 40 of the picture given.
  FixedModel model({LineOf({{'a', 10, 30, 20, 40}})}, 1);
  base::Result<pagerender::Index> ix = RecognizeImage(WhitePicture(100, 50), model, {});
  ASSERT_TRUE(ix.ok());
  ASSERT_EQ(ix->boxes.size(), 1u);
  EXPECT_EQ(ix->boxes[0], (pagerender::Rect{30, 10, 40, 20}));
}

}  // namespace
}  // namespace tavry::pageocr
