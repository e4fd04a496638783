/*
 * Delta input is reduced to differences and left to the run-length state, while booleans become
 * lengths of alternating runs. Both hold the open run back, so the output is complete only after
 * Flush.
 */
#include "crdt/colstore/encoder_state.h"

namespace tavry::crdt::colstore {

int64_t DeltaEncState::Append(SlabWriter<int64_t>& w, const std::optional<int64_t>& item) {
  // A null leaves abs alone, so the next difference counts from the last value before it: from abs
  // 0, the items 5, null, 8 become 5, null, 3.
  if (!item) return AppendChunk(w, Run<int64_t>{1, std::nullopt});
  // Differences wrap modulo 2^64.
  int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(*item) - static_cast<uint64_t>(abs));
  return AppendChunk(w, Run<int64_t>{1, diff});
}

int64_t DeltaEncState::AppendChunk(SlabWriter<int64_t>& w, const Run<int64_t>& run) {
  if (run.value) {
    abs = static_cast<int64_t>(static_cast<uint64_t>(abs) + static_cast<uint64_t>(run.count) *
                                                                static_cast<uint64_t>(*run.value));
  }
  return rle_.AppendChunk(w, run);
}

int64_t BoolState::AppendChunk(SlabWriter<bool>& w, const Run<bool>& run) {
  if (ended_) throw base::Panic("vuvuri: boolean encoder flushed between items");
  bool v = run.value.value_or(false);
  if (v == value) {
    count += run.count;
  } else {
    // For true, true, false this writes a false run of 0, then a true run of 2; Flush adds the
    // last false run of 1.
    if (count > 0 || !flushed) {
      w.FlushBoolRun(count, value);
      flushed = true;
    }
    value = v;
    count = run.count;
  }
  return run.count;
}

void BoolState::Flush(SlabWriter<bool>& w) {
  w.FlushBoolRun(count, value);
  count = 0;
  value = false;
  flushed = true;
  ended_ = true;
}

}  // namespace tavry::crdt::colstore
