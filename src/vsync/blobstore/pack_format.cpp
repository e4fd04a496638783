#include "vsync/blobstore/pack_format.h"

#include <zlib.h>

#include <algorithm>

namespace tavry::vsync {
namespace {

constexpr size_t kHeaderRead = base::kMaxUvarintSize + kRecordFixed;  // 46
// A damaged header is followed by a search for the next record that checks out. Every byte the
// search steps over and every byte it checksums is charged to one budget per scan, so a hostile
// file cannot make an open take long.
constexpr int64_t kResyncBudget = int64_t(256) << 20;
constexpr size_t kBlock = size_t(1) << 20;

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

// The pack's bytes read in blocks, so stepping through them costs no read per byte.
class Window {
 public:
  Window(File& f, int64_t size) : f_(f), size_(size) {}

  // Up to `n` bytes at `pos`; fewer where the file ends. The span lives until the next call.
  base::Result<base::ByteSpan> At(int64_t pos, size_t n) {
    if (pos < 0 || pos >= size_) return base::ByteSpan();
    n = size_t(std::min<int64_t>(int64_t(n), size_ - pos));
    if (Held(pos, n).empty()) {
      TAVRY_RETURN_IF_ERROR(Load(pos, std::max(n, kBlock)));
    }
    size_t from = size_t(pos - base_);
    return base::ByteSpan(buf_).subspan(from, std::min(n, buf_.size() - from));
  }

  // The bytes already read from `pos` on.
  base::ByteSpan HeldFrom(int64_t pos) const {
    if (pos < base_ || pos >= base_ + int64_t(buf_.size())) return {};
    return base::ByteSpan(buf_).subspan(size_t(pos - base_));
  }

  // The `n` bytes at `pos` when already read, else nothing.
  base::ByteSpan Held(int64_t pos, size_t n) const {
    if (pos < base_ || pos + int64_t(n) > base_ + int64_t(buf_.size())) return {};
    return base::ByteSpan(buf_).subspan(size_t(pos - base_), n);
  }

 private:
  base::Result<void> Load(int64_t pos, size_t want) {
    want = size_t(std::min<int64_t>(int64_t(want), size_ - pos));  // the file holds these bytes
    base_ = pos;
    buf_.resize(want);
    size_t got = 0;
    while (got < want) {
      TAVRY_ASSIGN_OR_RETURN(size_t n, f_.ReadAt(std::span(buf_).subspan(got), pos + int64_t(got)));
      if (n == 0) break;
      got += n;
    }
    buf_.resize(got);
    return base::Ok();
  }

  File& f_;
  int64_t size_;
  int64_t base_ = 0;
  std::vector<uint8_t> buf_;
};

// How a header frames its record: bytes before the payload, and the payload's length.
struct Frame {
  size_t framing = 0, len = 0;
};

// The frame `head` (the bytes at `pos`) declares; nothing when the header is unreadable or the
// record would end past `size`. Sets `torn` when that is because the file ends too soon.
std::optional<Frame> FrameOf(base::ByteSpan head, int64_t pos, int64_t size, bool& torn) {
  torn = size - pos < int64_t(kHeaderRead);
  Frame frame;
  if (!head.empty() && head[0] < 0x80) {  // the common one-byte length, decoded inline
    frame = {1 + kRecordFixed, head[0]};
  } else {
    auto varint = ReadRecordLength(head.first(std::min(head.size(), base::kMaxUvarintSize)));
    if (!varint) return std::nullopt;
    frame = {varint->size + kRecordFixed, size_t(varint->value)};
  }
  if (frame.len == 0 || frame.len > kMaxPackPayload) return std::nullopt;
  if (head.size() < frame.framing || pos + int64_t(frame.framing + frame.len) > size) {
    torn = true;
    return std::nullopt;
  }
  return frame;
}

bool ChecksumMatches(base::ByteSpan record, const Frame& frame) {
  const uint8_t* crc = record.data() + frame.framing - 4;
  uint32_t want = uint32_t(crc[0]) << 24 | uint32_t(crc[1]) << 16 | uint32_t(crc[2]) << 8 | crc[3];
  return PayloadChecks(want, record.subspan(frame.framing));
}

class Reader {
 public:
  Reader(File& f, int64_t size) : bytes_(f, size), size_(size) {}

