/*
 * Reads and writes columns of int64 values stored as run-length encoded differences. A slab's Abs
 * is the value just before its first item, and a DeltaTrack carries that running value and the
 * bounds across the runs. Loading copies stretches of the stored bytes into slabs. The readers
 * walk a slab's runs from its Abs, and splicing decodes the slab to runs of absolute values and
 * encodes them again. Nulls take up an index but leave the running value unchanged.
 */
#include "crdt/colstore/delta_cursor.h"

namespace tavry::crdt::colstore {
namespace {

// In bytes. DeltaCodec in the ops tables repeats this number for the encoder, so keep the two
// equal.
constexpr int64_t kSlabSize = 64;

// Goes through uint64_t because signed overflow is undefined, while unsigned arithmetic wraps.
int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Moves `abs`, `min` and `max` past one run of differences.
struct DeltaTrack {
  int64_t abs = 0;
  Agg min, max;

  // Equal differences move the value in one direction, so barring a wrap the first and last items
  // are the extremes: from 10, three steps of 2 give 12 and 16. A null run leaves both at abs.
  void Pass(const Run<int64_t>& run) {
    int64_t first = abs, last = abs;
    if (run.value) {
      last = wrapAdd(abs, wrapMul(run.count, *run.value));
      first = wrapAdd(abs, *run.value);
    }
    // AggFromInt64 gives none for zero, negatives and values above 2^32 - 1, so such ends do not
    // affect the bounds.
    min = min.Minimize(AggFromInt64(std::min(first, last)));
    max = max.Maximize(AggFromInt64(std::max(first, last)));
    abs = last;
  }
};

// Copied as a whole to mark a position in the input, so the offset and the running value stay in
// step.
struct DeltaState {
  DeltaTrack track;
  RleCursorState rle;
};

// One step of differences while loading.
Step deltaTryNext(DeltaState& s, ByteView data, Run<int64_t>* run, Error* err) {
  Step st = rleTryNext<Int64Packer, true>(s.rle, data, run, err);
  // An empty null run moves nothing; passing it would count the value before it as a bound.
  if (st == Step::kRun && run->count > 0) s.track.Pass(*run);
  return st;
}

// The runs of differences of a slab, absolute values tracked from the slab's start value.
class DeltaRunReader {
 public:
  explicit DeltaRunReader(const Slab& slab) : rle_(slab.Bytes()) { track.abs = slab.Abs(); }
  // The next run holding items; `track.abs` before it is left in *before. False at the end.
  bool Next(Run<int64_t>* run, int64_t* before) {
    *before = track.abs;
    Agg agg;
    if (!rle_.Next<true>(run, &agg)) return false;
    track.Pass(*run);
    return true;
  }

  DeltaTrack track;

