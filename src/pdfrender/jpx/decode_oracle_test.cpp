// Whole decodes against opj_decompress: every component of every conformance codestream, and of
// the JP2 files whose colours it leaves alone, at reductions 0 to 3, sample for sample for the
// reversible ones and within 1 for the irreversible ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/decode_test_util.h"
#include "pdfrender/jpx/errors.h"

namespace tavry::pdfrender::jpx {
namespace {

namespace fs = std::filesystem;

// With TAVRY_SHARED unset the path is empty, no fixture is found under it and the tests skip.
fs::path Fixtures() {
  const char* shared = std::getenv("TAVRY_SHARED");
  return shared == nullptr ? fs::path() : fs::path(shared) / "fixtures/jpeg2000";
}

// An unreadable file gives an empty vector, which the cut test takes as a missing fixture.
std::vector<uint8_t> Bytes(const fs::path& p) {
  auto b = base::ReadFile(p.string());
  if (!b.ok()) return {};
  return std::vector<uint8_t>(b->begin(), b->end());
}

bool IsJp2(const fs::path& p) { return p.extension() == ".jp2"; }

base::Result<Image> DecodeFile(const std::vector<uint8_t>& bytes, bool jp2, uint32_t reduce) {
  Limits limits;
  limits.reduce = reduce;
  return jp2 ? DecodeJP2(bytes, false, limits) : DecodeJ2K(bytes, limits);
}

// Whether every tile-component of the codestream is reversible.
bool Reversible(const std::vector<uint8_t>& bytes, bool jp2) {
  // Judged from the main header's default tile, where qmfbid 1 is the reversible filter. A file
  // that does not open counts as not reversible.
  Limits limits;
  if (jp2) {
    auto h = OpenJP2(bytes, limits);
    if (!h.ok()) return false;
    for (const Tccp& t : h->j2k->default_tcp.tccps) {
      if (t.qmfbid != 1) return false;
    }
    return true;
  }
  auto j = OpenJ2K(bytes, limits);
  if (!j.ok()) return false;
  for (const Tccp& t : (*j)->default_tcp.tccps) {
    if (t.qmfbid != 1) return false;
  }
  return true;
}

TEST(DecodeOracleTest, ConformanceFilesEqualOpjDecompress) {
  fs::path dir = Fixtures() / "openjpeg-conformance";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no fixtures at " << dir;
  // Without the tool each reference would come back empty and nothing would be compared.
  if (std::system("command -v opj_decompress >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no opj_decompress";
  // The process id keeps test processes that run side by side out of each other's files.
  std::string scratch =
      (fs::temp_directory_path() / ("jpx_oracle_" + std::to_string(getpid()))).string();
  int compared = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    if (ext != ".j2k" && ext != ".j2c" && ext != ".jp2") continue;
    std::vector<uint8_t> bytes = Bytes(e.path());
    bool jp2 = IsJp2(e.path());
    int tolerance = Reversible(bytes, jp2) ? 0 : 1;
    // The decoder refuses a reduction that leaves a component no resolution: 3 needs at least 4
    // resolutions.
    for (uint32_t reduce = 0; reduce <= 3; ++reduce) {
      SCOPED_TRACE(e.path().filename().string() + " at reduction " + std::to_string(reduce));
      std::vector<Pgx> want = OpjDecompress(e.path().string(), reduce, scratch);
      auto got = DecodeFile(bytes, jp2, reduce);
      // With no reference image the decoder may still succeed, but if it fails, the error must be
      // one of its two kinds.
      if (want.empty()) {
        if (!got.ok()) {
          EXPECT_TRUE(base::Is(got.error(), ErrCorrupt) || base::Is(got.error(), ErrUnsupported));
        }
        continue;
      }
      ASSERT_TRUE(got.ok()) << got.error().Text();
      // opj_decompress converts sYCC and ICC colours itself; the decoder leaves that to its
      // callers.
      if (got->color_space == ColorSpace::kSYCC || !got->icc.empty()) continue;
      // The asserts on counts and sizes come before the indexing they protect, which could
      // otherwise run past the shorter vector.
      ASSERT_EQ(got->comps.size(), want.size());
      for (size_t c = 0; c < want.size(); ++c) {
        const ImageComp& ic = got->comps[c];
        ASSERT_EQ(ic.w, want[c].w) << c;
        ASSERT_EQ(ic.h, want[c].h) << c;
        ASSERT_EQ(ic.data.size(), want[c].samples.size());
        // Keeping the largest difference gives one failure per bad component, not one per sample.
        int worst = 0;
        for (size_t i = 0; i < ic.data.size(); ++i) {
          worst = std::max(worst, std::abs(ic.data[i] - want[c].samples[i]));
        }
        EXPECT_LE(worst, tolerance) << "component " << c;
      }
      ++compared;
    }
  }
  fs::remove_all(scratch);
  // Counts pairs of file and reduction, up to four per file. The floor fails the test if too many
  // were passed over.
  EXPECT_GT(compared, 150);
}

// Every fixture, damaged and fuzzed ones included, decodes or fails with one of the decoder's
// errors; none crashes or trips the sanitizers.
TEST(DecodeOracleTest, EveryFixtureDecodesOrFailsCleanly) {
  fs::path root = Fixtures();
  if (!fs::is_directory(root)) GTEST_SKIP() << "no fixtures at " << root;
  Limits limits;
  // 2^26 = 67,108,864 pixels; a fixture refused for this limit gives ErrUnsupported and counts as
  // refused.
  limits.max_pixels = uint64_t{1} << 26;
  int decoded = 0, refused = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string ext = e.path().extension().string();
    if (ext != ".j2k" && ext != ".j2c" && ext != ".jp2" && ext != ".jpc" && ext != ".jpf") continue;
    SCOPED_TRACE(e.path().string());
    std::vector<uint8_t> bytes = Bytes(e.path());
    // Chosen by content, not by extension: a JP2 file opens with a box whose type follows a 4-byte
    // length and starts with jP. The size test comes first to keep the indexing in range.
    bool jp2 = bytes.size() >= 8 && bytes[4] == 'j' && bytes[5] == 'P';
    auto r = jp2 ? DecodeJP2(bytes, false, limits) : DecodeJ2K(bytes, limits);
    if (r.ok()) {
      ++decoded;
      // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits.
      for (const ImageComp& c : r->comps) EXPECT_EQ(c.data.size(), uint64_t{c.w} * c.h);
      continue;
    }
    ++refused;
    EXPECT_TRUE(base::Is(r.error(), ErrCorrupt) || base::Is(r.error(), ErrUnsupported))
        << r.error().Text();
  }
  // A decoder that refused everything would pass the loop, hence this floor.
  EXPECT_GT(decoded, 100);
  RecordProperty("decoded", decoded);
  RecordProperty("refused", refused);
}

// p0_04.j2k (one tile, 20 layers) cut short at 40 places, its Psot made to fit and EOC appended:
// wherever opj_decompress makes an image of what is left, ours equals it; elsewhere the decoder
// fails with one of its errors.
TEST(DecodeOracleTest, CutCodestreamsEqualOpjDecompress) {
  fs::path src = Fixtures() / "openjpeg-conformance/p0_04.j2k";
  std::vector<uint8_t> full = Bytes(src);
  if (full.empty()) GTEST_SKIP() << "no fixture " << src;
  if (std::system("command -v opj_decompress >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no opj_decompress";
  fs::path scratch = fs::temp_directory_path() / ("jpx_cut_" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const size_t sot = 250;  // its one tile part
  // The offset holds for this one file; the asserts stop the test if the SOT code is not there.
  ASSERT_EQ(full[sot], 0xFF);
  ASSERT_EQ(full[sot + 1], 0x90);
  int compared = 0;
  for (int k = 1; k < 40; ++k) {
    // Keeps the 14 bytes of SOT segment and SOD code, then k fortieths of the data. The 16 taken
    // off are those 14 and the 2-byte EOC. With 4000 data bytes, k = 1 keeps 100.
    size_t end = sot + 14 + (full.size() - sot - 16) * static_cast<size_t>(k) / 40;
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(end));
    uint32_t psot = static_cast<uint32_t>(end - sot);
    // Psot lies 6 bytes into the segment, after the code, length and tile index, most significant
    // byte first. It counts from the SOT code to the cut, so the EOC added next is not included.
    for (int i = 0; i < 4; ++i) cut[sot + 6 + i] = static_cast<uint8_t>(psot >> (24 - 8 * i));
    cut.insert(cut.end(), {0xFF, 0xD9});
    std::string path = (scratch / "cut.j2k").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    SCOPED_TRACE("cut at " + std::to_string(end));
    std::vector<Pgx> want = OpjDecompress(path, 0, (scratch / "out").string());
    auto got = DecodeJ2K(cut, Limits{});
    if (want.empty()) {
      if (!got.ok()) {
        EXPECT_TRUE(base::Is(got.error(), ErrCorrupt) || base::Is(got.error(), ErrUnsupported));
      }
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().Text();
    ASSERT_EQ(got->comps.size(), want.size());
    for (size_t c = 0; c < want.size(); ++c) EXPECT_EQ(got->comps[c].data, want[c].samples) << c;
    ++compared;
  }
  fs::remove_all(scratch);
  // At least one cut must have given a reference image, or nothing was compared.
  EXPECT_GT(compared, 0);
  RecordProperty("compared", compared);
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
