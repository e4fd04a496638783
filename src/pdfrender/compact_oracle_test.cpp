// Pages of the shared corpora with deferred pictures (fax, JBIG2) and plain ones: the compact
// container of a page converted with deferral expands to the page converted without it, and the
// images the container lists lie where mutool's trace device draws them.
#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/renderer.h"

namespace tavry::pdfrender {
namespace {

using Six = std::array<double, 6>;

// The transforms of the pictures mutool draws on each page, in picture coordinates (72 dpi).
std::vector<std::vector<Six>> TracedImages(const std::filesystem::path& file) {
  const testing::CommandResult r =
      testing::RunCommand("mutool draw -F trace -o - " + testing::ShellQuote(file.string()));
  std::vector<std::vector<Six>> pages;
  // The first alternative marks the start of a page and captures nothing; the second covers
  // fill_image and fill_image_mask and captures the text of the transform.
  static const std::regex kTag(R"(<page |<fill_image(?:_mask)? [^>]*transform="([^"]+)\")");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), kTag), end; it != end; ++it) {
    if ((*it)[0].str() == "<page ") {
      // A page gets its entry even when no picture follows, so the index in this list is the page
      // index that Convert takes.
      pages.emplace_back();
      continue;
    }
    Six m{};
    std::istringstream in((*it)[1].str());
    // A number that cannot be read leaves 0 in its place and in those after it.
    for (double& v : m) in >> v;
    if (!pages.empty()) pages.back().push_back(m);
  }
  return pages;
}

struct Fixture {
  const char* folder;
  const char* file;
  bool deferred;  // some page holds a deferred picture
};

// The plain conversion is the reference for the SVG text, the transforms and the picture bytes;
// mutool is the reference for placement only.
TEST(CompactOracle, ContainersExpandToThePagesAndPlaceTheirImagesAsMutool) {
  const Fixture fixtures[] = {
      {"pdf/qpdf-qtest", "fax-decode-parms.pdf", true},
      {"pdf/poppler-test/unittestcases", "imageretrieve+attachment.pdf", true},
      {"jbig2/power-jbig2-tests", "t89-halftone.pdf", true},
      {"pdf/poppler-test/tests", "image.pdf", false},
      {"pdf/poppler-test/tests", "inline-image.pdf", false},
  };
  const bool have_mutool = testing::HaveTool("mutool");
  if (!have_mutool) std::cerr << "mutool missing: placements not checked\n";
  int checked = 0;
  for (const Fixture& f : fixtures) {
    auto dir = testing::Fixtures(f.folder);
    // Neither a missing folder nor a missing tool fails the test; both leave a message on stderr.
    if (!dir) {
      std::cerr << "fixture folder " << f.folder << " missing\n";
      continue;
    }
    const std::filesystem::path path = *dir / f.file;
    const std::string bytes = testing::ReadFile(path);
    auto doc = OpenBytes(bytes);
    ASSERT_TRUE(doc.ok()) << f.file << ": " << doc.error().Text();
    const std::vector<std::vector<Six>> traced =
        have_mutool ? TracedImages(path) : std::vector<std::vector<Six>>();
    bool any_deferred = false;
    for (int i = 0; i < (*doc)->NumPages(); ++i) {
      SCOPED_TRACE(std::string(f.file) + " page " + std::to_string(i + 1));
      auto plain = (*doc)->Convert({}, i);
      auto deferred = (*doc)->Convert({}, i, {.defer_images = true});
      ASSERT_TRUE(plain.ok() && deferred.ok());
      any_deferred = any_deferred || !deferred->images.empty();
      // Kept in a named variable because the blobs of the listed images are views into it; the
      // plain container below is kept for the same reason.
      const std::string container = deferred->Compact();
      auto expanded = ExpandCompact(container);
      ASSERT_TRUE(expanded.ok()) << expanded.error().Text();
      EXPECT_EQ(*expanded, plain->svg);

      auto listed = CompactImages(container);
      ASSERT_TRUE(listed.ok()) << listed.error().Text();
      const std::string plain_container = plain->Compact();
      auto plain_listed = CompactImages(plain_container);
      ASSERT_TRUE(plain_listed.ok()) << plain_listed.error().Text();
      ASSERT_EQ(listed->images.size(), plain_listed->images.size());
      for (size_t k = 0; k < listed->images.size(); ++k) {
        const PageImage& im = listed->images[k];
        // Both sides come from our own conversion, so they must be equal exactly, while mutool's
        // numbers, read from printed text, may differ by 0.01 below.
        EXPECT_EQ(im.transform, plain_listed->images[k].transform) << k;
        // Compares type and encoded bytes, so a deferred picture must come out byte for byte like
        // the one in the plain page.
        auto a = im.Encoded();
        auto b = plain_listed->images[k].Encoded();
        ASSERT_TRUE(a.ok() && b.ok()) << k;
        EXPECT_EQ(*a, *b) << k;
      }
      // Without mutool `traced` is empty, so even page 0 stops here, after the checks that do not
      // need it.
      if (static_cast<size_t>(i) >= traced.size()) continue;
      const std::vector<Six>& want = traced[i];
      // The pictures are paired by position, so count and drawing order must both agree with
      // mutool.
      ASSERT_EQ(listed->images.size(), want.size());
      for (size_t k = 0; k < want.size(); ++k) {
        for (int j = 0; j < 6; ++j) {
          EXPECT_NEAR(listed->images[k].transform[j], want[k][j], 0.01) << k << " " << j;
        }
      }
      checked += static_cast<int>(want.size());
    }
    // Keeps the fixture list honest: if a file marked as deferred stopped giving deferred
    // pictures, the checks above would still pass while comparing two plain pages.
    EXPECT_EQ(any_deferred, f.deferred) << f.file;
  }
  std::cerr << checked << " placements checked against mutool\n";
}

}  // namespace
}  // namespace tavry::pdfrender
