// Embedded PDFs over a real vault: PDFs made by the test stored as attachments, document
// whiteboards saved as files.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "canvas/svg.h"
#include "pagerender/sample_pdf_test_util.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/file_manager_move_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

using pagerender::testing::SamplePage;
using pagerender::testing::SamplePdf;
using pagerender::testing::TextAt;

// The same page three times, since the tests look only at the count and at the first page being
// drawn.
std::string ThreePages() {
  SamplePage p;
  p.content = TextAt(72, 700, 12, "First");
  return SamplePdf({p, p, p});
}

// A PDF of exactly `size` bytes: the padding is an information title no page reads.
std::string PdfOfSize(size_t size) {
  // The one-letter title already counts for one byte, hence the + 1: if that PDF took 600 bytes
  // and 1000 were wanted, the first try would pad with 401. The size must not be below the bare
  // PDF's, or the subtraction wraps.
  SamplePage p;
  p.content = TextAt(72, 700, 12, "Padded");
  size_t pad = size - SamplePdf({p}, "a").size() + 1;
  for (;;) {
    std::string pdf = SamplePdf({p}, std::string(pad, 'a'));
    if (pdf.size() == size) return pdf;
    // When the PDF came out too large the difference wraps, and adding it wraps back, so pad
    // shrinks by the right amount.
    pad += size - pdf.size();  // the offsets' digits grew or shrank
  }
}

// Each test gets a vault of its own in a fresh directory. Stored puts a PDF in as an attachment,
// Board adds a whiteboard naming it as its source, and the tests then ask documents() about the
// reference.
class PdfEmbeds : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the vault is opened, because Board writes its whiteboards as plain files.
    PlainFilesOn(dir_);
    c_ = OpenSettled(dir_);
  }
  // Stores any bytes as a PDF without looking at them, which lets a test store a damaged one.
  std::string Stored(const std::string& bytes) {
    std::istringstream in(bytes);
    return FormAssetRef(c_->assets().ImportAsset(in, "application/pdf").value(), "x.pdf");
  }
  // A document whiteboard showing `source`, with `pages` page elements.
  void Board(const std::string& rel, const std::string& source, int pages) {
    std::vector<canvas::Element> elements;
    for (int i = 0; i < pages; ++i) {
      // Page numbers start at 1 while ids and order keys start at 0: three pages are p0 to p2 with
      // pg "1" to "3".
      elements.push_back({"p" + std::to_string(i),
                          "page",
                          "a" + std::to_string(i),
                          0,
                          {{"pg", std::to_string(i + 1)}}});
    }
    canvas::Doc head;
    head.kind = "document";
    head.source = source;
    Save(dir_, rel, canvas::Marshal(elements, head));
    c_->OnFileChanged(rel);
    // Waits for the path to reach the index, 6000 tries 5 ms apart, so about 30 seconds before it
    // fails.
    for (int i = 0; i < 6000; ++i) {
      if (Inside(*c_).index().IDForPath(rel)) {
        // DocumentFrom reads stored projections, so the new whiteboard's has to be written before
        // the test asks.
        c_->live().FlushProjections();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A fatal failure leaves only this helper; the calling test goes on, already marked as failed.
    FAIL() << rel << " was not taken in";
  }
  void Move(const std::string& from, const std::string& to) {
    auto moved = MoveAsAFileManager(*c_, dir_, from, to);
    ASSERT_TRUE(moved.ok()) << moved.error().Text();
  }
  // Declared before the vault, so that it is destroyed after it and the vault closes while its
  // directory is still there.
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
};

TEST_F(PdfEmbeds, APdfHeldHereIsCountedAndDrawn) {
  const std::string pdf = ThreePages();
  const std::string ref = Stored(pdf);
  // Three pages counted from the PDF itself, no whiteboard, no thumb, and held here.
  PDFDetails want{3, static_cast<int64_t>(pdf.size()), "", "", true};
  EXPECT_EQ(c_->documents().PDFDetails(ref), want);
  EXPECT_FALSE(c_->documents().DocumentFrom(ref).has_value());
  auto svg = c_->documents().PDFFirstPage(ref);
  ASSERT_TRUE(svg.ok()) << svg.error().Text();
  EXPECT_NE(svg->find("<svg"), std::string::npos);

  // Damaged: a clear error, no pages, and nothing remembered that would hide a later repair.
  const std::string damaged = "%PDF-1.4\nnot really a PDF at all\n";
  const std::string bad = Stored(damaged);
  // The second round would differ if the first had remembered the failure.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(c_->documents().PDFDetails(bad),
              (PDFDetails{0, int64_t(damaged.size()), "", "", true}));
    auto page = c_->documents().PDFFirstPage(bad);
    ASSERT_FALSE(page.ok());
    // Searching backwards from position 0 can only match at the start, so this checks the prefix:
    // the error must come from opening the PDF.
    EXPECT_EQ(page.error().Text().rfind("pagerender: open: ", 0), 0u) << page.error().Text();
  }

  // None of these parses as a reference; the last has the prefix but too short a digest.
  for (const char* target : {"x.pdf", "", "tavry-asset:abc"}) {
    EXPECT_EQ(c_->documents().PDFDetails(target), PDFDetails{}) << target;
    EXPECT_FALSE(c_->documents().DocumentFrom(target).has_value()) << target;
    EXPECT_EQ(c_->documents().PDFFirstPage(target).error().Text(),
              "reconcile: \"" + std::string(target) + "\" is not a reference");
  }
  // A well-formed reference to an attachment never stored: details stay at their defaults, while
  // the first page is an error.
  const std::string absent = "tavry-asset:" + std::string(64, 'c') + ".pdf";
  EXPECT_EQ(c_->documents().PDFDetails(absent), PDFDetails{});
  EXPECT_FALSE(c_->documents().PDFFirstPage(absent).ok());
}

