/*
 * Each test builds a small PDF in memory or reads a fixture, opens it through OpenBytes and checks
 * what Document reports: page sizes, metadata, the SVG, the content box and the list of missing
 * features. OnePage and PageOf write the file text, and MustOpen turns it into an Opened, which
 * keeps the bytes and the document that reads them together. Expected coordinates are in SVG
 * space, with y running down from the top of the page, while the content streams use PDF space
 * with y running up. Tests that need fixtures skip when the folder is absent.
 */
#include "pdfrender/renderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender {

class DocumentTestPeer {
 public:
  // Converts page `index` as Convert does, with a conversion that fails its check.
  static base::Result<Page> FailingConvert(const Document& d, int index) {
    return d.Guarded(index, {}, []() -> base::Result<Page> {
      // The message and this file's path both appear in the text that
      // AnInternalFailureGivesAFailedPage matches, so moving or rewording the check breaks that
      // test.
      guard::Check(false, "index past the table");
      return Page{};
    });
  }
};

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using xref::testing::PdfBuilder;
using xref::testing::StreamBody;

// A one-page file: the page's extra keys, its content and the trailer's extra keys.
std::string OnePage(std::string_view page_keys, std::string_view content,
                    std::string_view trailer = "", std::string_view info = "<< >>") {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R ") +
               std::string(page_keys) + " >>");
  b.Obj(4, StreamBody("", content));
  // Object 5 is always written, but it serves as the information dictionary only when the trailer
  // argument names it with /Info 5 0 R.
  b.Obj(5, info);
  return b.WithTable(std::string("/Root 1 0 R ") + std::string(trailer));
}

// A one-page file: the page's keys (its MediaBox among them) and objects numbered from 4.
std::string PageOf(std::string_view page_keys, const std::vector<std::string>& objects) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R " + std::string(page_keys) + " >>");
  // The first entry becomes object 4, the second object 5 and so on; page_keys must refer to them
  // by those numbers.
  for (size_t i = 0; i < objects.size(); ++i) b.Obj(static_cast<uint32_t>(4 + i), objects[i]);
  return b.WithTable("/Root 1 0 R");
}

// A document with the bytes it reads in place, which live as long as it.
struct Opened {
  // Held through a pointer so that moving an Opened, as a growing vector does, leaves the string
  // where the document reads it; a short std::string moved directly would change address. Declared
  // before doc, so the document is destroyed first.
  std::unique_ptr<std::string> bytes;
  std::unique_ptr<Document> doc;
  Document* operator->() const { return doc.get(); }
};

// A failed open is recorded with EXPECT, which does not stop the test, and leaves doc null; hence
// the ASSERT_NE on doc that follows most calls.
Opened MustOpen(std::string bytes) {
  Opened o{std::make_unique<std::string>(std::move(bytes)), nullptr};
  auto d = OpenBytes(*o.bytes);
  EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error().Text());
  if (d.ok()) o.doc = std::move(*d);
  return o;
}

TEST(Open, Failures) {
  // This check needs no fixtures, so it comes before the skip.
  auto not_pdf = OpenBytes("hello, world");
  ASSERT_FALSE(not_pdf.ok());
  EXPECT_EQ(not_pdf.error(), ErrNotPDF);

  auto dir = testing::Fixtures("pdf/qpdf-qtest");
  if (!dir) GTEST_SKIP() << "the qpdf fixtures are not here";
  std::string bytes = testing::ReadFile(*dir / "enc-XI-R6,V5,O=master.pdf");
  auto locked = OpenBytes(bytes, {.password = "wrong"});
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error(), ErrPasswordRequired);
  EXPECT_TRUE(OpenBytes(bytes, {.password = "master"}).ok());

  // The same file with its cross-reference streams unrecognisable: the scan's trailer no longer
  // names the handler, yet the file is still encrypted, not empty.
  const std::string viewed = testing::ReadFile(*dir / "enc-XI-R6,V5,U=view,O=master.pdf");
  std::string damaged = viewed;
  for (size_t at = damaged.find("/Type /XRef"); at != std::string::npos;
       at = damaged.find("/Type /XRef", at)) {
    // The replacement has the same 11 bytes in length, so every other offset in the file stays
    // right, and it no longer matches the search, so the loop ends.
    damaged.replace(at, 11, "/Type /XXXX");
  }
  // Cuts the file at its last startxref and points to offset 999999 instead. The fixture must
  // contain that keyword: with npos as the position, replace would throw.
  damaged.replace(damaged.rfind("startxref"), std::string::npos, "startxref\n999999\n%%EOF\n");
  auto no_password = OpenBytes(damaged);
  ASSERT_FALSE(no_password.ok());
  EXPECT_EQ(no_password.error(), ErrPasswordRequired);
  auto opened = OpenBytes(damaged, {.password = "view"});
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  // Comparing page counts with the undamaged file shows that the page tree was read after
  // decryption, not merely that the password was accepted.
  EXPECT_EQ((*opened)->NumPages(), (*OpenBytes(viewed, {.password = "view"}))->NumPages());
}

