// Delta columns: signed integers stored as a run-length column of differences.
//
//   DeltaEncoder enc;
//   enc.AppendValue(10); enc.AppendNull(); enc.AppendValue(12);
//   Bytes col = enc.Finish();           // 7F 0A 00 01 7F 02
//   DeltaDecoder dec(col);              // Next(): 10, null, 12, then nulls
//
// The format is described in runs.h.
#ifndef TAVRY_CRDT_ENCODING_DELTA_H_
#define TAVRY_CRDT_ENCODING_DELTA_H_

#include <cstdint>
#include <optional>

#include "crdt/encoding/rle.h"

namespace tavry::crdt::encoding {

class DeltaEncoder {
 public:
  void AppendValue(int64_t value) {
    // Differences wrap modulo 2^64, so they are taken on unsigned numbers.
    uint64_t diff = static_cast<uint64_t>(value) - static_cast<uint64_t>(last_);
    rle_.AppendValue(static_cast<int64_t>(diff));
    last_ = value;
  }
  // The same as AppendValue for `count` values, each `step` past the one before.
  void AppendSteps(int64_t step, uint64_t count) {
    rle_.AppendValues(step, count);
    last_ =
        static_cast<int64_t>(static_cast<uint64_t>(last_) + static_cast<uint64_t>(step) * count);
  }
  // The same as AppendValue(a + t * step) then AppendValue(b + t * step) for t from 0 to
  // pairs - 1. REQUIRES: pairs < 2^62.
  void AppendPairs(int64_t a, int64_t b, int64_t step, uint64_t pairs) {
    if (pairs == 0) return;
    AppendValue(a);
    AppendValue(b);
    // Past the first pair each a follows the b before it by a - b + step; sums wrap.
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b),
                   us = static_cast<uint64_t>(step);
    rle_.AppendPairs(static_cast<int64_t>(ua - ub + us), static_cast<int64_t>(ub - ua), pairs - 1);
    last_ = static_cast<int64_t>(ub + us * (pairs - 1));
  }
  void AppendNull() { rle_.AppendNull(); }
  void AppendNulls(uint64_t count) { rle_.AppendNulls(count); }
  Bytes Finish() { return rle_.Finish(); }
  // As RLEEncoder's.
  ByteView Flush() { return rle_.Flush(); }
  void Clear() {
    rle_.Clear();
    last_ = 0;
  }
  void Reserve(size_t bytes) { rle_.Reserve(bytes); }

 private:
  RLEEncoder<int64_t> rle_ = NewRLEEncoderInt64();
  int64_t last_ = 0;
};

// Reads in place; `data` must outlive the decoder.
class DeltaDecoder {
 public:
  explicit DeltaDecoder(ByteView data) : rle_(NewRLEDecoderInt64(data)) {}

  // The next value, std::nullopt for a null (also past the end), or the decoding error.
  Result<std::optional<int64_t>> Next() {
    TAVRY_ASSIGN_OR_RETURN(std::optional<int64_t> diff, rle_.Next());
    if (!diff) return diff;
    value_ = static_cast<int64_t>(static_cast<uint64_t>(value_) + static_cast<uint64_t>(*diff));
    return std::optional<int64_t>(value_);
  }
  bool Done() const { return rle_.Done(); }

 private:
  RLEDecoder<int64_t> rle_;
  int64_t value_ = 0;
};

}  // namespace tavry::crdt::encoding

#endif  // TAVRY_CRDT_ENCODING_DELTA_H_
