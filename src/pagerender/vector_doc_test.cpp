/*
 * Tests VectorDoc and ExpandPicture end to end on PDFs built in memory by SamplePdf. The early
 * tests open a document and read single pages, plain, timed out or cropped, and often expand the
 * picture again to look at its SVG. The InOrder tests check the order of pages and how the
 * sequence ends, with one worker and with several.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pagerender/pagerender.h"
#include "pagerender/sample_pdf_test_util.h"

namespace tavry::pagerender {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::SamplePdf;
using testing::TextAt;

// Returns null after recording a failure, because gtest's ASSERT macros can't be used in a
// function that returns a value. Each caller therefore asserts on the pointer before using it.
std::unique_ptr<VectorDoc> MustOpen(std::string pdf) {
  base::Result<std::unique_ptr<VectorDoc>> doc = OpenVector(std::move(pdf));
  EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().Text());
  return doc.ok() ? std::move(*doc) : nullptr;
}

// Narrows each rune to one char, so it suits only the ASCII text these samples show.
std::string Text(const VectorPage& p) {
  std::string out;
  for (const Char& c : p.chars) out.push_back(static_cast<char>(c.rune));
  return out;
}

TEST(OpenVector, ReadsEverySizeAndRotation) {
  auto doc = MustOpen(SamplePdf({{612, 792, ""}, {400, 300, "", 90}}, "A Title"));
  ASSERT_TRUE(doc);
  // Boxes hold the size as displayed: the 400 by 300 page turned by 90 degrees reads as 300 by
  // 400.
  EXPECT_THAT(doc->Boxes(), ElementsAre(PageBox{612, 792}, PageBox{300, 400}));
  EXPECT_THAT(doc->Rotations(), ElementsAre(0, 90));
  EXPECT_EQ(*doc->MetaTitle(), "A Title");
}

TEST(OpenVector, KeepsTheRenderersSentinelsMatchable) {
  base::Result<std::unique_ptr<VectorDoc>> doc = OpenVector("hello, world");
  ASSERT_FALSE(doc.ok());
  EXPECT_TRUE(base::Is(doc.error(), pdfrender::ErrNotPDF));
  EXPECT_THAT(doc.error().Text(), ::testing::StartsWith("pagerender: open: "));
}

TEST(VectorDocPage, ConvertsIntoACompactPictureWithCharacters) {
  auto doc = MustOpen(SamplePdf({{612, 792, TextAt(72, 700, 12, "Total due")}}));
  ASSERT_TRUE(doc);
  base::Result<VectorPage> page = doc->Page({}, 0);
  ASSERT_TRUE(page.ok()) << page.error().Text();
  EXPECT_EQ(page->picture.media, "application/vnd.tavry.pdfpage");
  EXPECT_EQ(page->picture.rung, 1);
  EXPECT_TRUE(page->picture.bytes.starts_with(pdfrender::compact::kCompactMagic));
  EXPECT_TRUE(page->complete);
  EXPECT_EQ(Text(*page), "Total due");
  EXPECT_NEAR(page->chars[0].box.left, 72, 0.5);

  // Indexes count from 0 but messages count from 1, so index 1 is reported as page 2.
  base::Result<VectorPage> past = doc->Page({}, 1);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().Text(), "pagerender: page 2 out of range (1 pages)");
}

TEST(VectorDocPage, APageOverItsTimeLimitComesBackEmptyAndIncomplete) {
  auto doc = MustOpen(SamplePdf({{200, 100, TextAt(10, 10, 12, "slow")}}));
  ASSERT_TRUE(doc);
  // A zero limit puts the page's deadline at the moment conversion starts, so the page is over
  // time without the test having to wait. The caller's context has not ended, so the result is a
  // blank page and not an error.
  doc->SetPageLimit(std::chrono::milliseconds(0));
  base::Result<VectorPage> page = doc->Page({}, 0);
  ASSERT_TRUE(page.ok()) << page.error().Text();
  EXPECT_FALSE(page->complete);
  EXPECT_THAT(page->missing, ElementsAre("page took too long"));
  EXPECT_TRUE(page->chars.empty());
  base::Result<std::string> svg = ExpandPicture(page->picture.bytes, 0);
  ASSERT_TRUE(svg.ok());
  EXPECT_THAT(*svg, HasSubstr("viewBox=\"0 0 200 100\""));
}

TEST(VectorDocPageCaptured, CutsToTheContentAndShiftsTheText) {
  // The first page paints only from y 4000 up to 4050. The cut removes the empty 4000 units below
  // and keeps the space above, leaving 5000 - 4000 = 1000. The second page is painted all over, so
  // nothing can be cut and its height stays 5000.
  auto doc = MustOpen(SamplePdf({{612, 5000, "0 4000 100 50 re f " + TextAt(72, 4010, 12, "Hi")},
                                 {612, 5000, "0 0 612 5000 re f"}}));
  ASSERT_TRUE(doc);
  base::Result<CapturedPage> cut = doc->PageCaptured({}, 0);
  ASSERT_TRUE(cut.ok()) << cut.error().Text();
  EXPECT_EQ(cut->width, 612);
  EXPECT_EQ(cut->height, 1000);
  EXPECT_EQ(Text(cut->page), "Hi");
  EXPECT_NEAR(cut->page.chars[0].box.bottom, 10, 4);  // 4010 less the 4000 cut away
  base::Result<std::string> svg = ExpandPicture(cut->page.picture.bytes, 0);
  ASSERT_TRUE(svg.ok());
  EXPECT_THAT(*svg, HasSubstr("viewBox=\"0 0 612 1000\""));

  base::Result<CapturedPage> full = doc->PageCaptured({}, 1);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->height, 5000);
}

TEST(ExpandPicture, LaysPaperUnderAStoredPageAndRefusesOtherBytes) {
  auto doc = MustOpen(SamplePdf({{612, 792, TextAt(72, 700, 12, "x")}}));
  ASSERT_TRUE(doc);
  base::Result<VectorPage> page = doc->Page({}, 0);
  ASSERT_TRUE(page.ok());
  base::Result<std::string> svg = ExpandPicture(page->picture.bytes, 0);
  ASSERT_TRUE(svg.ok()) << svg.error().Text();
  // The leading ">" requires the paper to come straight after the end of a tag, so it lies beneath
  // whatever is drawn later.
  EXPECT_THAT(*svg, HasSubstr(">"
                              R"(<rect x="0" y="0" width="612" height="792" fill="#ffffff"/>)"));

  base::Result<std::string> plain = ExpandPicture("<svg viewBox=\"0 0 1 1\"/>", 0);
  ASSERT_FALSE(plain.ok());
  EXPECT_TRUE(base::Is(plain.error(), ErrNotCompactPicture));
  // At most sixteen bytes of the magic, with no page data after them, must give an error rather
  // than an empty picture.
  EXPECT_FALSE(ExpandPicture(std::string(pdfrender::compact::kCompactMagic).substr(0, 16), 0).ok());
}

std::string ManyPages(int n) {
  std::vector<testing::SamplePage> pages;
  for (int i = 0; i < n; ++i) {
    pages.push_back({300, 200, TextAt(10, 100, 12, "page " + std::to_string(i + 1))});
  }
  return SamplePdf(pages);
}

TEST(InOrder, HandsEveryPageOverInOrderWithAnyNumberOfWorkers) {
  auto doc = MustOpen(ManyPages(10));
  ASSERT_TRUE(doc);
  // The counts include 32, more workers than the ten pages can keep busy.
  for (int workers : {1, 2, 4, 32}) {
    std::vector<std::string> texts;
    doc->InOrder({}, workers, [&](int i, Converted c) {
      // The number of texts gathered so far is the index due next, so a skipped, repeated or early
      // page fails here.
      EXPECT_EQ(i, static_cast<int>(texts.size()));
      EXPECT_FALSE(c.err) << c.err->Text();
      texts.push_back(Text(c.page));
      return true;
    });
    ASSERT_EQ(texts.size(), 10u) << workers;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(texts[i], "page " + std::to_string(i + 1)) << workers;
  }
}

TEST(InOrder, StopsWhenTheConsumerSaysSoOrTheContextEnds) {
  auto doc = MustOpen(ManyPages(10));
  ASSERT_TRUE(doc);
  for (int workers : {1, 3}) {
    int seen = 0;
    // The third call returns false, and no fourth may follow, even if other workers have already
    // converted later pages.
    doc->InOrder({}, workers, [&](int, Converted) { return ++seen < 3; });
    EXPECT_EQ(seen, 3) << workers;

    std::stop_source stop;
    std::vector<int> got;
    std::optional<base::Error> last;
    doc->InOrder({stop.get_token()}, workers, [&](int i, Converted c) {
      got.push_back(i);
      last = c.err;
      // The stop comes while page index 4 is being handed over, after five good calls. Exactly one
      // more call follows, carrying the error, which makes six. Since last is overwritten on each
      // call, it ends up holding that final error.
      if (i == 4) stop.request_stop();
      return true;
    });
    ASSERT_GE(got.size(), 6u) << workers;
    EXPECT_EQ(got.size(), 6u) << workers;
    ASSERT_TRUE(last) << workers;
    EXPECT_EQ(last->Text(), "context canceled");
  }
}

// A context that ends while pages convert, at any moment: the pages before it come whole, then
// one page comes with the context's error and the sequence stops, even when that page's own
// conversion was the one the end cut short.
TEST(InOrder, AContextEndingMidConversionHandsOverItsErrorOnce) {
  auto doc = MustOpen(ManyPages(40));
  ASSERT_TRUE(doc);
  for (int workers : {1, 3}) {
    // The delay before the stop grows by 200 microseconds a round, from 0 to 3800, so that the end
    // can fall at different points of the conversion.
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::to_string(workers) + " workers, round " + std::to_string(round));
      std::stop_source stop;
      std::vector<std::string> errors;
      int pages = 0;
      std::jthread ender([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        stop.request_stop();
      });
      doc->InOrder({stop.get_token()}, workers, [&](int, Converted c) {
        if (c.err) {
          errors.push_back(c.err->Text());
        } else {
          ++pages;
        }
        return true;
      });
      ender.join();
      // With all forty pages delivered there was no page left to carry the error, so the round
      // proves nothing about it.
      if (pages == 40) continue;  // every page was done before the end came
      EXPECT_THAT(errors, ElementsAre("context canceled"));
    }
  }
}

}  // namespace
}  // namespace tavry::pagerender
