// Every public PDF fixture imported into a vault in memory: whatever opens becomes a document
// whiteboard whose pages stand in page order, each at the top its page's band gives it, with
// failed pages leaving their bands empty and never placed twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pagerender/pagerender.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "reconcile/docimport/import_test_util.h"

namespace tavry::reconcile::docimport {
namespace {

using pdfrender::testing::FilesOf;
using pdfrender::testing::Fixtures;
using pdfrender::testing::FixtureSlice;
using pdfrender::testing::ReadFile;
using pdfrender::testing::SliceName;
using pdfrender::testing::SlicesOf;

class FixtureImport : public ::testing::TestWithParam<FixtureSlice> {};

TEST_P(FixtureImport, PlacesEveryConvertedPageInItsBand) {
  std::optional<std::filesystem::path> dir = Fixtures(GetParam().folder);
  if (!dir) GTEST_SKIP() << "fixtures " << GetParam().folder << " are absent";
  int imported = 0;
  for (const std::filesystem::path& file : FilesOf(*dir, GetParam())) {
    const std::string pdf = ReadFile(file);
    base::Result<std::unique_ptr<pagerender::VectorDoc>> vec = pagerender::OpenVector(pdf);
    MemoryVault vault;
    ImportOutcome out = ImportDocument(vault, testing::Request(pdf, file.filename().string()));
    if (!vec.ok() || (*vec)->NumPages() == 0) {
      EXPECT_FALSE(out.err.ok()) << file;
      EXPECT_EQ(out.path, "") << file;
      continue;
    }
    ASSERT_NE(out.path, "") << file << ": " << out.err.error().Text();
    std::vector<double> tops;
    double y = 0;
    for (const pagerender::PageBox& b : (*vec)->Boxes()) {
      tops.push_back(y);
      y += b.height + kPageGap;
    }
    std::vector<canvas::Element> pages = testing::PagesOf(vault, out.path);
    EXPECT_LE(pages.size(), tops.size()) << file;
    int64_t last = 0;
    std::string last_z;
    for (const canvas::Element& e : pages) {
      const int64_t pg = canvas::Ordinal(e);
      ASSERT_GT(pg, last) << file;
      ASSERT_LE(pg, static_cast<int64_t>(tops.size())) << file;
      EXPECT_GT(e.z, last_z) << file;
      const pagerender::PageBox& b = (*vec)->Boxes()[pg - 1];
      EXPECT_EQ(e.Get("p"), canvas::PackPos(0, tops[pg - 1])) << file << " page " << pg;
      EXPECT_EQ(e.Get("s"), canvas::PackPos(b.width, b.height)) << file << " page " << pg;
      last = pg;
      last_z = e.z;
    }
    // Only a page that failed is missing, and its failure is in the error.
    if (pages.size() < tops.size()) {
      EXPECT_FALSE(out.err.ok()) << file;
    }
    ++imported;
  }
  EXPECT_GT(imported, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, FixtureImport,
                         ::testing::ValuesIn(SlicesOf({"pdf/qpdf-qtest", "pdf/pdf-differences",
                                                       "pdf/safedocs", "pdf/poppler-test"})),
                         [](const auto& info) { return SliceName(info.param); });

}  // namespace
}  // namespace tavry::reconcile::docimport
