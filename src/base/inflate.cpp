#include "base/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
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

// One inflation of the whole stream. With `out` null the output passes through a small window
// and is only counted; otherwise it is written to `out`, which has room for `cap` bytes. Returns
// the output's length.
Result<size_t> InflatePass(std::span<const uint8_t> stream, size_t cap, uint8_t* out) {
  Inflater inflater;
  if (!inflater.ok()) return Error::New("flate: cannot start the decompressor");
  z_stream& z = inflater.stream();
  z.next_in = const_cast<Bytef*>(stream.data());
  std::array<uint8_t, 16 << 10> window;
  size_t produced = 0;
  // zlib counts in 32-bit units; feed long inputs in slices.
  size_t in_left = stream.size();
  constexpr size_t kSlice = std::numeric_limits<uInt>::max();
  for (;;) {
    if (z.avail_in == 0 && in_left > 0) {
      z.avail_in = static_cast<uInt>(std::min(in_left, kSlice));
      in_left -= z.avail_in;
    }
    if (produced == cap) {
      // Only an already finished stream may sit exactly at the cap.
      uint8_t probe;
      z.next_out = &probe;
      z.avail_out = 1;
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END && z.avail_out == 1) break;
      return ErrInflateTooLarge;
    }
    size_t room = std::min(cap - produced, out != nullptr ? kSlice : window.size());
    z.next_out = out != nullptr ? out + produced : window.data();
    z.avail_out = static_cast<uInt>(room);
    int rc = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR) return ErrCorrupt;
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && in_left == 0) return ErrUnexpectedEOF;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return ErrCorrupt;
  }
  if (z.avail_in > 0 || in_left > 0) return ErrTrailing;
  return produced;
}

}  // namespace

Result<std::vector<uint8_t>> InflateRaw(std::span<const uint8_t> stream, size_t cap) {
  // The output is counted before any of it is kept: a stream refused at the cap has held no more
  // than a window, and an accepted one is written once into memory of its exact size, never into
  // a buffer that doubles (which would hold one and a half times the output while it moves).
  TAVRY_ASSIGN_OR_RETURN(size_t size, InflatePass(stream, cap, nullptr));
  std::vector<uint8_t> out(size);
  TAVRY_ASSIGN_OR_RETURN(size_t written, InflatePass(stream, size, out.data()));
  if (written != size) return ErrCorrupt;  // the same stream inflates the same way twice
  return out;
}

}  // namespace tavry::base