TEST(PageInfo, RotationAndRange) {
  // 450 degrees is a full turn plus 90, so rotation reads 90 and the 612 by 792 box comes out as
  // 792 by 612. UserUnit is reported on its own and is not multiplied into the size.
  std::string bytes = OnePage("/Rotate 450 /CropBox [0 0 612 792] /UserUnit 2", "");
  auto d = MustOpen(bytes);
  ASSERT_NE(d.doc, nullptr);
  EXPECT_EQ(d->NumPages(), 1);
  auto info = d->PageInfo(0);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->width, 792);
  EXPECT_EQ(info->height, 612);
  EXPECT_EQ(info->rotation, 90);
  EXPECT_EQ(info->user_unit, 2);
  // With one page, -1 and 1 are the nearest indexes outside the range on either side.
  for (int bad : {-1, 1}) {
    EXPECT_EQ(d->PageInfo(bad).error(), ErrPageIndex);
    EXPECT_EQ(d->Convert({}, bad).error(), ErrPageIndex);
  }
}

TEST(MetaText, TextStrings) {
  // Title is UTF-16BE with a surrogate pair, D83D DE00, which makes the single character U+1F600.
  // In Author the high surrogate is followed by a plain 0041, so it becomes U+FFFD and the A
  // survives. Subject uses the octal escape 351, which is 0xE9, for the accented letter. Keywords
  // is a number, not a string, and reads as empty.
  std::string bytes =
      OnePage("", "", "/Info 5 0 R",
              "<< /Title <FEFFD83DDE00> /Author <FEFFD83D0041> /Subject (caf\\351) /Keywords 7 >>");
  auto d = MustOpen(bytes);
  ASSERT_NE(d.doc, nullptr);
  EXPECT_EQ(*d->MetaText("Title"), "\U0001F600");
  EXPECT_EQ(*d->MetaText("Author"), "\uFFFDA");
  EXPECT_EQ(*d->MetaText("Subject"), "caf\u00e9");
  EXPECT_EQ(*d->MetaText("Keywords"), "");
  // Keys are case-sensitive, and an absent key gives an empty string, not an error.
  EXPECT_EQ(*d->MetaText("title"), "");

  auto bare = MustOpen(OnePage("", ""));
  EXPECT_EQ(*bare->MetaText("Title"), "");
}

TEST(Convert, PictureAndContentBox) {
  auto d = MustOpen(OnePage("", "1 0 0 rg 0 0 612 792 re f 0 0 1 rg 100 100 50 20 re f"));
  ASSERT_NE(d.doc, nullptr);
  auto page = d->Convert({}, 0);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->index, 0);
  EXPECT_TRUE(page->complete);
  EXPECT_THAT(page->missing, IsEmpty());
  EXPECT_THAT(page->svg, StartsWith("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"612pt\""));
  // The rectangle spans y 100 to 120 from the bottom; on a page 792 high that becomes 792 - 100 =
  // 692 and 792 - 120 = 672. The content box below starts at 672, its top edge.
  EXPECT_THAT(page->svg,
              HasSubstr("<path d=\"M100 692 150 692 150 672 100 672Z\" fill=\"#00f\"/>"));
  // The full-page background does not count.
  EXPECT_EQ(page->content_box.x, 100);
  EXPECT_EQ(page->content_box.y, 672);
  EXPECT_EQ(page->content_box.w, 50);
  EXPECT_EQ(page->content_box.h, 20);

  auto blank = MustOpen(OnePage("", "1 0 0 rg 0 0 612 792 re f"));
  auto empty = blank->Convert({}, 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->content_box.Empty());
  EXPECT_EQ(empty->content_box.x, 0);
}

