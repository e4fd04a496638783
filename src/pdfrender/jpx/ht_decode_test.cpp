// High-throughput codestreams against opj_decompress, sample for sample: the fixtures at several
// reductions, the same codestream announcing its code-blocks only in a tile-part header, and cut
// or damaged copies, which must fail exactly where the tool fails.
#include "pdfrender/jpx/ht_decode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/fs.h"
#include "pdfrender/jpx/decode.h"
#include "pdfrender/jpx/decode_test_util.h"
#include "pdfrender/jpx/errors.h"

namespace tavry::pdfrender::jpx {
namespace {

namespace fs = std::filesystem;

fs::path HtFixtures() {
  const char* shared = std::getenv("TAVRY_SHARED");
  return shared == nullptr ? fs::path()
                           : fs::path(shared) / "fixtures/jpeg2000/openjpeg-nonregression/htj2k";
}

std::vector<uint8_t> Bytes(const fs::path& p) {
  auto b = base::ReadFile(p.string());
  if (!b.ok()) return {};
  return std::vector<uint8_t>(b->begin(), b->end());
}

bool HaveOracle() { return std::system("command -v opj_decompress >/dev/null 2>&1") == 0; }

// A scratch folder of this test process, removed when the test ends.
class Scratch {
 public:
  explicit Scratch(const std::string& name)
      : dir_(fs::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string Write(const std::vector<uint8_t>& bytes) const {
    std::string path = (dir_ / "in.j2k").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Out() const { return (dir_ / "out").string(); }

 private:
  fs::path dir_;
};

base::Result<Image> DecodeAny(const std::vector<uint8_t>& bytes, uint32_t reduce) {
  Limits limits;
  limits.reduce = reduce;
  bool jp2 = bytes.size() >= 8 && bytes[4] == 'j' && bytes[5] == 'P';
  return jp2 ? DecodeJP2(bytes, false, limits) : DecodeJ2K(bytes, limits);
}

// Our decode of `bytes` equals opj_decompress's of `path`: the same components, shapes and
// samples, or a failure of ours on the corrupt path where the tool makes no image.
void ExpectLikeOracle(const std::vector<uint8_t>& bytes, const std::string& path, uint32_t reduce,
                      const Scratch& scratch) {
  std::vector<Pgx> want = OpjDecompress(path, reduce, scratch.Out());
  base::Result<Image> got = DecodeAny(bytes, reduce);
  if (want.empty()) {
    ASSERT_FALSE(got.ok()) << "decoded what opj_decompress refuses";
    EXPECT_TRUE(base::Is(got.error(), ErrCorrupt)) << got.error().Text();
    return;
  }
  ASSERT_TRUE(got.ok()) << got.error().Text();
  ASSERT_EQ(got->comps.size(), want.size());
  for (size_t c = 0; c < want.size(); ++c) {
    const ImageComp& ic = got->comps[c];
    SCOPED_TRACE("component " + std::to_string(c));
    EXPECT_EQ(ic.w, want[c].w);
    EXPECT_EQ(ic.h, want[c].h);
    EXPECT_EQ(ic.prec, want[c].prec);
    EXPECT_EQ(ic.sgnd, want[c].sgnd);
    EXPECT_EQ(ic.factor, reduce);
    EXPECT_TRUE(ic.data == want[c].samples);
  }
}

TEST(HtDecodeTest, FixturesEqualOpjDecompress) {
  if (!fs::is_directory(HtFixtures())) GTEST_SKIP() << "no fixtures at " << HtFixtures();
  if (!HaveOracle()) GTEST_SKIP() << "no opj_decompress";
  Scratch scratch("jpx_ht");
  for (const char* name :
       {"Bretagne1_ht.j2k", "Bretagne1_ht_lossy.j2k", "byte.jph", "byte_causal.jhc"}) {
    fs::path path = HtFixtures() / name;
    std::vector<uint8_t> bytes = Bytes(path);
    ASSERT_FALSE(bytes.empty()) << path;
    for (uint32_t reduce : {0u, 1u, 2u}) {
      SCOPED_TRACE(std::string(name) + " at reduction " + std::to_string(reduce));
      ExpectLikeOracle(bytes, path.string(), reduce, scratch);
    }
  }
}

// Offsets in byte_causal.jhc: its COD segment, the code-block style byte in it, its one SOT.
constexpr size_t kCod = 0x37, kCodLength = 20, kCblksty = kCod + 12, kSot = 96, kSod = 108;

std::vector<uint8_t> Causal() { return Bytes(HtFixtures() / "byte_causal.jhc"); }

bool CausalLayout(const std::vector<uint8_t>& b) {
  return b.size() > kSod + 2 && b[kCod] == 0xFF && b[kCod + 1] == 0x52 && b[kSot] == 0xFF &&
         b[kSot + 1] == 0x90 && b[kSod] == 0xFF && b[kSod + 1] == 0x93 && b[kCblksty] == 0x48;
}

// The main header says nothing of high-throughput code-blocks (no CAP, a plain code-block
// style); the tile-part header's own COD does, so the decode starts over in the library.
TEST(HtDecodeTest, TilePartCodNamesHighThroughput) {
  std::vector<uint8_t> full = Causal();
  if (full.empty()) GTEST_SKIP() << "no fixture";
  ASSERT_TRUE(CausalLayout(full));
  auto want = DecodeJ2K(full, Limits{});
  ASSERT_TRUE(want.ok()) << want.error().Text();

  std::vector<uint8_t> cod(full.begin() + kCod, full.begin() + kCod + kCodLength);
  std::vector<uint8_t> b = full;
  b[kCblksty] = 0x08;
  b.insert(b.begin() + kSod, cod.begin(), cod.end());
  uint32_t psot = (uint32_t{b[kSot + 6]} << 24 | uint32_t{b[kSot + 7]} << 16 |
                   uint32_t{b[kSot + 8]} << 8 | b[kSot + 9]) +
                  kCodLength;
  for (int i = 0; i < 4; ++i) b[kSot + 6 + i] = static_cast<uint8_t>(psot >> (24 - 8 * i));
  // The CAP segment goes, and with it the size's flag that announced it.
  size_t cap = 0x2D;
  ASSERT_EQ(b[cap + 1], 0x50);
  b.erase(b.begin() + cap, b.begin() + cap + 10);
  b[6] &= 0xBF;

  auto got = DecodeJ2K(b, Limits{});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  ASSERT_EQ(got->comps.size(), 1u);
  EXPECT_TRUE(got->comps[0].data == want->comps[0].data);
}

// Cut inside its tile's data, or with one byte of the data inverted: ours decodes exactly where
// opj_decompress does, to the same samples, and fails on the corrupt path elsewhere.
TEST(HtDecodeTest, DamagedCodestreamsFailLikeOpjDecompress) {
  std::vector<uint8_t> full = Causal();
  if (full.empty()) GTEST_SKIP() << "no fixture";
  if (!HaveOracle()) GTEST_SKIP() << "no opj_decompress";
  ASSERT_TRUE(CausalLayout(full));
  Scratch scratch("jpx_ht_damaged");
  int refused = 0;
  auto check = [&](const std::vector<uint8_t>& b, const std::string& what) {
    SCOPED_TRACE(what);
    ExpectLikeOracle(b, scratch.Write(b), 0, scratch);
    refused += DecodeJ2K(b, Limits{}).ok() ? 0 : 1;
  };
  for (size_t end = kSod + 2; end < full.size(); end += 61) {
    check(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(end)),
          "cut at " + std::to_string(end));
  }
  for (size_t at = kSod + 2; at + 2 < full.size(); at += 5) {
    std::vector<uint8_t> b = full;
    b[at] ^= 0xFF;
    check(b, "byte " + std::to_string(at) + " inverted");
  }
  // A MEL segment opening with a stuffed byte above 0x8F: the library's block decoder would stop
  // the process on it, so it must never get there.
  std::vector<uint8_t> mel = full;
  const uint8_t opening[] = {0x57, 0x01, 0xFF, 0xDF, 0x6D, 0xAB, 0x6B, 0x65};
  std::copy(std::begin(opening), std::end(opening), mel.begin() + 440);
  check(mel, "MEL segment opening with 0xFF 0xDF");
  EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace tavry::pdfrender::jpx
