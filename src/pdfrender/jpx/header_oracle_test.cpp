// The main header of every fixture codestream against what opj_dump reads from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/dump_test_util.h"
#include "pdfrender/jpx/errors.h"

namespace tavry::pdfrender::jpx {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Codestreams(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    if (ext == ".j2k" || ext == ".j2c" || ext == ".jpc" || ext == ".jhc") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HeaderOracleTest, MainHeaderMatchesOpjDump) {
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
  fs::path root = fs::path(shared) / "fixtures/jpeg2000";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no JPEG 2000 fixtures at " << root;
  if (RunOpjDump((root / "openjpeg-conformance/p0_01.j2k").string()).empty()) {
    GTEST_SKIP() << "opj_dump is not installed";
  }
  int compared = 0;
  for (const char* sub :
       {"openjpeg-conformance", "serenity-test-inputs", "openjpeg-nonregression"}) {
    for (const fs::path& p : Codestreams(root / sub)) {
      auto bytes = base::ReadFile(p.string());
      ASSERT_TRUE(bytes.ok()) << p;
      std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
      auto ours = OpenJ2K(data, Limits{});
      std::string theirs = CutDumpHeader(RunOpjDump(p.string()));
      if (theirs.empty()) {
        if (!ours.ok()) {
          EXPECT_TRUE(base::Is(ours.error(), ErrCorrupt) || base::Is(ours.error(), ErrUnsupported))
              << p << ": " << ours.error().Text();
        }
        continue;
      }
      // Our sample and tile limits refuse some images opj_dump reads.
      if (!ours.ok() && base::Is(ours.error(), ErrUnsupported)) continue;
      if (!ours.ok()) {
        ADD_FAILURE() << p << ": opj_dump reads it, we fail with " << ours.error().Text();
        continue;
      }
      EXPECT_EQ(DumpHeader(**ours), theirs) << p;
      ++compared;
    }
  }
  EXPECT_GT(compared, 50);
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
