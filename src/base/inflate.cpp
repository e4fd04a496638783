#include "base/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace tavry::base {
namespace {

const Error ErrCorrupt = Error::New("flate: corrupt input");
const Error ErrUnexpectedEOF = Error::New("unexpected EOF");
const Error ErrTrailing = Error::New("flate: trailing data");

class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return z_; }

 private:
  z_stream z_{};
  bool ok_ = false;
};

}  // namespace

Result<std::vector<uint8_t>> InflateRaw(std::span<const uint8_t> stream, size_t cap) {
  Inflater inflater;
  if (!inflater.ok()) return Error::New("flate: cannot start the decompressor");
  z_stream& z = inflater.stream();
  z.next_in = const_cast<Bytef*>(stream.data());
  std::vector<uint8_t> out;
  // zlib counts in 32-bit units; feed long inputs in slices.
  size_t in_left = stream.size();
  constexpr size_t kSlice = std::numeric_limits<uInt>::max();
  for (;;) {
    if (z.avail_in == 0 && in_left > 0) {
      z.avail_in = static_cast<uInt>(std::min(in_left, kSlice));
      in_left -= z.avail_in;
    }
    if (out.size() == cap) {
      // Only an already finished stream may sit exactly at the cap.
      uint8_t probe;
      z.next_out = &probe;
      z.avail_out = 1;
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END && z.avail_out == 1) break;
      return ErrInflateTooLarge;
    }
    size_t grow = std::min<size_t>({cap - out.size(), std::max<size_t>(out.size(), 4096), kSlice});
    size_t old = out.size();
    out.resize(old + grow);
    z.next_out = out.data() + old;
    z.avail_out = static_cast<uInt>(grow);
    int rc = inflate(&z, Z_NO_FLUSH);
    out.resize(old + grow - z.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR) return ErrCorrupt;
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && in_left == 0) return ErrUnexpectedEOF;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return ErrCorrupt;
  }
  if (z.avail_in > 0 || in_left > 0) return ErrTrailing;
  return out;
}

}  // namespace tavry::base
