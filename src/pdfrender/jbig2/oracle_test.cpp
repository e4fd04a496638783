// Pages of the public test files whose regions need no symbols, decoded by the procedures and
// composed, against jbig2dec's pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdfrender/jbig2/regions_test_util.h"

namespace tavry::jbig2 {
namespace {

// Compares the listed files (under AddressSanitizer one in `asan_step`, which still covers every
// path many times); returns how many were compared.
int CompareAll(std::vector<std::string> files, size_t asan_step = 4) {
  if (kUnderAddressSanitizer) {
    std::vector<std::string> some;
    // With the default step, 40 files leave 10, which is why the tests ask for smaller minimums
    // under the sanitizer.
    for (size_t i = 0; i < files.size(); i += asan_step) some.push_back(files[i]);
    files = some;
  }
  std::vector<std::optional<std::string>> listings = ListRegions(files);
  int compared = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    const std::optional<std::string>& listing = listings[i];
    // Files without a listing or a reference page are left out of the count, so the callers'
    // minimums reveal when too many drop out.
    if (!listing) continue;
    const char* original = KnownOriginal(path);
    // The reference bitmap is looked up in the file's own directory. For a path without a slash,
    // rfind gives npos, and npos + 1 is 0, an empty prefix.
    std::unique_ptr<page::Image> want =
        original ? ReadBmp(path.substr(0, path.rfind('/') + 1) + original) : OraclePage(path);
    if (!want) continue;
    auto got = DecodeListedPage(ReadFileBytes(path), *listing);
    // Counted before the result is checked: a failed decoding is reported as a failure and does
    // not also lower the count.
    ++compared;
    if (!got.ok()) {
      ADD_FAILURE() << path << ": " << got.error().Text();
      continue;
    }
    std::string diff = FirstDifference(**got, *want);
    EXPECT_TRUE(diff.empty()) << path << ": " << diff;
  }
  return compared;
}

class JbigOracle : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp keeps the test body from running, so machines without the fixtures or
  // tools report a skip instead of a failure.
  void SetUp() override {
    const char* shared = std::getenv("TAVRY_SHARED");
    if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
    root_ = std::string(shared) + "/fixtures/jbig2";
    if (std::system("jbig2dec --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "jbig2dec not installed";
    }
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  }
  std::string root_;
};

TEST_F(JbigOracle, SerenityFilesMatchJbig2dec) {
  std::vector<std::string> files = FilesIn(root_ + "/serenity-test-inputs", ".jbig2");
  if (files.empty()) GTEST_SKIP() << "fixtures absent";
  // The lower bound keeps the test from passing when almost nothing was compared.
  EXPECT_GE(CompareAll(files), kUnderAddressSanitizer ? 10 : 40);
}

TEST_F(JbigOracle, PowerTestPagesMatchJbig2dec) {
  std::vector<std::string> files = FilesIn(root_ + "/power-jbig2-tests", ".jb2");
  if (files.empty()) GTEST_SKIP() << "fixtures absent";
  EXPECT_GE(CompareAll(files), kUnderAddressSanitizer ? 2 : 9);
}

TEST_F(JbigOracle, HalftoneStreamsMatchJbig2dec) {
  std::string zip = root_ + "/power-jbig2-tests/t89-halftone.zip";
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char dir[] = "/tmp/jbig2_halftone_XXXXXX";
  if (mkdtemp(dir) == nullptr) GTEST_FAIL() << "mkdtemp";
  std::string cmd = "python3 -m zipfile -e '" + zip + "' " + dir + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    // The directory already exists at this point and has to be removed on the skip path too.
    std::system(("rm -rf " + std::string(dir)).c_str());
    GTEST_SKIP() << "t89-halftone.zip absent";
  }
  std::vector<std::string> files = FilesIn(dir, ".jb2");
  int compared = CompareAll(files, 10);  // 600 dpi pages are slow unoptimised
  // Removed only after CompareAll has read the files, and before the expectation.
  std::system(("rm -rf " + std::string(dir)).c_str());
  EXPECT_GE(compared, kUnderAddressSanitizer ? 4 : 30);
}

}  // namespace
}  // namespace tavry::jbig2
