#include "vsync/blobstore/pack_format.h"

#include <zlib.h>

#include <algorithm>

namespace tavry::vsync {
namespace {

constexpr size_t kHeaderRead = base::kMaxUvarintSize + kRecordFixed;  // 46
// A damaged header is followed by a search for the next record that checks out; the checksums
// computed on the way are bounded so a hostile file cannot make an open take forever.
constexpr int64_t kResyncBudget = int64_t(256) << 20;

enum class Outcome { kRecord, kEnd, kTorn, kBadHeader, kBadChecksum };

struct Step {
  Outcome outcome = Outcome::kEnd;
  Hash32 hash{};
  PackLoc loc;
  int64_t next = 0;  // position after the record
};

Step Only(Outcome outcome) {
  Step step;
  step.outcome = outcome;
  return step;
}

class Reader {
 public:
  Reader(File& f, int64_t size) : f_(f), size_(size) {}

  // The record at `pos`. `checksum_budget`, when given, is charged with the payload bytes read.
  base::Result<Step> At(int64_t pos, int64_t* checksum_budget = nullptr) {
    uint8_t head[kHeaderRead];
    TAVRY_ASSIGN_OR_RETURN(size_t got, f_.ReadAt(head, pos));
    if (got == 0) return Only(Outcome::kEnd);
    bool whole_header = size_ - pos >= int64_t(kHeaderRead);
    auto varint = ReadRecordLength(base::ByteSpan(head, std::min(got, base::kMaxUvarintSize)));
    if (!varint || varint->value == 0 || varint->value > kMaxPackPayload) {
      return Only(whole_header ? Outcome::kBadHeader : Outcome::kTorn);
    }
    size_t len = size_t(varint->value);
    int64_t payload_at = pos + int64_t(varint->size + kRecordFixed);
    if (got < varint->size + kRecordFixed || payload_at + int64_t(len) > size_) {
      return Only(Outcome::kTorn);
    }
    if (checksum_budget) {
      if (*checksum_budget < int64_t(len)) return Only(Outcome::kBadHeader);
      *checksum_budget -= int64_t(len);
    }
    Step step;
    std::copy_n(head + varint->size, 32, step.hash.begin());
    const uint8_t* crc = head + varint->size + 32;
    uint32_t want =
        uint32_t(crc[0]) << 24 | uint32_t(crc[1]) << 16 | uint32_t(crc[2]) << 8 | crc[3];
    buf_.resize(len);  // the file holds these bytes: checked above
    TAVRY_ASSIGN_OR_RETURN(size_t read, f_.ReadAt(buf_, payload_at));
    if (read != len) return Only(Outcome::kTorn);
    step.loc = {payload_at, uint32_t(len)};
    step.next = payload_at + int64_t(len);
    step.outcome = Crc32(buf_) == want ? Outcome::kRecord : Outcome::kBadChecksum;
    return step;
  }

  // True when every byte from `pos` to the end is zero: space a crash left unwritten.
  base::Result<bool> ZerosFrom(int64_t pos) {
    uint8_t block[4096];
    while (pos < size_) {
      TAVRY_ASSIGN_OR_RETURN(size_t got, f_.ReadAt(block, pos));
      if (got == 0) break;
      if (std::any_of(block, block + got, [](uint8_t b) { return b != 0; })) return false;
      pos += int64_t(got);
    }
    return true;
  }

  // The next position after `from` where a good record starts, or nothing.
  base::Result<std::optional<int64_t>> Resync(int64_t from) {
    int64_t budget = kResyncBudget;
    for (int64_t pos = from + 1; pos < size_ && budget > 0; ++pos) {
      TAVRY_ASSIGN_OR_RETURN(Step step, At(pos, &budget));
      if (step.outcome == Outcome::kRecord) return std::optional<int64_t>(pos);
    }
    return std::optional<int64_t>();
  }

 private:
  File& f_;
  int64_t size_;
  std::vector<uint8_t> buf_;
};

}  // namespace

uint32_t Crc32(base::ByteSpan data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: feed large buffers in pieces.
  while (!data.empty()) {
    size_t n = std::min<size_t>(data.size(), 1u << 30);
    crc = crc32(crc, data.data(), uInt(n));
    data = data.subspan(n);
  }
  return uint32_t(crc);
}

std::vector<uint8_t> PackRecord(const Hash32& hash, base::ByteSpan payload) {
  std::vector<uint8_t> out;
  out.reserve(size_t(RecordSize(payload.size())));
  base::AppendUvarint(out, payload.size());
  out.insert(out.end(), hash.begin(), hash.end());
  auto crc = base::BigEndian32(Crc32(payload));
  out.insert(out.end(), crc.begin(), crc.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

base::Result<PackScan> ScanPack(File& f, int64_t size) {
  PackScan scan;
  scan.size = size;
  Reader reader(f, size);
  int64_t pos = 0;
  while (pos < size) {
    TAVRY_ASSIGN_OR_RETURN(Step step, reader.At(pos));
    if (step.outcome == Outcome::kEnd) break;
    if (step.outcome == Outcome::kRecord) {
      scan.locs[step.hash] = step.loc;
      scan.damaged_hashes.erase(step.hash);
      scan.end = pos = step.next;
      continue;
    }
    if (step.outcome == Outcome::kBadChecksum && !scan.locs.contains(step.hash)) {
      scan.damaged_hashes.emplace(step.hash, ErrBadRecordChecksum);
    }
    // A record cut short, an unreadable header or a failed checksum: a damaged length may frame
    // the wrong bytes, so the scan goes on from the next record that checks out. Only when none
    // comes later is it a torn tail.
    TAVRY_ASSIGN_OR_RETURN(bool zeros, reader.ZerosFrom(pos));
    if (!zeros) {
      TAVRY_ASSIGN_OR_RETURN(auto next, reader.Resync(pos));
      base::Error why =
          step.outcome == Outcome::kBadChecksum ? ErrBadRecordChecksum : ErrBadRecordHeader;
      if (next) {
        scan.damage.push_back({pos, *next - pos, why});
        scan.end = pos = *next;
        continue;
      }
      if (step.outcome != Outcome::kTorn) scan.damage.push_back({pos, size - pos, why});
    }
    break;  // a torn tail, or damage to the end: the next append cuts from scan.end
  }
  return scan;
}

}  // namespace tavry::vsync
