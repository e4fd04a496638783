/*
 * Loads, reads and edits boolean columns stored as alternating run lengths. The bytes hold no
 * values: a run's value follows from its place, so each slab has to begin with a false run to
 * decode alone. boolLoad goes through boolTryNext, which checks lengths and keeps running sums,
 * and copies the encoded bytes into slabs. The functions that take a slab use the plainer
 * BoolRunReader, and boolSplice re-encodes the decoded runs around the change.
 */
#include "crdt/colstore/bool_cursor.h"

#include "crdt/encoding/runs.h"

namespace tavry::crdt::colstore {
namespace {

constexpr int64_t kSlabSize = 64;

// A plain value, so copies serve as marks: offset, index and acc advance together, and the
// difference of two copies gives the bytes, items and true items between them.
struct BoolCursorState {
  bool value = false;  // of the next run
  int64_t index = 0;
  size_t offset = 0;
  Acc acc;  // true items read
  size_t last_offset = 0;
};

Step boolTryNext(BoolCursorState& s, ByteView data, Run<bool>* run, Error* err) {
  if (s.offset >= data.size()) return Step::kEnd;
  uint64_t len;
  size_t n;
  encoding::LebStatus st =
      encoding::DecodeBoolRun(data.data() + s.offset, data.data() + data.size(), &len, &n);
  if (st != encoding::LebStatus::kOk) {
    *err = encoding::LebError(st);
    return Step::kError;
  }
  // Subtracting from the cap avoids the overflow that index + len could have. This check keeps
  // index within the cap, so the difference is not negative.
  if (len > static_cast<uint64_t>(kMaxColumnItems - s.index)) {
    *err = ErrColumnTooLong;
    return Step::kError;
  }
  *run = Run<bool>{static_cast<int64_t>(len), s.value};
  s.value = !s.value;
  s.last_offset = s.offset;
  s.offset += n;
  s.index += run->count;
  if (*run->value) s.acc.AddAssign(Acc(len));
  return Step::kRun;
}

// The runs of a slab that loading checked or a writer made, with no running sums or errors.
// Malformed bytes (which such slabs never hold) end the reading.
class BoolRunReader {
 public:
  explicit BoolRunReader(ByteView data) : p_(data.data()), end_(data.data() + data.size()) {}
  // The next run holding items; false at the end.
  bool Next(Run<bool>* run) {
    for (;;) {
      uint64_t len;
      size_t n;
      if (encoding::DecodeBoolRun(p_, end_, &len, &n) != encoding::LebStatus::kOk) return false;
      p_ += n;
      bool v = value_;
      value_ = !value_;
      // An empty run still flips the value: lengths 0, 4 read as four true items, which is how a
      // column starting with true is stored.
      if (len == 0) continue;
      *run = Run<bool>{static_cast<int64_t>(len), v};
      return true;
    }
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool value_ = false;  // of the next run
};

void boolCopyRange(ByteView data, SlabWriter<bool>& w, const BoolCursorState& from,
                   const BoolCursorState& to) {
  if (from.offset >= to.offset) return;
  w.Copy(data, static_cast<int64_t>(from.offset), static_cast<int64_t>(to.offset), 0,
         to.index - from.index, to.acc.Sub(from.acc));
}

}  // namespace

Result<Loaded> boolLoad(ByteView data) {
  BoolCursorState state, prev, mark;
  SlabWriter<bool> w(PackerOf<BoolPacker>(), kSlabSize, true);
  Error err = encoding::ErrUnexpectedEnd;
  for (;;) {
    Run<bool> run;
    Step st = boolTryNext(state, data, &run, &err);
    if (st == Step::kError) return err;
    if (st == Step::kEnd) break;
    if (state.offset - mark.offset >= static_cast<size_t>(kSlabSize)) {
      // A slab ends after a true run, so that the next one begins with a false run.
      if (state.value) {
        // state.value true means the run just read was false. The cut falls before it, at prev,
        // and mark makes it the first run of the next slab.
        boolCopyRange(data, w, mark, prev);
        mark = prev;
      } else {
        boolCopyRange(data, w, mark, state);
        mark = state;
      }
      w.ManualSlabBreak();
    }
    prev = state;
  }
  boolCopyRange(data, w, mark, state);
  return Loaded{w.Finish(), state.index};
}

void boolDecodeRuns(const Slab& slab, std::vector<DecodedRun<bool>>& out) {
  BoolRunReader reader(slab.Bytes());
  Run<bool> r;
  FillRuns(out, slab.Bytes().size(), [&](DecodedRun<bool>* d) {
    if (!reader.Next(&r)) return false;
    d->count = r.count;
    d->value = r.value;
    d->step = 0;
    return true;
  });
}

std::vector<std::optional<bool>> boolDecodeAll(const Slab& slab) {
  std::vector<std::optional<bool>> out;
  out.reserve(static_cast<size_t>(std::min(slab.Len(), kMaxColumnItems)));
  BoolRunReader reader(slab.Bytes());
  Run<bool> r;
  while (reader.Next(&r)) out.insert(out.end(), r.count, r.value);
  return out;
}

std::optional<bool> boolDecodeAt(const Slab& slab, int64_t i) {
  // Without this, -1 would be below the first sum and get the first run's value.
  if (i < 0) return std::nullopt;
  BoolRunReader reader(slab.Bytes());
  Run<bool> r;
  int64_t sum = 0;
  while (reader.Next(&r)) {
    sum += r.count;
    if (i < sum) return r.value;
  }
  return std::nullopt;
}

Acc boolAccBefore(const Slab& slab, int64_t offset) {
  BoolRunReader reader(slab.Bytes());
  Run<bool> r;
  Acc sum;
  // The min clips the run that crosses offset: with 3 false and then 2 true items, offset 4 counts
  // min(2, 4 - 3) = 1.
  for (int64_t start = 0; start < offset && reader.Next(&r); start += r.count) {
    if (*r.value) sum.AddAssign(Acc(static_cast<uint64_t>(std::min(r.count, offset - start))));
  }
  return sum;
}

void boolEncode(const std::vector<bool>& values, Bytes& out) {
  if (values.empty()) return;
  BoolState state;
  SlabWriter<bool> w(PackerOf<BoolPacker>(), int64_t{1} << 30, true);
  for (bool v : values) state.AppendChunk(w, Run<bool>{1, v});
  state.Flush(w);
  w.Write(out);
}

Slab boolInitEmpty(int64_t n) {
  if (n <= 0) return Slab();
  SlabWriter<bool> w(PackerOf<BoolPacker>(), int64_t{1} << 30, false);
  w.FlushBoolRun(n, false);
  return w.Finish().front();
}

SpliceResult boolSplice(const Slab& slab, int64_t offset, int64_t del,
                        const std::vector<bool>& values) {
  std::vector<DecodedRun<bool>> runs;
  boolDecodeRuns(slab, runs);
  SpliceResult out;
  settleDeletion(out, runsLen(runs), offset, del);
  BoolState state;
  SlabWriter<bool> w(PackerOf<BoolPacker>(), kSlabSize, false);
  // out.del, as settled above, replaces del from here on. Kept runs and new values go through one
  // BoolState in order, while deleted true items are summed into out.group.
  SpliceRuns(
      runs, offset, out.del,
      [&](const DecodedRun<bool>& r) { AppendDecodedRun<bool>(state, w, r); },
      [&] {
        for (bool v : values) state.AppendChunk(w, Run<bool>{1, v});
      },
      [&](const DecodedRun<bool>& r) {
        if (*r.value) out.group.AddAssign(Acc(static_cast<uint64_t>(r.count)));
      });
  state.Flush(w);
  out.slabs = w.Finish();
  // Deleting every item leaves the writer with no slabs; the column's tree must hold at least one,
  // so an empty slab is returned.
  if (out.slabs.empty()) out.slabs.emplace_back();
  out.add = static_cast<int64_t>(values.size());
  return out;
}

}  // namespace tavry::crdt::colstore
