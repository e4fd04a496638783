/*
 * Holds the boolean column code that has no need to be inline, and the string writer, which puts a
 * ULEB128 byte length before the bytes. Flush closes the open run, Finish hands the buffer over,
 * and Clear must follow a Flush before the next column.
 */
#include "crdt/encoding/boolean.h"
#include "crdt/encoding/delta.h"
#include "crdt/encoding/rle.h"

namespace tavry::crdt::encoding {

void AppendStringValue(Bytes& out, const std::string& value) {
  AppendULEB128(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
}

Bytes BooleanEncoder::Finish() {
  Flush();
  return std::move(out_);
}

ByteView BooleanEncoder::Flush() {
  if (count_ > 0) AppendBoolRun(out_, count_);
  count_ = 0;
  return out_;
}

void BooleanEncoder::Clear() {
  out_.clear();
  value_ = false;
  count_ = 0;
}

Bytes MaybeBooleanEncoder::Finish() {
  if (all_false_) return {};
  return enc_.Finish();
}

ByteView MaybeBooleanEncoder::Flush() {
  if (all_false_) return {};
  return enc_.Flush();
}

void MaybeBooleanEncoder::Clear() {
  enc_.Clear();
  all_false_ = true;
}

Result<bool> BooleanDecoder::Next() {
  // Loops because a run may be empty: in 00 02 01 the first run holds no false items, so the
  // second is read at once.
  while (left_ == 0) {
    if (offset_ >= data_.size()) return false;
    size_t n;
    LebStatus st = DecodeBoolRun(data_.data() + offset_, data_.data() + data_.size(), &left_, &n);
    if (st != LebStatus::kOk) return LebError(st);
    offset_ += n;
    value_ = !value_;
  }
  left_--;
  return value_;
}

}  // namespace tavry::crdt::encoding