TEST_F(PdfEmbeds, TheWhiteboardMadeFromAPdfGivesItsPagesAndPath) {
  // Imported elsewhere: the PDF itself is not held here.
  const std::string away = "tavry-asset:" + std::string(64, 'd') + ".pdf";
  Board("Docs/Paper.svg", away, 12);
  // The 12 comes from the page elements; the size stays 0 because no manifest is known here.
  EXPECT_EQ(c_->documents().PDFDetails(away), (PDFDetails{12, 0, "Docs/Paper.svg", "", false}));
  EXPECT_EQ(c_->documents().DocumentFrom(away), "Docs/Paper.svg");
  EXPECT_FALSE(c_->documents().PDFFirstPage(away).ok());

  // A new whiteboard is seen at once; without page elements the PDF's own count serves.
  const std::string held = Stored(ThreePages());
  // The first whiteboard's map is already built, so this one is found only if the changed set
  // causes a new reading.
  Board("Docs/Held.svg", held, 0);
  EXPECT_EQ(c_->documents().DocumentFrom(held), "Docs/Held.svg");
  EXPECT_EQ(c_->documents().PDFDetails(held).pages, 3);

  // The id stays while the path changes, so both calls must look the path up again.
  Move("Docs/Paper.svg", "Archive/Paper 2.svg");
  EXPECT_EQ(c_->documents().DocumentFrom(away), "Archive/Paper 2.svg");
  EXPECT_EQ(c_->documents().PDFDetails(away).document, "Archive/Paper 2.svg");
}

TEST_F(PdfEmbeds, OnlyPdfsUpTo64MiBAreReadForPages) {
  // 64 << 20 is 67,108,864 bytes, exactly the limit, which is inclusive.
  const std::string largest = PdfOfSize(size_t{64} << 20);
  ASSERT_EQ(largest.size(), size_t{64} << 20);
  const std::string fits = Stored(largest);
  EXPECT_EQ(c_->documents().PDFDetails(fits).pages, 1);
  EXPECT_TRUE(c_->documents().PDFFirstPage(fits).ok());

  // One byte more after its end: never read, so it need not even open.
  const std::string over = Stored(largest + "\n");
  const PDFDetails details = c_->documents().PDFDetails(over);
  EXPECT_EQ(details.pages, 0);
  // The size comes from the manifest, so it is reported even for a PDF too large to be counted.
  EXPECT_EQ(details.size, (int64_t{64} << 20) + 1);
  EXPECT_TRUE(base::Is(c_->documents().PDFFirstPage(over).error(), ErrPDFNotHere));
}

}  // namespace
}  // namespace tavry::reconcile
