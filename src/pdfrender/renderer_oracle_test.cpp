// The renderer against poppler on the shared corpora: page counts, sizes, rotations and titles
// against pdfinfo, and first pages rasterised through one SVG rasteriser against pdftoppm, with
// pdftocairo's SVG through the same rasteriser as the peer that sets the bar.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/picture_test_util.h"
#include "pdfrender/renderer.h"

namespace tavry::pdfrender {
namespace {

using testing::FixtureSlice;
using testing::RunCommand;
using testing::ShellQuote;

const std::initializer_list<std::string> kFolders = {"pdf/qpdf-qtest", "pdf/pdf-differences",
                                                     "pdf/safedocs", "pdf/poppler-test/tests",
                                                     "pdf/poppler-test/unittestcases"};

constexpr int kMaxPagesChecked = 50;

// Files where the object layer and poppler repair damage differently, or where poppler reads what
// the format forbids: not this layer's to settle, and listed so that any new difference fails.
const std::set<std::string> kKnownDifferent = {
    "deep-pages.pdf",                     // a page tree deeper than the walk goes
    "xref-compressed-in-compressed.pdf",  // poppler finds one page more by scanning
    "page_api_2.pdf",
    "duplicate-page-inherited.pdf",  // one page object listed twice
    "UnknownFilter-xrefstm.pdf",
    "direct-pages.pdf",  // pages written as direct objects: poppler gives no box
    "Dialect-DictIsStream.pdf",
    "mask.pdf",          // a broken page dictionary that poppler reads further
    "utf16LE-test.pdf",  // a UTF-16LE title, read as PDFDocEncoding as PDF requires
};

struct PopplerPage {
  double w = 0, h = 0;
  int rot = 0;
};

struct PopplerInfo {
  int pages = 0;
  std::string title;
  std::vector<PopplerPage> page;
};

std::optional<PopplerInfo> PdfInfo(const std::filesystem::path& file) {
  auto first = RunCommand("timeout 10 pdfinfo " + ShellQuote(file.string()));
  if (first.status != 0) return std::nullopt;
  PopplerInfo info;
  std::smatch m;
  static const std::regex pages(R"(\nPages:\s+(\d+))"), title(R"((^|\n)Title:[ \t]*([^\n]*))");
  if (!std::regex_search(first.out, m, pages)) return std::nullopt;
  info.pages = std::stoi(m[1]);
  if (std::regex_search(first.out, m, title)) info.title = m[2];
  const int last = std::min(info.pages, kMaxPagesChecked);
  if (last == 0) return info;
  auto boxes = RunCommand(
      fmt::format("timeout 10 pdfinfo -box -f 1 -l {} {}", last, ShellQuote(file.string())));
  static const std::regex rot(R"(Page\s+(\d+) rot:\s+(\d+))"),
      crop(R"(Page\s+(\d+) CropBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
  info.page.resize(last);
  for (auto it = std::sregex_iterator(boxes.out.begin(), boxes.out.end(), rot);
       it != std::sregex_iterator(); ++it) {
    int i = std::stoi((*it)[1]) - 1;
    if (i >= 0 && i < last) info.page[i].rot = std::stoi((*it)[2]);
  }
  for (auto it = std::sregex_iterator(boxes.out.begin(), boxes.out.end(), crop);
       it != std::sregex_iterator(); ++it) {
    int i = std::stoi((*it)[1]) - 1;
    if (i < 0 || i >= last) continue;
    double w = std::abs(std::stod((*it)[4]) - std::stod((*it)[2]));
    double h = std::abs(std::stod((*it)[5]) - std::stod((*it)[3]));
    bool quarter = info.page[i].rot % 180 == 90;
    info.page[i].w = quarter ? h : w;
    info.page[i].h = quarter ? w : h;
  }
  return info;
}

class Corpus : public ::testing::TestWithParam<FixtureSlice> {};

TEST_P(Corpus, PagesAgreeWithPdfinfo) {
  auto dir = testing::Fixtures(GetParam().folder);
  if (!dir || !testing::HaveTool("pdfinfo")) GTEST_SKIP() << "fixtures or pdfinfo missing";
  int files = 0;
  std::vector<std::string> disagreements;
  for (const auto& file : testing::FilesOf(*dir, GetParam())) {
    auto want = PdfInfo(file);
    if (!want || want->pages == 0 || kKnownDifferent.contains(file.filename().string())) continue;
    files++;
    const std::string bytes = testing::ReadFile(file);
    auto doc = OpenBytes(bytes);
    const std::string name = file.filename().string();
    if (!doc.ok()) {
      disagreements.push_back(name + ": " + doc.error().Text());
      continue;
    }
    if ((*doc)->NumPages() != want->pages) {
      disagreements.push_back(
          fmt::format("{}: {} pages, pdfinfo {}", name, (*doc)->NumPages(), want->pages));
      continue;
    }
    for (size_t i = 0; i < want->page.size(); i++) {
      auto got = (*doc)->PageInfo(static_cast<int>(i));
      const PopplerPage& p = want->page[i];
      if (!got.ok() || std::abs(got->width - p.w) > 0.01 || std::abs(got->height - p.h) > 0.01 ||
          got->rotation != p.rot) {
        disagreements.push_back(fmt::format("{} page {}: {}x{} rot {}, pdfinfo {}x{} rot {}", name,
                                            i + 1, got->width, got->height, got->rotation, p.w, p.h,
                                            p.rot));
        break;
      }
    }
    auto title = (*doc)->MetaText("Title");
    if (!title.ok() || *title != want->title) {
      disagreements.push_back(fmt::format("{}: title {:?}, pdfinfo {:?}", name,
                                          title.ok() ? *title : title.error().Text(), want->title));
    }
  }
  for (const std::string& d : disagreements) ADD_FAILURE() << d;
  RecordProperty("files", files);
}

// Our SVG and the peer's through one rasteriser at 72 dpi on white, each against pdftoppm.
struct Raster {
  std::optional<testing::Picture> poppler, ours, peer;
};

std::optional<testing::Picture> Rasterise(const std::filesystem::path& svg) {
  const std::filesystem::path png = svg.string() + ".png";
  auto r = RunCommand("timeout 20 rsvg-convert -b white --dpi-x 72 --dpi-y 72 -o " +
                      ShellQuote(png.string()) + " " + ShellQuote(svg.string()));
  if (r.status != 0) return std::nullopt;
  return testing::ReadPNG(testing::ReadFile(png));
}

// Whether the first page shows a font the file does not embed: we draw it with our built-in
// faces and the peer with its own, so the pixels also differ by the shapes of two faces.
bool SubstitutesOnFirstPage(const std::string& quoted) {
  auto r = RunCommand("timeout 10 pdffonts -f 1 -l 1 " + quoted);
  static const std::regex row(R"(\s(no|yes)\s+(no|yes)\s+(no|yes)\s+\d+\s+\d+\s*(\n|$))");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), row);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[1] == "no") return true;
  }
  return false;
}

