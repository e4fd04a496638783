// Every page of the public test files through the decoder, against jbig2dec and the reference
// bitmaps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/jbig2/decoder.h"
#include "pdfrender/jbig2/regions_test_util.h"

namespace tavry::jbig2 {
namespace {

// Gives FirstDifference an image to work on. The bits are copied only when stride and size match,
// so the copy cannot run past the new image's buffer.
std::unique_ptr<page::Image> FromPacked(const PackedPage& p) {
  std::unique_ptr<page::Image> img = page::Image::New(p.width, p.height);
  if (img && img->Stride() == p.stride && img->Data().size() == p.data.size()) {
    std::copy(p.data.begin(), p.data.end(), img->Data().begin());
  }
  return img;
}

base::Result<std::unique_ptr<page::Image>> FirstPage(const std::vector<uint8_t>& file) {
  std::istringstream in(std::string(file.begin(), file.end()));
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Decoder> dec, NewDecoder(&in));
  TAVRY_ASSIGN_OR_RETURN(PackedPage page, dec->DecodePacked(base::Context{}));
  return FromPacked(page);
}

class DecoderOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* shared = std::getenv("TAVRY_SHARED");
    if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
    root_ = std::string(shared) + "/fixtures/jbig2";
    // The shell returns a nonzero status when the command is not found, which skips the tests
    // instead of failing them.
    if (std::system("jbig2dec --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "jbig2dec not installed";
    }
  }

  // Returns how many files were compared.
  int CompareAll(const std::vector<std::string>& files) {
    int compared = 0;
    for (const std::string& path : files) {
      // A file with a known reference is compared with the bitmap beside it: for "a/b.jbig2" and
      // "x.bmp" that is "a/x.bmp". The others are compared with jbig2dec's output.
      const char* original = KnownOriginal(path);
      std::unique_ptr<page::Image> want =
          original ? ReadBmp(path.substr(0, path.rfind('/') + 1) + original) : OraclePage(path);
      if (!want) continue;  // jbig2dec cannot decode it either
      // Counted before decoding, so the total says how many files had something to compare with,
      // not how many matched.
      ++compared;
      auto got = FirstPage(ReadFileBytes(path));
      if (!got.ok()) {
        // Fatal assertions need a void function; this one returns a count, so it records the
        // failure and goes on.
        ADD_FAILURE() << path << ": " << got.error().Text();
        continue;
      }
      std::string diff = FirstDifference(**got, *want);
      EXPECT_TRUE(diff.empty()) << path << ": " << diff;
    }
    return compared;
  }

  std::string root_;
};

TEST_F(DecoderOracle, SerenityFiles) {
  std::vector<std::string> files = FilesIn(root_ + "/serenity-test-inputs", ".jbig2");
  if (files.empty()) GTEST_SKIP() << "fixtures absent";
  // Without a minimum the test would pass even if no expected image could be made.
  EXPECT_GE(CompareAll(files), 85);
}

// jbig2dec and the reference bitmap agree on these; 042_13 and 042_14 are faulty files (jbig2dec
// gives 90.8 % of the reference), so nothing is asserted of them.
TEST_F(DecoderOracle, PowerTestPagesMatchTheReferenceBitmaps) {
  std::string dir = root_ + "/power-jbig2-tests";
  std::vector<std::string> files = FilesIn(dir, ".jb2");
  if (files.empty()) GTEST_SKIP() << "fixtures absent";
  int compared = 0;
  // The slower sanitizer build takes every fourth file, hence the smaller count at the end. Adding
  // or removing fixtures changes both counts.
  for (size_t i = 0; i < files.size(); i += kUnderAddressSanitizer ? 4 : 1) {
    const std::string& path = files[i];
    if (path.find("/t89") != std::string::npos) continue;
    std::string name = path.substr(dir.size() + 1);
    // The part before the underscore names the bitmap: "042_13.jb2" is checked against "042.bmp",
    // shared by all the 042 files.
    std::unique_ptr<page::Image> want =
        ReadBmp(dir + "/" + name.substr(0, name.find('_')) + ".bmp");
    ASSERT_NE(want, nullptr) << name;
    if (name == "042_13.jb2" || name == "042_14.jb2") continue;
    auto got = FirstPage(ReadFileBytes(path));
    ASSERT_TRUE(got.ok()) << name << ": " << got.error().Text();
    ++compared;
    EXPECT_EQ(FirstDifference(**got, *want), "") << name;
  }
  EXPECT_EQ(compared, kUnderAddressSanitizer ? 6 : 25);
}

}  // namespace
}  // namespace tavry::jbig2