TEST(Convert, IncompleteAndCancelled) {
  auto d =
      MustOpen(OnePage("/Resources << /ColorSpace << /Bad [/Foo] >> >>", "/Bad cs 0 0 1 1 re f"));
  ASSERT_NE(d.doc, nullptr);
  auto page = d->Convert({}, 0);
  ASSERT_TRUE(page.ok());
  // A colour space that cannot be read still gives an ok result, with the gap named in missing;
  // only the cancelled conversion below returns an error.
  EXPECT_FALSE(page->complete);
  EXPECT_THAT(page->missing, ElementsAre("fill color space"));

  std::stop_source stop;
  // Stop is requested before Convert starts, so the outcome does not depend on timing.
  stop.request_stop();
  auto cancelled = d->Convert({stop.get_token()}, 0);
  EXPECT_FALSE(cancelled.ok());
}

// Streams compressed with a filter we lack (Brotli) are not read as operators: the page says
// what it could not draw and draws the rest.
TEST(Convert, StreamsBehindAnUnknownFilterAreMissing) {
  auto d = MustOpen(PageOf(
      "/MediaBox [0 0 100 100] /Contents [4 0 R 5 0 R] /Resources << /XObject << /X 6 0 R >> >>",
      {StreamBody("", "10 10 20 20 re f /X Do"),
       StreamBody("/Filter /BrotliDecode", "\x0b\x12\x80 1 0 0 rg"),
       StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Filter /BrotliDecode",
                  "\x0b\x12\x80 50 50 20 20 re f")}));
  ASSERT_NE(d.doc, nullptr);
  auto page = d->Convert({}, 0);
  ASSERT_TRUE(page.ok());
  EXPECT_FALSE(page->complete);
  EXPECT_THAT(page->missing,
              ElementsAre("content: unsupported filter (filter: unknown filter \"BrotliDecode\")",
                          "form: unsupported filter (filter: unknown filter \"BrotliDecode\")"));
  // Only the 20-wide rectangle at x 10 counts. Had the form's readable tail been run as operators,
  // its rectangle at x 50 to 70 would have stretched the box to 60.
  EXPECT_NEAR(page->content_box.w, 20, 0.5);
}

