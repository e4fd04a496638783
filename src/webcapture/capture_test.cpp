/*
 * Checks validation faults by their exact text, the forms a name can take, and the height, box and
 * index a capture yields. The shared starting point is a small valid capture, which the cases
 * alter in the fields they are about, so a failure points at that change.
 */
#include "webcapture/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "webcapture/wire_builder_test_util.h"

namespace tavry::webcapture {
namespace {

using testing::PngOfSize;
using testing::PngStrip;

// Valid as returned, with title and chars left empty. The strips add up to 1000 + 1000 + 250 =
// 2250 page units, and later expectations lean on these heights: raising strip 2 to 998,001 brings
// the page to 1,000,001, one past the limit.
Capture Good() {
  Capture c;
  c.url = "https://example.com/a";
  c.width = 1280;
  c.strips = {{PngStrip(4, 4, 0), 1000}, {PngStrip(4, 4, 1), 1000}, {PngStrip(4, 2, 2), 250}};
  return c;
}

// Comparing whole messages pins the order of the checks as well as the wording. With 4097 strips
// the page is also too tall, so that case shows the count is judged first.
TEST(ValidateTest, Faults) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::function<void(Capture&)> change;
    std::string error;  // "" when valid
  } cases[] = {
      {"good", [](Capture&) {}, ""},
      {"capitals in the scheme", [](Capture& c) { c.url = "HTTP://Example.com/x"; }, ""},
      {"no text is fine", [](Capture& c) { c.chars.clear(); }, ""},
      {"ftp", [](Capture& c) { c.url = "ftp://example.com/f"; },
       "webcapture: ftp is not a scheme this captures"},
      {"no scheme", [](Capture& c) { c.url = "example.com/page"; },
       "webcapture: \"example.com/page\" is not a page address"},
      {"empty host", [](Capture& c) { c.url = "http:///page"; },
       "webcapture: \"http:///page\" is not a page address"},
      {"opaque", [](Capture& c) { c.url = "https:example.com"; },
       "webcapture: \"https:example.com\" is not a page address"},
      {"does not parse", [](Capture& c) { c.url = "http://a b/"; },
       "webcapture: \"http://a b/\" is not a page address"},
      {"control character", [](Capture& c) { c.url = "http://a/\n"; },
       "webcapture: \"http://a/\\n\" is not a page address"},
      {"width 0", [](Capture& c) { c.width = 0; },
       "webcapture: the capture has no width, so it has no paper"},
      {"width NaN", [=](Capture& c) { c.width = kNaN; },
       "webcapture: the capture has no width, so it has no paper"},
      {"width infinite", [=](Capture& c) { c.width = kInf; },
       "webcapture: the capture has no width, so it has no paper"},
      {"width past a million", [](Capture& c) { c.width = 1'000'001; },
       "webcapture: the capture has no width, so it has no paper"},
      {"no strips", [](Capture& c) { c.strips.clear(); }, "webcapture: the capture has no picture"},
      {"4097 strips", [](Capture& c) { c.strips.resize(4097, c.strips[0]); },
       "webcapture: the capture has 4097 strips, over the 4096 limit"},
      {"second strip without height, and without bytes",
       [](Capture& c) {
         // Two faults in one strip: the height is checked before the bytes, so only the height is
         // reported.
         c.strips[1].h = 0;
         c.strips[1].png.clear();
       },
       "webcapture: strip 1 has no height"},
      {"height NaN", [=](Capture& c) { c.strips[2].h = kNaN; },
       "webcapture: strip 2 has no height"},
      {"height infinite", [=](Capture& c) { c.strips[0].h = kInf; },
       "webcapture: strip 0 has no height"},
      {"page height past a million", [](Capture& c) { c.strips[2].h = 998'001; },
       "webcapture: strip 2 has no height"},
      {"first strip empty", [](Capture& c) { c.strips[0].png.clear(); },
       "webcapture: strip 0 has no bytes"},
      {"a strip of HTML", [](Capture& c) { c.strips[1].png = "<html><body>hi</body></html>"; },
       "webcapture: strip 1 is not a PNG picture"},
      {"a PNG signature alone", [](Capture& c) { c.strips[1].png.resize(8); },
       "webcapture: strip 1 is not a PNG picture"},
      {"a box that is not finite",
       [=](Capture& c) {
         // Box 0 is finite and box 1 holds a NaN, so the message has to carry index 1, counted
         // from 0.
         c.chars = {{'a', {0, 0, 1, 1}}, {'b', {0, kNaN, 1, 1}}};
       },
       "webcapture: the box of character 1 is not finite"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so one change cannot reach the next.
    Capture capture = Good();
    c.change(capture);
    base::Result<void> got = capture.Validate();
    EXPECT_EQ(got.ok() ? "" : got.error().Text(), c.error) << c.name;
  }
}

TEST(ValidateTest, PictureBytesLimit) {
  Capture c = Good();
  // Half the limit is 67,108,864 bytes, so two strips reach 134,217,728 exactly and pass; one more
  // byte gives the 134,217,729 in the message. Neither strip is over the limit by itself, so it is
  // the sum that is tested.
  c.strips = {{PngOfSize(kMaxPictureBytes / 2), 100}, {PngOfSize(kMaxPictureBytes / 2), 100}};
  EXPECT_TRUE(c.Validate().ok());
  c.strips[1].png = PngOfSize(kMaxPictureBytes / 2 + 1);
  EXPECT_EQ(c.Validate().error().Text(),
            "webcapture: the capture is 134217729 bytes, over the 134217728 limit");
}

// The row with "my%20notes.html?q=1#top" shows that the path arrives decoded, without query or
// fragment, and that the port stays with the host. In the "Tab" row U+0085 is a control character
// written in two bytes, and both go.
TEST(NameTest, Forms) {
  struct Case {
    std::string title, url, name;
  } cases[] = {
      {"  The Guide \t", "https://example.com/", "The Guide"},
      {"   ", "https://example.com/docs/guide.html", "example.com/guide"},
      {"", "https://example.com/", "example.com"},
      {"", "https://example.com", "example.com"},
      {"", "https://example.com/a/b/", "example.com/b"},
      {"", "https://example.com/page.HTML", "example.com/page.HTML"},
      {"", "https://example.com/.html", "example.com"},
      {"", "https://example.com:8080/my%20notes.html?q=1#top", "example.com:8080/my notes"},
      {"", "http://a b/c", "http://a b/c"},
      {"Tab\there\x7f and \xc2\x85next", "https://x/", "Tabhere and next"},
      {std::string(150, 'a') + std::string(100, 'b'), "https://x/",
       std::string(150, 'a') + std::string(50, 'b')},
      {std::string(300, 'a') + "", "https://x/", std::string(200, 'a')},
  };
  for (const Case& c : cases) {
    Capture capture = Good();
    capture.title = c.title;
    capture.url = c.url;
    EXPECT_EQ(capture.Name(), c.name) << c.title << " " << c.url;
  }
  Capture astral = Good();
  astral.title = "";
  for (int i = 0; i < 250; ++i) astral.title += "\U0001F600";
  // 250 emoji of four bytes each are cut to 200 code points, which is 800 bytes; a limit counted
  // in bytes would give another size.
  EXPECT_EQ(astral.Name().size(), 200u * 4);
}

TEST(CaptureTest, HeightBoxAndIndex) {
  Capture c = Good();
  // 0x1F600 takes four bytes in UTF-8, so the index has five bytes of text but two boxes.
  c.chars = {{'H', {1, 2, 3, 4}}, {0x1F600, {5, 6, 7, 8}}};
  EXPECT_EQ(c.Height(), 2250);
  EXPECT_EQ(c.Box(), (pagerender::PageBox{1280, 2250}));
  pagerender::Index ix = c.Index();
  EXPECT_EQ(ix.box, (pagerender::PageBox{1280, 2250}));
  EXPECT_EQ(ix.text, "H\U0001F600");
  EXPECT_EQ(ix.boxes, (std::vector<pagerender::Rect>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
  EXPECT_TRUE(ix.MarshalBinary().ok());
  EXPECT_EQ(Capture{}.Height(), 0);
  EXPECT_EQ(Capture{}.Index().text, "");
}

}  // namespace
}  // namespace tavry::webcapture
