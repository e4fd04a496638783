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
    if (ext == ".j2k" || ext == ".j2c" || ext == ".jpc" || ext == ".jhc" || ext == ".jp2" ||
        ext == ".jpf") {
      out.push_back(e.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// By the leading bytes, as some fixtures named .jp2 are bare codestreams.
base::Result<std::unique_ptr<J2k>> Open(std::span<const uint8_t> data) {
  if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0x4F) return OpenJ2K(data, Limits{});
  auto r = OpenJP2(data, Limits{});
  if (!r.ok()) return r.error();
  return std::move(r->j2k);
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
      auto ours = Open(data);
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
      // opj_dump passes over an image header box that disagrees with SIZ; opj_decompress
      // refuses such files with the same message.
      if (!ours.ok() && ours.error().Text().find(": IHDR w(") != std::string::npos) continue;
      if (!ours.ok()) {
        ADD_FAILURE() << p << ": opj_dump reads it, we fail with " << ours.error().Text();
        continue;
      }
      EXPECT_EQ(DumpHeader(**ours), theirs) << p;
      ++compared;
    }
  }
  EXPECT_GT(compared, 180);
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
