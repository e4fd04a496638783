// Tier-2 over the single-tile fixtures: every packet of every progression parses, and every
// code-block chunk lies inside the tile data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/t2.h"

namespace tavry::pdfrender::jpx {
namespace {

namespace fs = std::filesystem;

// The data of a codestream whose only tile part follows the main header with SOD at once.
std::span<const uint8_t> OnlyTileData(std::span<const uint8_t> cs, size_t sot) {
  // The SOT segment takes 12 bytes and the SOD marker 2, so data begin at sot + 14. An empty span
  // tells the caller to pass over the file.
  if (sot + 14 > cs.size() || cs[sot + 12] != 0xFF || cs[sot + 13] != 0x93) return {};
  uint32_t psot = uint32_t{cs[sot + 6]} << 24 | uint32_t{cs[sot + 7]} << 16 |
                  uint32_t{cs[sot + 8]} << 8 | cs[sot + 9];
  // The tile-part length counts from the SOT marker: sot 100 and length 514 end at 614, leaving
  // 500 bytes of data. A length of 0 means up to the end of the codestream, less the two bytes of
  // its closing marker.
  size_t end = psot == 0 ? cs.size() - 2 : sot + psot;
  if (end > cs.size() || end < sot + 14) return {};
  return cs.subspan(sot + 14, end - sot - 14);
}

// Needs TAVRY_SHARED to name the fixture root and is skipped without it. Files whose header does
// not parse, that have several tiles or whose tile data are not found are passed over, not failed.
TEST(T2OracleTest, SingleTileFixturesParse) {
  const char* shared = std::getenv("TAVRY_SHARED");
  if (shared == nullptr) GTEST_SKIP() << "TAVRY_SHARED not set";
  fs::path root = fs::path(shared) / "fixtures/jpeg2000";
  fs::path dir = root / "openjpeg-conformance";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no fixtures at " << dir;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    if (ext == ".j2k" || ext == ".j2c") files.push_back(e.path());
  }
  // Its code-blocks carry more passes than their bit-planes hold.
  files.push_back(root / "openjpeg-nonregression/kodak_2layers_lrcp.j2c");
  int decoded = 0;
  for (const fs::path& path : files) {
    auto bytes = base::ReadFile(path.string());
    ASSERT_TRUE(bytes.ok());
    std::span<const uint8_t> cs(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    Stream s(cs);
    J2k j2k{Limits{}};
    if (!ReadHeader(j2k, s).ok() || j2k.cp.tcps.size() != 1) continue;
    // The header reader has just consumed the two-byte SOT marker, so the segment starts two bytes
    // back.
    std::span<const uint8_t> data = OnlyTileData(cs, s.Tell() - 2);
    if (data.empty()) continue;
    SCOPED_TRACE(path.filename().string());
    ASSERT_TRUE(j2k.tcd->InitDecodeTile(0).ok());
    auto r = T2Decode(*j2k.tcd, data);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    size_t chunks = 0;
    for (const TcdTilecomp& tc : j2k.tcd->tile.comps) {
      for (const TcdResolution& res : tc.resolutions) {
        for (uint32_t b = 0; b < res.numbands; ++b) {
          for (const TcdPrecinct& p : res.bands[b].precincts) {
            for (const TcdCblkDec& c : p.cblks) {
              for (std::span<const uint8_t> ch : c.chunks) {
                // Chunks are views, so their pointers can be compared with the bounds of the tile
                // data. Empty ones are exempt, as they refer to no bytes.
                EXPECT_TRUE(ch.empty() || (ch.data() >= data.data() &&
                                           ch.data() + ch.size() <= data.data() + data.size()));
                ++chunks;
              }
            }
          }
        }
      }
    }
    EXPECT_GT(chunks, 0u);
    ++decoded;
  }
  // Keeps the test from passing when nearly all the fixtures were passed over.
  EXPECT_GT(decoded, 5);
  RecordProperty("decoded", decoded);
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