// WebKit cuts off a picture past 32,767 pixels on a side: one 40,000 pixels wide is written at
// the size it is shown at (200 points at 144 dpi), its two rows kept.
TEST(Convert, APictureWiderThanViewersDrawIsShrunkToThePage) {
  std::string rows;
  // One byte a pixel: in both rows the left 20,000 pixels are black and the rest white.
  for (int i = 0; i < 2 * 40000; ++i) rows += static_cast<char>(i % 40000 < 20000 ? 0 : 255);
  auto d = MustOpen(
      PageOf("/MediaBox [0 0 300 100] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >>",
             {StreamBody("", "q 200 0 0 20 10 10 cm /Im Do Q"),
              StreamBody("/Type /XObject /Subtype /Image /Width 40000 /Height 2 /ColorSpace "
                         "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                         xref::testing::Deflate(rows))}));
  ASSERT_NE(d.doc, nullptr);
  auto page = d->Convert({}, 0, {.workers = 1});
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(page->complete);
  const std::string tag = "data:image/png;base64,";
  const size_t at = page->svg.find(tag);
  ASSERT_NE(at, std::string::npos);
  const size_t end = page->svg.find('"', at);
  auto png = base::FromBase64(page->svg.substr(at + tag.size(), end - at - tag.size()));
  // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type at 4 bytes each,
  // so the width lies at byte 16 and the height at byte 20; 24 bytes must be there before be32
  // reads them.
  ASSERT_TRUE(png && png->size() > 24);
  const auto be32 = [&](size_t i) {
    return uint32_t{(*png)[i]} << 24 | uint32_t{(*png)[i + 1]} << 16 |
           uint32_t{(*png)[i + 2]} << 8 | (*png)[i + 3];
  };
  // 200 points are 200 / 72 inches, which at 144 dpi makes 400 pixels. The 20-point height would
  // allow 40 rows, so the two rows are not reduced.
  EXPECT_EQ(be32(16), 400u);  // IHDR width
  EXPECT_EQ(be32(20), 2u);    // and height
}

TEST(Convert, OptionsAbsentEqualZero) {
  auto d = MustOpen(OnePage("", "0.3 w 1 2 m 3.33333 4 l S"));
  ASSERT_NE(d.doc, nullptr);
  EXPECT_EQ(d->Convert({}, 0)->svg, d->Convert({}, 0, ConvertOptions{})->svg);
  // At a precision of 0.1, 3.33333 is written as 3.3, while whole numbers carry no decimals.
  EXPECT_THAT(d->Convert({}, 0, {.precision = 0.1})->svg, HasSubstr("d=\"M1 790 3.3 788\""));
}

TEST(Convert, AnInternalFailureGivesAFailedPage) {
  auto d = MustOpen(OnePage("/Rotate 90", "0 0 1 1 re f"));
  ASSERT_NE(d.doc, nullptr);
  auto page = DocumentTestPeer::FailingConvert(*d.doc, 0);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->index, 0);
  EXPECT_FALSE(page->complete);
  ASSERT_EQ(page->missing.size(), 1u);
  EXPECT_THAT(page->missing[0],
              ::testing::MatchesRegex("page 0: internal error: index past the table \\(at "
                                      "pdfrender/renderer_test.cpp:[0-9]+\\)"));
  // The failed page keeps the real page size, turned by /Rotate 90, so the result is still a
  // well-formed, empty SVG.
  EXPECT_EQ(page->svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"792pt\" height=\"612pt\" "
            "viewBox=\"0 0 792 612\" data-quirnalt=\"1\"></svg>\n");
  EXPECT_THAT(page->chars, IsEmpty());
  EXPECT_TRUE(page->content_box.Empty());
}

TEST(Convert, PagesOfOneDocumentOnSeveralThreads) {
  auto dir = testing::Fixtures("pdf/pdf-differences");
  if (!dir) GTEST_SKIP() << "the pdf-differences fixtures are not here";
  std::vector<Opened> docs;
  std::vector<std::string> want;
  for (const auto& file : testing::PdfFiles(*dir)) {
    Opened o{std::make_unique<std::string>(testing::ReadFile(file)), nullptr};
    auto d = OpenBytes(*o.bytes);
    if (!d.ok()) continue;
    o.doc = std::move(*d);
    docs.push_back(std::move(o));
    // The reference is made on one thread before the others start. It is a flat list of pages in
    // document order, which the threads below map back to a document and page.
    for (int i = 0; i < docs.back()->NumPages(); i++)
      want.push_back(docs.back()->Convert({}, i)->svg);
  }
  // Every thread converts every page of every document, each thread starting elsewhere.
  constexpr int kThreads = 4;
  // Sized in full beforehand, so each thread writes only to its own row and no lock is needed.
  std::vector<std::vector<std::string>> got(kThreads, std::vector<std::string>(want.size()));
  {
    // The inner scope matters: the jthread destructors join at its end, before got is compared.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; t++) {
      threads.emplace_back([&, t] {
        for (size_t k = 0; k < want.size(); k++) {
          // With 10 pages in all, the four threads start at 0, 2, 5 and 7 and wrap round.
          size_t at = (k + t * want.size() / kThreads) % want.size();
          size_t n = at;
          // Walks the flat index down to a page: with documents of 2 and 3 pages, index 3 passes
          // the first, leaving n = 1, the second page of the second document.
          for (const Opened& d : docs) {
            if (n < static_cast<size_t>(d->NumPages())) {
              got[t][at] = d->Convert({}, static_cast<int>(n))->svg;
              break;
            }
            n -= d->NumPages();
          }
        }
      });
    }
  }
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(got[t], want) << "thread " << t;
}

}  // namespace
}  // namespace tavry::pdfrender
