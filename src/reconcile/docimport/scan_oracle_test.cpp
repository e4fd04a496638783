// Scans made the way a scanner would: a text PDF in Courier rendered at 300 dpi by pdftoppm and
// wrapped again as a PDF, as JPEG by img2pdf and as CCITT G4 by tiff2pdf, upright and turned.
// Imported and read by the glyph recogniser (its templates cut from a sheet rendered the same
// way), each scan's text must equal the source's, with every character's box within 2 points of
// the box mutool gives the same character of the source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ocr/glyph_model.h"
#include "pagerender/sample_pdf_test_util.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "reconcile/docimport/import_test_util.h"
#include "reconcile/docimport/page_text.h"
#include "reconcile/docimport/recognize.h"
#include "thumb/picture.h"

namespace tavry::reconcile::docimport {
namespace {

using pagerender::testing::SamplePage;
using pagerender::testing::SamplePdf;
using pagerender::testing::TextAt;
using pdfrender::testing::ReadFile;
using pdfrender::testing::RunCommand;

// Pixels to a point, about 4.17: a page of 612 by 792 points renders as 2550 by 3300 pixels.
constexpr double kDpi = 300, kPx = kDpi / 72;
// The model gets templates at these sizes only, so the lines in kLines keep to them.
constexpr double kSizes[] = {12, 18};
// Courier's advance is 600 thousandths of the em.
constexpr double kAdvance = 0.6;
// The 66 characters that get templates. Text added to kLines must stay within them, blanks aside,
// to be readable.
const std::u32string kCharset =
    U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,:-";

struct Source {
  double size;
  double y;  // baseline, points from the bottom
  std::string text;
};
// Listed from the top of the page down, the order in which Expected joins them and the recognised
// text must come.
const std::vector<Source> kLines = {{18, 700, "Invoice 2024-117"},
                                    {12, 660, "Total due: 41.50 by March"},
                                    {12, 640, "Paid by card, thank you."}};

// Gives each test a scratch directory for the files passed between command line tools, and the
// steps shared by both tests: rendering, cutting the model's templates, and importing and reading
// a scan.
class Scans : public ::testing::Test {
 protected:
  void SetUp() override {
    // One missing tool skips both tests, though the turned scan needs only some of them.
    for (const char* tool : {"pdftoppm", "img2pdf", "tiff2pdf", "tiffcp", "mutool"}) {
      if (RunCommand(std::string("command -v ") + tool).status != 0) {
        GTEST_SKIP() << tool << " is missing";
      }
    }
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = std::filesystem::path(::testing::TempDir()) / ("scans_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void Write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a command opens it.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // The page of `pdf` at 300 dpi in grey, as PNG bytes.
  std::string Render(const std::string& pdf, const std::string& name) const {
    // The PDF stays in the directory beside the picture, and later commands use it under this
    // name.
    Write(name + ".pdf", pdf);
    EXPECT_EQ(RunCommand("pdftoppm -r 300 -gray -png -singlefile " + Path(name + ".pdf") + " " +
                         Path(name))
                  .status,
              0);
    return ReadFile(Path(name + ".png"));
  }

  // Draws a sheet of known characters at known places and describes the same places in pixels, so
  // that FromSheet can cut a template for each character at each size. Sheet and layout must
  // change together: a shift in one alone would cut the wrong pixels.
  ocr::GlyphModel Model() const {
    ocr::SheetLayout layout;
    layout.x0 = 36 * kPx;
    std::string content;
    double y = 760;
    for (size_t s = 0; s < std::size(kSizes); ++s) {
      // At 12 points the advance is 30 pixels and the em 50; at 18 points they are 45 and 75.
      layout.advances.push_back(kAdvance * kSizes[s] * kPx);
      layout.ems.push_back(kSizes[s] * kPx);
      // Twenty characters to a line make four lines a size, the last with six. The height runs on
      // between sizes: baselines at 760, 736, 712 and 688 points, then 664, 628, 592 and 556.
      for (size_t from = 0; from < kCharset.size(); from += 20, y -= 2 * kSizes[s]) {
        std::u32string chars = kCharset.substr(from, 20);
        std::string shown;
        // A blank after each character keeps neighbours apart, so characters stand two advances
        // from each other. The layout's own list leaves the blanks out.
        for (char32_t c : chars) shown += std::string(1, static_cast<char>(c)) + " ";
        content += TextAt(36, y, kSizes[s], shown) + "\n";
        // The layout measures baselines in pixels from the top, the PDF in points from the bottom:
        // 760 becomes 32 points down, about 133 pixels.
        layout.lines.push_back({(792 - y) * kPx, s, chars});
      }
    }
    // How far the boxes of the face that stands in for Courier reach above and below the
    // baseline, as mutool gives them.
    layout.ascent = 0.932;
    layout.descent = 0.317;
    base::Result<thumb::Rgba> sheet =
        thumb::DecodePng(Render(SamplePdf({{612, 792, content}}, "", "Courier"), "sheet"));
    EXPECT_TRUE(sheet.ok());
    ocr::Gray gray{sheet->width, sheet->height, {}};
    // The render is grey, so the first of a pixel's four channels is enough.
    for (size_t i = 0; i < sheet->pixels.size(); i += 4) gray.pixels.push_back(sheet->pixels[i]);
    return ocr::GlyphModel::FromSheet(gray, layout);
  }

  std::string SourcePdf() const {
    std::string content;
    for (const Source& l : kLines) content += TextAt(72, l.y, l.size, l.text) + "\n";
    return SamplePdf({{612, 792, content}}, "", "Courier");
  }

  // The recognised page text of the scan `pdf` after one pass.
  pagerender::Index Read(const std::string& pdf, const ocr::GlyphModel& model) {
    MemoryVault vault;
    ImportOutcome out = ImportDocument(vault, testing::Request(pdf, "scan.pdf"));
    EXPECT_TRUE(out.err.ok()) << out.err.error().Text();
    EXPECT_EQ(ScansWaiting(vault, {}), 1);
    PassOutcome pass = RecognizePagesIn(vault, {}, {}, 0, nullptr, {"glyphs", &model, {}});
    EXPECT_TRUE(pass.err.ok()) << pass.err.error().Text();
    EXPECT_EQ(pass.progress.done, 1);
    std::vector<canvas::Element> pages = testing::PagesOf(vault, out.path);
    std::optional<pagerender::Index> ix =
        pages.empty() ? std::nullopt : PageIndex(vault, pages[0].Get("ix"));
    // An empty index when the page can't be read back makes the caller's text comparison fail
    // instead of ending the run here.
    return ix.value_or(pagerender::Index{});
  }

  std::filesystem::path dir_;
};

std::string Expected() {
  std::string out;
  for (const Source& l : kLines) out += (out.empty() ? "" : "\r\n") + l.text;
  return out;
}

TEST_F(Scans, JpegAndG4ScansReadAsTheirSource) {
  const ocr::GlyphModel model = Model();
  // Two sizes of 66 characters make 132 templates; a sheet cut wrongly shows here, before a scan
  // is read.
  ASSERT_EQ(model.Templates(), 2 * kCharset.size());
  const std::string source = SourcePdf();
  // Called for the page.pdf it leaves behind; the returned picture is not needed.
  Render(source, "page");
  ASSERT_EQ(
      RunCommand("pdftoppm -r 300 -gray -jpeg -singlefile " + Path("page.pdf") + " " + Path("page"))
          .status,
      0);
  // The page size is stated so that the scan's points match the source's and the boxes can be
  // compared directly.
  ASSERT_EQ(
      RunCommand("img2pdf --pagesize 612ptx792pt -o " + Path("jpeg.pdf") + " " + Path("page.jpg"))
          .status,
      0);
  // G4 codes pictures of two levels only, hence a separate render in black and white.
  ASSERT_EQ(
      RunCommand("pdftoppm -r 300 -mono -tiff -singlefile " + Path("page.pdf") + " " + Path("mono"))
          .status,
      0);
  ASSERT_EQ(RunCommand("tiffcp -c g4 " + Path("mono.tif") + " " + Path("g4.tif")).status, 0);
  ASSERT_EQ(RunCommand("tiff2pdf -o " + Path("g4.pdf") + " " + Path("g4.tif")).status, 0);

  // mutool's boxes of the source, top-left origin: the non-blank characters in order.
  const std::string stext = RunCommand("mutool draw -F stext -o - " + Path("page.pdf")).out;
  // A quad lists four corners as x and y: upper left, upper right, lower left, lower right. Groups
  // 1 and 2 thus give left and top, 7 and 8 right and bottom, and 9 the character.
  std::regex quad(
      R"re(<char quad="([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+)"[^>]* c="([^"]*)")re");
  struct Want {
    std::string c;
    double left, top, right, bottom;
  };
  std::vector<Want> want;
  for (auto it = std::sregex_iterator(stext.begin(), stext.end(), quad);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[9] == " ") continue;
    want.push_back({(*it)[9], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[7]),
                    std::stod((*it)[8])});
  }
  ASSERT_FALSE(want.empty()) << stext.substr(0, 500);

  for (const char* scan : {"jpeg.pdf", "g4.pdf"}) {
    pagerender::Index ix = Read(ReadFile(Path(scan)), model);
    EXPECT_EQ(ix.text, Expected()) << scan;
    // Boxes are compared only under equal text, since one lost character would pair all later ones
    // wrongly.
    if (ix.text != Expected()) continue;
    size_t k = 0, i = 0;
    // The index has boxes for blanks and line ends too, while want has none, so i moves with every
    // character and k only with visible ones. The first "2" of "2024" is box 8 but want 7.
    for (size_t at = 0; at < ix.text.size(); ++at, ++i) {
      const char c = ix.text[at];
      if (c == ' ' || c == '\r' || c == '\n') continue;
      ASSERT_LT(k, want.size());
      const pagerender::Rect& r = ix.boxes[i];
      EXPECT_EQ(std::string(1, c), want[k].c) << scan;
      EXPECT_NEAR(r.left, want[k].left, 2) << scan << " " << c;
      EXPECT_NEAR(r.right, want[k].right, 2) << scan << " " << c;
      // Index boxes count up from the bottom of the page and mutool's down from the top, so the
      // heights are flipped over 792.
      EXPECT_NEAR(792 - r.top, want[k].top, 2) << scan << " " << c;
      EXPECT_NEAR(792 - r.bottom, want[k].bottom, 2) << scan << " " << c;
      ++k;
    }
  }
}

TEST_F(Scans, ATurnedScanReadsUpright) {
  const ocr::GlyphModel model = Model();
  base::Result<thumb::Rgba> page = thumb::DecodePng(Render(SourcePdf(), "page"));
  ASSERT_TRUE(page.ok());
  ocr::Gray gray{page->width, page->height, {}};
  for (size_t i = 0; i < page->pixels.size(); i += 4) gray.pixels.push_back(page->pixels[i]);
  // A quarter turn swaps the sides, to 3300 by 2550 pixels, which is why the page size below is
  // 792 by 612.
  const ocr::Gray turned = ocr::Turn(gray, 1);
  thumb::Rgb rgb{turned.width, turned.height, {}};
  // The encoder takes three channels, so each grey value is repeated.
  for (uint8_t v : turned.pixels) rgb.pixels.insert(rgb.pixels.end(), {v, v, v});
  Write("turned.jpg", *thumb::EncodeJpeg(rgb, 95));
  ASSERT_EQ(RunCommand("img2pdf --pagesize 792ptx612pt -o " + Path("turned.pdf") + " " +
                       Path("turned.jpg"))
                .status,
            0);
  EXPECT_EQ(Read(ReadFile(Path("turned.pdf")), model).text, Expected());
}

}  // namespace
}  // namespace tavry::reconcile::docimport
