// FlateDecode over zlib's raw inflate. base::InflateRaw refuses a stream with bytes after its end
// and keeps no partial output; PDF streams need both (a trailing Adler-32 or junk is common, and
// a cut stream should still show what it holds), and must tell a cut stream from a corrupt one.
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "pdfrender/pdf/filter/decoders.h"

namespace tavry::pdfrender::filter::internal {
namespace {

// The first allocation: enough for typical ratios, yet never more than this before the data has
// shown it inflates that far.
constexpr int64_t kMaxFirstCapacity = int64_t{64} << 20;

bool IsZlibHeader(std::string_view d) {
  if (d.size() < 2) return false;
  auto b0 = static_cast<uint8_t>(d[0]), b1 = static_cast<uint8_t>(d[1]);
  return (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && (b0 * 256 + b1) % 31 == 0;
}

class RawInflater {
 public:
  RawInflater() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~RawInflater() {
    if (ok_) inflateEnd(&z_);
  }
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& z() { return z_; }

 private:
  z_stream z_{};
  bool ok_ = false;
};

}  // namespace

Decoded Inflate(std::string_view data, int64_t max) {
  const auto hint = static_cast<int64_t>(data.size());
  std::string_view body = data;
  if (IsZlibHeader(data)) {
    bool preset = (static_cast<uint8_t>(data[1]) & 0x20) != 0;
    body.remove_prefix(preset && data.size() >= 6 ? 6 : 2);
  }
  // The buffer never grows past max + 1: one byte beyond the cap is enough to know it was passed.
  const int64_t limit = max > 0 ? max + 1 : std::numeric_limits<int64_t>::max();
  const int64_t first =
      hint > kMaxFirstCapacity / 4 ? kMaxFirstCapacity : std::max<int64_t>(4 * hint, 512);
  const int64_t capacity = std::min(first, limit);

  RawInflater inflater;
  if (!inflater.ok()) return {"", ErrFlateCorrupt};
  z_stream& z = inflater.z();
  std::string out;
  out.resize(static_cast<size_t>(capacity));
  size_t produced = 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  size_t in_left = body.size();
  constexpr size_t kSlice = std::numeric_limits<uInt>::max();
  for (;;) {
    if (produced == out.size()) {
      int64_t grown = std::min<int64_t>(static_cast<int64_t>(out.size()) * 2, limit);
      out.resize(static_cast<size_t>(grown));
    }
    if (z.avail_in == 0 && in_left > 0) {
      z.avail_in = static_cast<uInt>(std::min(in_left, kSlice));
      in_left -= z.avail_in;
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(std::min(out.size() - produced, kSlice));
    int rc = inflate(&z, Z_NO_FLUSH);
    produced = static_cast<size_t>(reinterpret_cast<char*>(z.next_out) - out.data());
    if (OverLimit(static_cast<int64_t>(produced), max)) {
      out.resize(static_cast<size_t>(max));
      return {std::move(out), ErrSizeLimit};
    }
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      out.resize(produced);
      return {std::move(out), ErrFlateCorrupt};
    }
    // All input taken and room left over, yet no end: the stream was cut.
    if (z.avail_in == 0 && in_left == 0 && z.avail_out > 0) {
      out.resize(produced);
      return {std::move(out), ErrFlateTruncated};
    }
  }
  out.resize(produced);
  return {std::move(out), std::nullopt};
}

}  // namespace tavry::pdfrender::filter::internal
