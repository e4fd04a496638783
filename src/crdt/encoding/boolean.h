// Boolean columns: alternating run lengths, the first run false.
//
//   BooleanEncoder enc;
//   enc.Append(true); enc.Append(true); enc.Append(false);
//   Bytes col = enc.Finish();           // 00 02 01
//   BooleanDecoder dec(col);            // Next(): true, true, false, then false for ever
//
// The format is described in runs.h.
#ifndef TAVRY_CRDT_ENCODING_BOOLEAN_H_
#define TAVRY_CRDT_ENCODING_BOOLEAN_H_

#include <cstdint>

#include "crdt/encoding/leb128.h"
#include "crdt/encoding/runs.h"

namespace tavry::crdt::encoding {

class BooleanEncoder {
 public:
  void Append(bool value) { Append(value, 1); }
  // The same as `count` calls of Append(value).
  void Append(bool value, uint64_t count) {
    if (count == 0) return;
    if (value != value_) {
      AppendBoolRun(out_, count_);
      value_ = value;
      count_ = 0;
    }
    count_ += count;
  }
  // The same as `pairs` times Append(a) then Append(b). REQUIRES: pairs < 2^62.
  void AppendPairs(bool a, bool b, uint64_t pairs) {
    if (a == b) return Append(a, 2 * pairs);
    if (pairs == 0) return;
    Append(a);
    Append(b);
    // Every later item ends a run of one: b's run stays open.
    out_.insert(out_.end(), 2 * (pairs - 1), uint8_t{1});
  }
  // Writes the open run and returns every byte written; not used again afterwards.
  Bytes Finish();
  // As RLEEncoder's: Flush views what Finish would return; nothing is appended until Clear.
  ByteView Flush();
  void Clear();
  // As RLEEncoder's.
  void Reserve(size_t bytes) { out_.reserve(bytes); }

 private:
  Bytes out_;
  bool value_ = false;
  uint64_t count_ = 0;
};

// A boolean column that is left out (zero bytes) unless some item is true.
class MaybeBooleanEncoder {
 public:
  void Append(bool value) { Append(value, 1); }
  void Append(bool value, uint64_t count) {
    if (value && count > 0) all_false_ = false;
    enc_.Append(value, count);
  }
  void AppendPairs(bool a, bool b, uint64_t pairs) {
    if ((a || b) && pairs > 0) all_false_ = false;
    enc_.AppendPairs(a, b, pairs);
  }
  Bytes Finish();
  // As BooleanEncoder's.
  ByteView Flush();
  void Clear();
  void Reserve(size_t bytes) { enc_.Reserve(bytes); }

 private:
  BooleanEncoder enc_;
  bool all_false_ = true;
};

// Reads in place; `data` must outlive the decoder.
class BooleanDecoder {
 public:
  explicit BooleanDecoder(ByteView data) : data_(data) {}

  // The next item; false past the end; the error of a malformed run length.
  Result<bool> Next();
  bool Done() const { return offset_ >= data_.size() && left_ == 0; }

 private:
  ByteView data_;
  size_t offset_ = 0;
  bool value_ = true;  // flipped before the first run, which is therefore false
  uint64_t left_ = 0;
};

}  // namespace tavry::crdt::encoding

#endif  // TAVRY_CRDT_ENCODING_BOOLEAN_H_
