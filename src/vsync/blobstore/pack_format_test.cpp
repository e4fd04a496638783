// The pack scanner over damaged bytes: what a search past damage may believe, and what it costs.
#include "vsync/blobstore/pack_format.h"

#include <gtest/gtest.h>

#include <string>

namespace tavry::vsync {
namespace {

std::vector<uint8_t> Record(uint8_t n, size_t len = 50) {
  std::vector<uint8_t> payload(len, n);
  Hash32 hash{};
  hash[0] = n;
  return PackRecord(hash, payload);
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A file over memory that counts its reads.
class CountingFile final : public File {
 public:
  explicit CountingFile(base::ByteSpan bytes) : inner_(bytes) {}
  base::Result<size_t> ReadAt(std::span<uint8_t> out, int64_t offset) override {
    ++reads;
    return inner_.ReadAt(out, offset);
  }
  base::Result<void> Write(base::ByteSpan b) override { return inner_.Write(b); }
  base::Result<int64_t> Size() override { return inner_.Size(); }
  base::Result<void> Sync() override { return base::Ok(); }
  base::Result<void> Close() override { return base::Ok(); }
  int64_t reads = 0;

 private:
  MemoryFile inner_;
};

PackScan Scan(const std::vector<uint8_t>& pack) {
  MemoryFile f(pack);
  auto scan = ScanPack(f, int64_t(pack.size()));
  EXPECT_TRUE(scan.ok());
  return *scan;
}

// Bytes inside damage that happen to frame a record with a matching checksum: the search past the
// damage believes such a record only when a good record or the end of the file comes next.
TEST(PackScan, ARecordFoundPastDamageCountsOnlyWhenConfirmed) {
  std::vector<uint8_t> bad_header(46, 0xFF), junk = {'j', 'u', 'n', 'k', 0x80};
  struct Case {
    const char* name;
    std::vector<uint8_t> pack;
    std::vector<uint8_t> found;  // first hash bytes of the records believed
  } cases[] = {
      {"chance record followed by junk", Join({Record(1), bad_header, Record(9), junk}), {1}},
      {"chance record, junk, then a good pair",
       Join({Record(1), bad_header, Record(9), junk, Record(2), Record(3)}),
       {1, 2, 3}},
      {"record followed by a good one",
       Join({Record(1), bad_header, Record(2), Record(3)}),
       {1, 2, 3}},
      {"record at the end of the file", Join({Record(1), bad_header, Record(2)}), {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackScan scan = Scan(c.pack);
    std::vector<uint8_t> found;
    for (const auto& [hash, loc] : scan.locs) found.push_back(hash[0]);
    EXPECT_EQ(found, c.found);
    ASSERT_FALSE(scan.damage.empty());
    EXPECT_EQ(scan.damage[0].off, int64_t(Record(1).size()));
  }
}

// A record whose checksum and payload were overwritten by a fill checks out by CRC alone (four
// 0xFF bytes give 0xFFFFFFFF); it is damage, and a read of its hash gets nothing.
TEST(PackScan, AFillIsNeverARecord) {
  Hash32 hash{};
  hash[0] = 7;
  std::vector<uint8_t> filled = PackRecord(hash, std::vector<uint8_t>{'a', 'b', 'c', 'd'});
  std::fill(filled.end() - 8, filled.end(), 0xFF);
  ASSERT_EQ(Crc32(std::vector<uint8_t>(4, 0xFF)), 0xFFFFFFFFu);
  PackScan scan = Scan(Join({Record(1), filled, Record(2)}));
  EXPECT_EQ(scan.locs.count(hash), 0u);
  EXPECT_EQ(scan.locs.size(), 2u);
  EXPECT_FALSE(scan.damage.empty() && scan.damaged_hashes.empty());
  EXPECT_TRUE(PayloadChecks(Crc32(std::vector<uint8_t>{'a', 'b', 'c', 'd'}),
                            std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  EXPECT_FALSE(IsErasedFill(std::vector<uint8_t>(5, 0xFF)));
}

// A damaged header before megabytes of zeros or of 0x01 bytes (each position frames a one-byte
// record that fails its checksum) is searched past from memory, not with a read per byte.
TEST(PackScan, SearchPastDamageReadsInBlocks) {
  for (uint8_t fill : {0x00, 0x01}) {
    SCOPED_TRACE(int(fill));
    std::vector<uint8_t> pack =
        Join({Record(1), std::vector<uint8_t>(46, 0xFF),
              std::vector<uint8_t>(size_t(4) << 20, fill), Record(2), Record(3)});
    CountingFile f(pack);
    auto scan = ScanPack(f, int64_t(pack.size()));
    ASSERT_TRUE(scan.ok());
    EXPECT_EQ(scan->locs.size(), 3u);
    EXPECT_LT(f.reads, 64);
  }
}

}  // namespace
}  // namespace tavry::vsync