  // The record at `pos`. With `charged`, the payload's checksum is paid from the resync budget.
  base::Result<Step> At(int64_t pos, bool charged = false) {
    TAVRY_ASSIGN_OR_RETURN(base::ByteSpan head, bytes_.At(pos, kHeaderRead));
    if (head.empty()) return Only(Outcome::kEnd);
    bool torn = false;
    auto frame = FrameOf(head, pos, size_, torn);
    if (!frame) return Only(torn ? Outcome::kTorn : Outcome::kBadHeader);
    if (charged) {
      if (budget_ < int64_t(frame->len)) return Only(Outcome::kBadHeader);
      budget_ -= int64_t(frame->len);
    }
    TAVRY_ASSIGN_OR_RETURN(base::ByteSpan record, bytes_.At(pos, frame->framing + frame->len));
    if (record.size() != frame->framing + frame->len) return Only(Outcome::kTorn);
    Step step;
    std::copy_n(record.begin() + int64_t(frame->framing - kRecordFixed), 32, step.hash.begin());
    step.loc = {pos + int64_t(frame->framing), uint32_t(frame->len)};
    step.next = step.loc.off + int64_t(frame->len);
    step.outcome = ChecksumMatches(record, *frame) ? Outcome::kRecord : Outcome::kBadChecksum;
    return step;
  }

  // True when every byte from `pos` to the end is zero: space a crash left unwritten.
  base::Result<bool> ZerosFrom(int64_t pos) {
    while (pos < size_) {
      TAVRY_ASSIGN_OR_RETURN(base::ByteSpan block, bytes_.At(pos, kBlock));
      if (block.empty()) break;
      if (std::any_of(block.begin(), block.end(), [](uint8_t b) { return b != 0; })) return false;
      pos += int64_t(block.size());
    }
    return true;
  }

  // The next position after `from` where a good record starts, or nothing. A checksum matches by
  // chance about once in four billion tries, and a search over megabytes makes millions, so a
  // record found this way counts only when the end of the file or another good record follows it.
  base::Result<std::optional<int64_t>> Resync(int64_t from) {
    for (int64_t pos = from + 1; pos < size_ && budget_ > 0; ++pos) {
      --budget_;
      pos = SkipZeros(pos);
      if (pos >= size_) break;
      if (!MayStart(pos)) continue;
      TAVRY_ASSIGN_OR_RETURN(Step step, At(pos, true));
      if (step.outcome != Outcome::kRecord) continue;
      if (step.next == size_) return std::optional<int64_t>(pos);
      TAVRY_ASSIGN_OR_RETURN(Step after, At(step.next, true));
      if (after.outcome == Outcome::kRecord) return std::optional<int64_t>(pos);
    }
    return std::optional<int64_t>();
  }

 private:
  // The first position from `pos` on, within the bytes already read, that is not a zero byte: a
  // record never starts with one (its length would be zero). Each byte passed is charged.
  int64_t SkipZeros(int64_t pos) {
    base::ByteSpan held = bytes_.HeldFrom(pos);
    held = held.first(size_t(std::min<int64_t>(int64_t(held.size()), budget_)));
    auto nonzero = std::find_if(held.begin(), held.end(), [](uint8_t b) { return b != 0; });
    int64_t skipped = nonzero - held.begin();
    budget_ -= skipped;
    return pos + skipped;
  }

  // False when the bytes at `pos` cannot start a good record, told from the bytes already read
  // wherever they suffice: the search runs this at every byte it steps over.
  bool MayStart(int64_t pos) {
    base::ByteSpan head = bytes_.Held(pos, size_t(std::min<int64_t>(kHeaderRead, size_ - pos)));
    if (head.empty()) return true;  // At reads it
    bool torn = false;
    auto frame = FrameOf(head, pos, size_, torn);
    if (!frame) return false;
    base::ByteSpan record = bytes_.Held(pos, frame->framing + frame->len);
    if (record.empty()) return true;  // At reads it
    if (budget_ < int64_t(frame->len)) return false;
    budget_ -= int64_t(frame->len);
    if (!ChecksumMatches(record, *frame)) return false;
    budget_ += int64_t(frame->len);  // At charges it again
    return true;
  }

  Window bytes_;
  int64_t size_;
  int64_t budget_ = kResyncBudget;
};

}  // namespace

bool IsErasedFill(base::ByteSpan payload) {
  return payload.size() == 4 &&
         std::all_of(payload.begin(), payload.end(), [](uint8_t b) { return b == 0xFF; });
}

bool PayloadChecks(uint32_t want, base::ByteSpan payload) {
  return Crc32(payload) == want && !IsErasedFill(payload);
}

uint32_t Crc32(base::ByteSpan data) {
  // A search past damage checks millions of tiny payloads: a call into zlib costs more than them.
  if (data.size() <= 16) {
    static const z_crc_t* table = get_crc_table();
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
  }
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
