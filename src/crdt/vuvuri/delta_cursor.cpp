/*
 * Stores int64 columns as run-length encoded differences: a running absolute value,
 * DeltaState::abs, turns each difference back into a value. Reading goes through deltaTryNext,
 * which advances that value one run at a time; deltaNext wraps it for the slab readers. A slab
 * carries the value its first difference adds to, so it can be decoded without the slabs before
 * it. deltaLoad cuts encoded bytes into such slabs, and deltaSplice decodes one slab to runs,
 * re-encodes it with the edit and recomputes the bounds.
 */
#include "crdt/vuvuri/delta_cursor.h"

namespace tavry::crdt::vuvuri {
namespace {

constexpr int64_t kSlabSize = 64;

// Goes through unsigned because signed overflow is undefined in C++; here INT64_MAX plus 1 wraps
// to INT64_MIN.
int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

struct DeltaState {
  int64_t abs = 0;
  Agg min, max;
  RleCursorState rle;
};

// One step of differences; moves `abs`, `min` and `max` past it.
Step deltaTryNext(DeltaState& s, ByteView data, Run<int64_t>* run, Error* err) {
  Step st = rleTryNext<Int64Packer, true>(s.rle, data, run, err);
  if (st != Step::kRun) return st;
  // A run of equal differences moves in one direction, so its two ends bound it. With abs at 10, a
  // run of 3 times 5 stands for 15, 20, 25: first is 15 and last is 25. A run of nulls leaves abs
  // as it is.
  int64_t first = s.abs, last = s.abs;
  if (run->value) {
    last = wrapAdd(s.abs, wrapMul(run->count, *run->value));
    first = wrapAdd(s.abs, *run->value);
  }
  s.min = s.min.Minimize(AggFromInt64(std::min(first, last)));
  s.max = s.max.Maximize(AggFromInt64(std::max(first, last)));
  s.abs = last;
  return st;
}

// Skips empty runs, which leave abs unchanged. A decoding error also comes back as kEnd; deltaLoad
// calls deltaTryNext itself because it has to report the error.
Step deltaNext(DeltaState& s, ByteView data, Run<int64_t>* run) {
  Error err = encoding::ErrUnexpectedEnd;
  do {
    if (deltaTryNext(s, data, run, &err) != Step::kRun) return Step::kEnd;
  } while (run->count == 0);
  return Step::kRun;
}

DeltaState startOf(const Slab& slab) {
  DeltaState s;
  s.abs = slab.Abs();
  return s;
}

}  // namespace

Result<Loaded> deltaLoad(ByteView data) {
  DeltaState state, mark;
  SlabWriter<int64_t> w(PackerOf<Int64Packer>(), kSlabSize, true);
  Error err = encoding::ErrUnexpectedEnd;
  for (;;) {
    Run<int64_t> run;
    Step st = deltaTryNext(state, data, &run, &err);
    if (st == Step::kError) return err;
    if (st == Step::kEnd) break;
    // The check comes after a whole run was read, so a slab is cut only between runs and may pass
    // kSlabSize by part of its last one.
    if (state.rle.offset - mark.rle.offset >= static_cast<size_t>(kSlabSize)) {
      rleLoadCopy(data, w, mark.rle, state.rle);
      // state.abs is now the value after the copied runs, which is what the next slab's first
      // difference adds to.
      w.SetAbs(state.abs);
      w.ManualSlabBreak();
      mark = state;
    }
  }
  // Copies what was read since the last cut.
  rleLoadCopy(data, w, mark.rle, state.rle);
  return Loaded{w.Finish(), state.rle.index};
}

void deltaComputeMinMax(std::vector<Slab>& slabs) {
  for (Slab& slab : slabs) {
    DeltaState s = startOf(slab);
    Run<int64_t> r;
    while (deltaNext(s, slab.Bytes(), &r) == Step::kRun) {
    }
    slab.SetMinMax(s.min, s.max);
  }
}

void deltaDecodeRuns(const Slab& slab, std::vector<DecodedRun<int64_t>>& out) {
  out.clear();
  DeltaState s = startOf(slab);
  Run<int64_t> r;
  int64_t start = 0;
  for (;;) {
    // Taken before the step, because deltaNext leaves abs at the run's last value while a decoded
    // run starts from its first, one difference past this.
    int64_t before = s.abs;
    if (deltaNext(s, slab.Bytes(), &r) != Step::kRun) break;
    if (r.value) {
      out.push_back({start, r.count, wrapAdd(before, *r.value), *r.value});
    } else {
      out.push_back({start, r.count, std::nullopt, 0});
    }
    start += r.count;
  }
}

std::vector<std::optional<int64_t>> deltaDecodeAllAbsolute(const Slab& slab) {
  std::vector<DecodedRun<int64_t>> runs;
  deltaDecodeRuns(slab, runs);
  std::vector<std::optional<int64_t>> out;
  out.reserve(static_cast<size_t>(runsLen(runs)));
  for (const auto& r : runs) {
    for (int64_t k = 0; k < r.count; k++) out.push_back(r.At(k));
  }
  return out;
}

std::optional<int64_t> deltaDecodeFirst(const Slab& slab) { return deltaDecodeAt(slab, 0); }

// A null item and an index outside the slab both give nullopt.
std::optional<int64_t> deltaDecodeAt(const Slab& slab, int64_t i) {
  if (i < 0) return std::nullopt;
  DeltaState s = startOf(slab);
  Run<int64_t> r;
  int64_t p = 0;
  for (;;) {
    int64_t before = s.abs;
    if (deltaNext(s, slab.Bytes(), &r) != Step::kRun) return std::nullopt;
    if (i < p + r.count) {
      if (!r.value) return std::nullopt;
      // The run's first item already includes one difference, hence the + 1. With before 10, p 3
      // and a difference of 5, item 4 is 10 + 2 * 5 = 20.
      return wrapAdd(before, wrapMul(i - p + 1, *r.value));
    }
    p += r.count;
  }
}

Slab deltaInitEmpty(int64_t n) { return rleInitEmpty<Int64Packer>(n); }

void deltaEncode(const std::vector<int64_t>& values, Bytes& out) {
  DeltaEncState state;
  SlabWriter<int64_t> w(PackerOf<Int64Packer>(), int64_t{1} << 30, true);
  for (int64_t v : values) state.Append(w, v);
  state.Flush(w);
  w.Write(out);
}

SpliceResult deltaSplice(const Slab& slab, int64_t offset, int64_t del,
                         const std::vector<int64_t>& values) {
  std::vector<DecodedRun<int64_t>> runs;
  deltaDecodeRuns(slab, runs);
  SpliceResult out;
  settleDeletion(out, runsLen(runs), offset, del);
  DeltaEncState state;
  SlabWriter<int64_t> w(PackerOf<Int64Packer>(), kSlabSize, false);
  // A single insertion into a run of values keeps the slab's start value, so every difference but
  // the two around the new item stays as stored; any other splice re-encodes from 0.
  if (del == 0 && values.size() == 1) {
    const DecodedRun<int64_t>* target = nullptr;
    for (const auto& r : runs) {
      if (offset < r.start + r.count) {
        target = &r;
        break;
      }
    }
    if (target == nullptr || target->value) {
      state.abs = slab.Abs();
      w.SetAbs(slab.Abs());
      w.SetInitAbs(slab.Abs());
    }
  }
  // Kept runs go back through the same encoder as the new values, so the differences around the
  // edit follow from the encoder's running value.
  SpliceRuns(
      runs, offset, out.del,
      [&](const DecodedRun<int64_t>& r) { AppendDecodedRun<int64_t>(state, w, r); },
      [&] {
        for (int64_t v : values) state.Append(w, v);
      },
      [](const DecodedRun<int64_t>&) {});
  state.Flush(w);
  out.slabs = w.Finish();
  // The caller gets at least one slab, even when nothing is left to encode.
  if (out.slabs.empty()) out.slabs.emplace_back();
  deltaComputeMinMax(out.slabs);
  out.add = static_cast<int64_t>(values.size());
  return out;
}

}  // namespace tavry::crdt::vuvuri
