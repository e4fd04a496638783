// Encoder: a sequence of items into a column's encoding, as bytes (SaveTo) or slabs (IntoSlabs).
//
//   std::unique_ptr<Encoder<uint64_t>> enc = UIntCursorOps().NewEncoder(/*locked=*/true);
//   enc->AppendValue(5); enc->AppendNull();
//   Bytes out;
//   enc->SaveTo(out);                   // 7F 05 00 01
//
// An encoder drives one EncoderState into its own SlabWriter; made locked it writes one
// continuous stream (for SaveTo), unlocked it cuts slabs at the table's slab size (for
// IntoSlabs). It is used once: SaveTo or IntoSlabs ends its use. Not thread-safe.
#ifndef TAVRY_CRDT_COLSTORE_ENCODER_H_
#define TAVRY_CRDT_COLSTORE_ENCODER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "crdt/colstore/encoder_state.h"

namespace tavry::crdt::colstore {

template <typename T>
class Encoder {
 public:
  Encoder(std::unique_ptr<EncoderState<T>> state, Packer<T> packer, int64_t max, bool locked)
      : state_(std::move(state)), writer_(std::make_unique<SlabWriter<T>>(packer, max, locked)) {}

  int64_t Append(const std::optional<T>& item) {
    int64_t n = state_->Append(*writer_, item);
    len_ += n;
    return n;
  }
  int64_t AppendValue(const T& value) { return Append(std::optional<T>(value)); }
  int64_t AppendNull() { return Append(std::nullopt); }
  int64_t AppendChunk(const Run<T>& run) {
    len_ += run.count;
    return state_->AppendChunk(*writer_, run);
  }
  // Pushes what the state holds back. A boolean encoder takes no item after it (base::Panic).
  void Flush() { state_->Flush(*writer_); }
  // Flushes and appends the encoding to `out`; nothing when no item was counted.
  void SaveTo(Bytes& out) {
    Flush();
    if (len_ > 0) writer_->Write(out);
  }
  // Flushes and cuts the output into slabs; `min_max`, when given, fills their bounds.
  std::vector<Slab> IntoSlabs(void (*min_max)(std::vector<Slab>&)) {
    Flush();
    std::vector<Slab> slabs = writer_->Finish();
    if (min_max != nullptr) min_max(slabs);
    return slabs;
  }
  bool IsEmpty() const { return writer_->IsEmpty() && state_->IsEmpty(); }

  int64_t Len() const { return len_; }
  void AddLen(int64_t n) { len_ += n; }
  EncoderState<T>& State() { return *state_; }
  SlabWriter<T>& Writer() { return *writer_; }

 private:
  int64_t len_ = 0;
  std::unique_ptr<EncoderState<T>> state_;
  std::unique_ptr<SlabWriter<T>> writer_;
};

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_ENCODER_H_