TEST_P(Corpus, FirstPagesMatchPdftoppm) {
  auto dir = testing::Fixtures(GetParam().folder);
  for (const char* tool : {"pdftoppm", "pdftocairo", "rsvg-convert"}) {
    if (!dir || !testing::HaveTool(tool)) GTEST_SKIP() << "fixtures or " << tool << " missing";
  }
  const std::filesystem::path tmp =
      std::filesystem::temp_directory_path() /
      fmt::format("tavry-render-oracle-{}-{}", getpid(), testing::SliceName(GetParam()));
  std::filesystem::create_directories(tmp);
  int pages = 0, complete = 0, peer_met = 0, ours_met = 0, box_checked = 0, box_met = 0;
  // Three files of each slice, spread over it: the first pages of about 60 fixtures in all.
  const auto all = testing::SliceFiles(*dir, GetParam());
  const size_t step = std::max<size_t>(1, (all.size() + 2) / 3);
  for (size_t i = 0; i < all.size(); i += step) {
    const auto& file = all[i];
    const std::string bytes = testing::ReadFile(file);
    auto doc = OpenBytes(bytes);
    if (!doc.ok() || (*doc)->NumPages() == 0) continue;
    auto page = (*doc)->Convert({}, 0, {.glyph_paths = true});
    if (!page.ok()) continue;
    const std::string q = ShellQuote(file.string());
    const std::filesystem::path base = tmp / "p";
    if (RunCommand("timeout 20 pdftoppm -r 72 -f 1 -l 1 -singlefile " + q + " " +
                   ShellQuote(base.string()))
            .status != 0) {
      continue;
    }
    auto poppler = testing::ReadPPM(testing::ReadFile(base.string() + ".ppm"));
    if (!poppler) continue;
    std::ofstream(tmp / "ours.svg", std::ios::binary) << page->svg;
    auto ours = Rasterise(tmp / "ours.svg");
    std::optional<testing::Picture> peer;
    if (RunCommand("timeout 20 pdftocairo -svg -f 1 -l 1 " + q + " " +
                   ShellQuote((tmp / "peer.svg").string()))
            .status == 0) {
      peer = Rasterise(tmp / "peer.svg");
    }
    auto info = (*doc)->PageInfo(0);
    if (!info.ok() || std::abs(info->width - poppler->w) > 1 ||
        std::abs(info->height - poppler->h) > 1) {
      // A damaged page tree that the peer repairs otherwise gives another page size; nothing
      // on the page can be compared then.
      std::printf("size %s: ours differs from the peer's\n", file.filename().c_str());
      continue;
    }
    pages++;
    const double our_share = ours ? testing::Agreement(*ours, *poppler, 32) : 0;
    const double peer_share = peer ? testing::Agreement(*peer, *poppler, 32) : 0;
    // Text in faces other than the peer's moves a few pixels in a hundred.
    const bool substituted = SubstitutesOnFirstPage(q);
    const bool peer_ok = peer_share >= 0.97, ours_ok = our_share >= (substituted ? 0.95 : 0.97);
    peer_met += peer_ok;
    ours_met += ours_ok;
    complete += page->complete;
    std::printf("raster %s: ours %.4f peer %.4f %s%s\n", file.filename().c_str(), our_share,
                peer_share, page->complete ? "complete" : "incomplete",
                substituted ? ", substituted faces" : "");
    if (page->complete && peer_ok) {
      EXPECT_TRUE(ours_ok) << file.filename() << ": " << our_share << " of pixels agree, the peer "
                           << peer_share;
    }
    // The content box against the ink of poppler's raster, one pixel a point. Strokes count
    // with the reach of their miter limit, so the box may be larger; it never cuts ink.
    // Annotation appearances are not drawn by the converter, while the peer's ink has them.
    auto ink = testing::InkBox(*poppler);
    const Box& b = page->content_box;
    const bool appearances =
        bytes.find("/Annots") != std::string::npos && bytes.find("/AP") != std::string::npos;
    if (appearances)
      std::printf("box %s: not checked, annotation appearances\n", file.filename().c_str());
    if (page->complete && ink && !b.Empty() && !appearances) {
      box_checked++;
      const bool near = std::abs(b.x - (*ink)[0]) <= 2 && std::abs(b.y - (*ink)[1]) <= 2 &&
                        std::abs(b.x + b.w - (*ink)[2]) <= 2 &&
                        std::abs(b.y + b.h - (*ink)[3]) <= 2;
      box_met += near;
      EXPECT_TRUE(b.x <= (*ink)[0] + 2 && b.y <= (*ink)[1] + 2 && b.x + b.w >= (*ink)[2] - 2 &&
                  b.y + b.h >= (*ink)[3] - 2)
          << file.filename() << ": the content box cuts painted content";
      std::printf("box %s: ours %.1f %.1f %.1f %.1f ink %d %d %d %d\n", file.filename().c_str(),
                  b.x, b.y, b.x + b.w, b.y + b.h, (*ink)[0], (*ink)[1], (*ink)[2], (*ink)[3]);
    }
  }
  std::printf("first pages %d, complete %d, peer within the bar %d, ours %d; boxes %d of %d\n",
              pages, complete, peer_met, ours_met, box_met, box_checked);
  std::filesystem::remove_all(tmp);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Corpus, ::testing::ValuesIn(testing::SlicesOf(kFolders)),
                         [](const auto& info) { return testing::SliceName(info.param); });

}  // namespace
}  // namespace tavry::pdfrender