 private:
  RleRunReader<Int64Packer> rle_;
};

}  // namespace

Result<Loaded> deltaLoad(ByteView data) {
  // The mark stays at the start of the stretch not yet copied while state reads ahead.
  DeltaState state, mark;
  // Locked, so that slabs are cut only by the explicit break in the loop.
  SlabWriter<int64_t> w(PackerOf<Int64Packer>(), kSlabSize, true);
  SlabBounds bounds;
  Error err = encoding::ErrUnexpectedEnd;
  for (;;) {
    Run<int64_t> run;
    Step st = deltaTryNext(state, data, &run, &err);
    if (st == Step::kError) return err;
    if (st == Step::kEnd) break;
    if (state.rle.offset - mark.rle.offset >= static_cast<size_t>(kSlabSize)) {
      rleLoadCopy(data, w, mark.rle, state.rle);
      // Must come after the copy and before the break: the slab opened by the break takes this
      // value as its start.
      w.SetAbs(state.track.abs);
      if (w.ManualSlabBreak()) {
        bounds.Close(state.track.min, state.track.max);
        // Only the bounds start afresh for the new slab; the running value carries on.
        state.track.min = state.track.max = Agg();
      }
      mark = state;
    }
  }
  // Copies what follows the last mark, a stretch shorter than the slab limit, and closes its
  // bounds.
  rleLoadCopy(data, w, mark.rle, state.rle);
  bounds.Close(state.track.min, state.track.max);
  return Loaded{bounds.Apply(w.Finish()), state.rle.index};
}

void deltaComputeMinMax(std::vector<Slab>& slabs) {
  for (Slab& slab : slabs) {
    DeltaRunReader reader(slab);
    Run<int64_t> r;
    int64_t before;
    // The loop body is empty because Next itself updates the track.
    while (reader.Next(&r, &before)) {
    }
    slab.SetMinMax(reader.track.min, reader.track.max);
  }
}

void deltaDecodeRuns(const Slab& slab, std::vector<DecodedRun<int64_t>>& out) {
  DeltaRunReader reader(slab);
  Run<int64_t> r;
  FillRuns(out, slab.Bytes().size(), [&](DecodedRun<int64_t>* d) {
    int64_t before;
    if (!reader.Next(&r, &before)) return false;
    d->count = r.count;
    // The first item already includes one difference: before 5, a run of two 1s becomes value 6
    // with step 1.
    d->value = r.value ? std::optional<int64_t>(wrapAdd(before, *r.value)) : std::nullopt;
    d->step = r.value.value_or(0);
    return true;
  });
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

std::optional<int64_t> deltaDecodeAt(const Slab& slab, int64_t i) {
  if (i < 0) return std::nullopt;
  DeltaRunReader reader(slab);
  Run<int64_t> r;
  int64_t p = 0;
  int64_t before;
  while (reader.Next(&r, &before)) {
    if (i < p + r.count) {
      if (!r.value) return std::nullopt;
      // The + 1 counts the difference that leads to the run's first item. With 5, 6, 7 stored as
      // runs of one and two, item 2 has p = 1 and before = 5, giving 5 + 2 * 1 = 7.
      return wrapAdd(before, wrapMul(i - p + 1, *r.value));
    }
    p += r.count;
  }
  return std::nullopt;
}

Acc deltaAccBefore(const Slab& slab, int64_t offset) {
  DeltaRunReader reader(slab);
  Run<int64_t> r;
  Acc sum;
  int64_t before;
  // A null run adds nothing, but continue still advances start by its count. The last run is
  // clipped to the items before offset.
  for (int64_t start = 0; start < offset && reader.Next(&r, &before); start += r.count) {
    if (!r.value) continue;
    DecodedRun<int64_t> run{0, r.count, wrapAdd(before, *r.value), *r.value};
    sum.AddAssign(RunAcc(PackerOf<Int64Packer>(), run, std::min(r.count, offset - start)));
  }
  return sum;
}

Slab deltaInitEmpty(int64_t n) { return rleInitEmpty<Int64Packer>(n); }

// The running value starts at 0, so the first stored difference is the first value itself. Flush
// must come before Write, or the pending run would be missing.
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
    // Finds the run that holds offset. None is found when the insertion is at the end, which also
    // keeps the start value; an insertion inside a null run does not.
    for (const auto& r : runs) {
      if (offset < r.start + r.count) {
        target = &r;
        break;
      }
    }
    if (target == nullptr || target->value) {
      // The encoder state, the writer's running value and the first slab's start must agree, or
      // the differences would be taken from one base and read back from another.
      state.abs = slab.Abs();
      w.SetAbs(slab.Abs());
      w.SetInitAbs(slab.Abs());
    }
  }
  // One state runs through kept and inserted items, so the first item after the gap gets a new
  // difference from whatever now precedes it. The walk uses the settled out.del, not the requested
  // del.
  SpliceRuns(
      runs, offset, out.del,
      [&](const DecodedRun<int64_t>& r) { AppendDecodedRun<int64_t>(state, w, r); },
      [&] {
        for (int64_t v : values) state.Append(w, v);
      },
      [](const DecodedRun<int64_t>&) {});
  state.Flush(w);
  out.slabs = w.Finish();
  // Deleting everything still yields one empty slab.
  if (out.slabs.empty()) out.slabs.emplace_back();
  deltaComputeMinMax(out.slabs);
  out.add = static_cast<int64_t>(values.size());
  return out;
}

}  // namespace tavry::crdt::colstore
