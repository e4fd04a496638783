// The run-length cursor: loading, decoding, splicing and encoding of unsigned, string and
// value-metadata columns, and the reading step the delta cursor builds on.
//
//   Result<Loaded> l = rleLoad<UInt64Packer, 64>(stored);    // slabs of about 64 stored bytes
//   std::optional<uint64_t> v = rleDecodeAt<UInt64Packer>(l->slabs[0], 3);
//
// Internal to the engine; the cursor tables (cursor_ops.h) are the interface. `P` is a static
// packer of packer.h. Slabs made here hold self-contained run-length streams
// (crdt/encoding/runs.h). Loading never decodes values into a list and never splits a repeat or
// null run; a literal run may be cut between values, each slab's part getting a header of its own.
#ifndef TAVRY_CRDT_COLSTORE_RLE_CURSOR_H_
#define TAVRY_CRDT_COLSTORE_RLE_CURSOR_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "crdt/colstore/cursor_ops.h"
#include "crdt/encoding/runs.h"

namespace tavry::crdt::colstore {

// Progress through a literal run while it is read.
struct LitRunState {
  size_t offset = 0;         // first value
  size_t header_offset = 0;  // where its header begins, however long that header is
  int64_t index = 0;         // values read
  int64_t length = 0;        // values in the run
  Acc acc;                   // the reading's acc before the run's first value
  int64_t NumLeft() const { return length > index ? length - index : 0; }
};

struct RleCursorState {
  size_t offset = 0;
  size_t last_offset = 0;
  int64_t index = 0;  // items read, nulls included
  Acc acc;
  Agg min, max;
  bool has_lit = false;
  LitRunState lit;

  const LitRunState* ValidLit() const {
    return has_lit && lit.index <= lit.length ? &lit : nullptr;
  }
  void progress(int64_t items, size_t bytes, Agg agg) {
    last_offset = offset;
    offset += bytes;
    index += items;
    acc.AddAssign(agg.MulUint(items));
    min = min.Minimize(agg);
    max = max.Maximize(agg);
  }
};

// One reading step: run->count is set, and with `kValues` run->value too. On kError, *err says
// why; the state is as before the step.
template <typename P, bool kValues>
Step rleTryNext(RleCursorState& s, ByteView data, Run<typename P::Item>* run, Error* err) {
  using T = typename P::Item;
  const uint8_t* base = data.data();
  const uint8_t* end = base + data.size();
  if (s.offset >= data.size()) return Step::kEnd;
  const uint8_t* p = base + s.offset;
  auto unpack = [&](const uint8_t* at, size_t* n, Agg* agg) -> bool {
    bool ok;
    if constexpr (kValues) {
      T v{};
      ok = P::Read(at, end, &v, n);
      if (ok) {
        *agg = P::ItemAgg(v);
        run->value = std::move(v);
      }
    } else {
      ok = P::Measure(at, end, n, agg);
    }
    if (!ok) *err = P::Unpack(ByteView(at, static_cast<size_t>(end - at))).error();
    return ok;
  };
  auto room = [&](uint64_t items) {
    if (items <= static_cast<uint64_t>(kMaxColumnItems - s.index)) return true;
    *err = ErrColumnTooLong;
    return false;
  };
  size_t n = 0;
  Agg agg;
  if (s.has_lit && s.lit.NumLeft() > 0) {
    if (!room(1) || !unpack(p, &n, &agg)) return Step::kError;
    s.lit.index++;
    s.progress(1, n, agg);
    run->count = 1;
    return Step::kRun;
  }
  encoding::RunHeader h;
  if (encoding::LebStatus st = encoding::DecodeRunHeader(p, end, &h);
      st != encoding::LebStatus::kOk) {
    *err = encoding::LebError(st);
    return Step::kError;
  }
  if (!room(h.count)) return Step::kError;
  switch (h.kind) {
    case encoding::RunKind::kRepeat:
      if (!unpack(p + h.size, &n, &agg)) return Step::kError;
      s.has_lit = false;
      s.progress(static_cast<int64_t>(h.count), h.size + n, agg);
      run->count = static_cast<int64_t>(h.count);
      return Step::kRun;
    case encoding::RunKind::kLiteral:
      if (!unpack(p + h.size, &n, &agg)) return Step::kError;
      s.lit = LitRunState{s.offset + h.size, s.offset, 1, static_cast<int64_t>(h.count), s.acc};
      s.has_lit = true;
      s.progress(1, h.size + n, agg);
      run->count = 1;
      return Step::kRun;
    case encoding::RunKind::kNull:
      break;
  }
  s.has_lit = false;
  s.progress(static_cast<int64_t>(h.count), h.size, Agg());
  run->count = static_cast<int64_t>(h.count);
  if constexpr (kValues) run->value.reset();
  return Step::kRun;
}

// Reads the runs of a slab that loading checked or a writer made, for the decoding paths: unlike
// rleTryNext it keeps no running sums and builds no errors, and only bounds are checked. Malformed
// bytes (which such slabs never hold) end the reading. This and rleDecodeAt, the hottest reads of
// the engine, read the run headers of runs.h inline: through DecodeRunHeader they ran measurably
// slower.
template <typename P>
class RleRunReader {
 public:
  using Item = typename P::Item;
  explicit RleRunReader(ByteView data) : p_(data.data()), end_(data.data() + data.size()) {}

  // The next run holding items: its count, its aggregate and, with `kValues`, its value (none for
  // a null run). False at the end.
  template <bool kValues>
  bool Next(Run<Item>* run, Agg* agg) {
    for (;;) {
      if (lit_left_ > 0) {
        lit_left_--;
        run->count = 1;
        return value<kValues>(run, agg);
      }
      int64_t h;
      size_t n;
      if (!Int64Packer::Read(p_, end_, &h, &n)) return false;
      p_ += n;
      if (h != 0) {
        // A repeat run, or the first value of a literal run of -h values.
        run->count = h > 0 ? h : 1;
        if (h < 0) lit_left_ = uint64_t{0} - static_cast<uint64_t>(h) - 1;
        return value<kValues>(run, agg);
      }
      uint64_t count;
      if (!UInt64Packer::Read(p_, end_, &count, &n)) return false;
      p_ += n;
      if (count == 0) continue;
      run->count = static_cast<int64_t>(count);
      if constexpr (kValues) run->value.reset();
      *agg = Agg();
      return true;
    }
  }

 private:
  template <bool kValues>
  bool value(Run<Item>* run, Agg* agg) {
    size_t n = 0;
    if constexpr (kValues) {
      Item v{};
      if (!P::Read(p_, end_, &v, &n)) return false;
      *agg = P::ItemAgg(v);
      run->value = std::move(v);
    } else {
      if (!P::Measure(p_, end_, &n, agg)) return false;
    }
    p_ += n;
    return true;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t lit_left_ = 0;  // values of the open literal run still to read
};

// Hands the stored stretch between two reading states to the writer, re-heading literal runs
// that the stretch cuts.
template <typename T>
void rleLoadCopy(ByteView data, SlabWriter<T>& w, const RleCursorState& mark,
                 const RleCursorState& state) {
  int64_t n = state.index - mark.index;
  if (n == 0) return;
  Acc a = state.acc.Sub(mark.acc);
  const LitRunState* q = mark.ValidLit();
  const LitRunState* r = state.ValidLit();
  auto at = [](size_t off) { return static_cast<int64_t>(off); };
  if (q && r && q->offset == r->offset) {
    w.Copy(data, at(mark.offset), at(state.offset), n, n, a);
  } else if (q && r) {
    w.Copy(data, at(mark.offset), at(r->header_offset), q->NumLeft(), n - r->index, a);
    w.Copy(data, at(r->offset), at(state.offset), r->index, r->index, Acc());
  } else if (q) {
    w.Copy(data, at(mark.offset), at(state.offset), q->NumLeft(), n, a);
  } else if (r) {
    w.Copy(data, at(mark.offset), at(r->header_offset), 0, n - r->index, Acc());
    w.Copy(data, at(r->offset), at(state.offset), r->index, r->index, a);
  } else {
    w.Copy(data, at(mark.offset), at(state.offset), 0, n, a);
  }
}

template <typename P, int64_t S>
Result<Loaded> rleLoad(ByteView data) {
  RleCursorState state, mark;
  SlabWriter<typename P::Item> w(PackerOf<P>(), S, true);
  SlabBounds bounds;
  Error err = encoding::ErrUnexpectedEnd;
  for (;;) {
    Run<typename P::Item> run;
    Step st = rleTryNext<P, false>(state, data, &run, &err);
    if (st == Step::kError) return err;
    if (st == Step::kEnd) break;
    if (state.offset - mark.offset >= static_cast<size_t>(S)) {
      rleLoadCopy(data, w, mark, state);
      if (w.ManualSlabBreak()) {
        bounds.Close(state.min, state.max);
        state.min = state.max = Agg();
      }
      mark = state;
    }
  }
  rleLoadCopy(data, w, mark, state);
  bounds.Close(state.min, state.max);
  return Loaded{bounds.Apply(w.Finish()), state.index};
}

template <typename P>
void rleComputeMinMax(std::vector<Slab>& slabs) {
  for (Slab& slab : slabs) {
    RleRunReader<P> reader(slab.Bytes());
    Run<typename P::Item> r;
    Agg agg, min, max;
    while (reader.template Next<false>(&r, &agg)) {
      min = min.Minimize(agg);
      max = max.Maximize(agg);
    }
    slab.SetMinMax(min, max);
  }
}

template <typename P>
void rleDecodeRuns(const Slab& slab, std::vector<DecodedRun<typename P::Item>>& out) {
  RleRunReader<P> reader(slab.Bytes());
  Run<typename P::Item> r;
  Agg agg;
  FillRuns(out, slab.Bytes().size(), [&](DecodedRun<typename P::Item>* d) {
    if (!reader.template Next<true>(&r, &agg)) return false;
    d->count = r.count;
    d->value = std::move(r.value);
    d->step = 0;
    return true;
  });
}

template <typename P>
Acc rleAccBefore(const Slab& slab, int64_t offset) {
  RleRunReader<P> reader(slab.Bytes());
  Run<typename P::Item> r;
  Agg agg;
  Acc sum;
  for (int64_t start = 0; start < offset && reader.template Next<false>(&r, &agg);
       start += r.count) {
    sum.AddAssign(agg.MulUint(std::min(r.count, offset - start)));
  }
  return sum;
}

template <typename P>
std::vector<std::optional<typename P::Item>> rleDecodeAll(const Slab& slab) {
  std::vector<std::optional<typename P::Item>> out;
  out.reserve(static_cast<size_t>(std::min(slab.Len(), kMaxColumnItems)));
  RleRunReader<P> reader(slab.Bytes());
  Run<typename P::Item> r;
  Agg agg;
  while (reader.template Next<true>(&r, &agg)) out.insert(out.end(), r.count, r.value);
  return out;
}

// Walks the stored runs themselves, skipping whole literal runs and the values before item i in
// one, without reading a value until it reaches the item: a random read costs a few branches per
// run rather than several per value.
template <typename P>
std::optional<typename P::Item> rleDecodeAt(const Slab& slab, int64_t i) {
  if (i < 0) return std::nullopt;
  const uint8_t* p = slab.Bytes().data();
  const uint8_t* end = p + slab.Bytes().size();
  auto left = static_cast<uint64_t>(i);  // items before item i not yet passed
  while (p != nullptr && p < end) {
    int64_t h;
    size_t n;
    if (!Int64Packer::Read(p, end, &h, &n)) return std::nullopt;
    p += n;
    if (h == 0) {
      uint64_t nulls;
      if (!UInt64Packer::Read(p, end, &nulls, &n) || left < nulls) return std::nullopt;
      p += n;
      left -= nulls;
      continue;
    }
    // A repeat run stores its value once, a literal run each of its -h values.
    uint64_t items = h > 0 ? static_cast<uint64_t>(h) : uint64_t{0} - static_cast<uint64_t>(h);
    if (left < items) {
      if (h < 0) p = P::Skip(p, end, static_cast<int64_t>(left));
      typename P::Item v{};
      if (p == nullptr || !P::Read(p, end, &v, &n)) return std::nullopt;
      return v;
    }
    p = P::Skip(p, end, h > 0 ? 1 : static_cast<int64_t>(items));
    left -= items;
  }
  return std::nullopt;
}

bool rleIsAllNull(const Slab& slab);

template <typename P>
Slab rleInitEmpty(int64_t n) {
  if (n <= 0) return Slab();
  SlabWriter<typename P::Item> w(PackerOf<P>(), int64_t{1} << 30, false);
  w.FlushNull(n);
  return w.Finish().front();
}

template <typename P>
void rleEncode(const std::vector<typename P::Item>& values, Bytes& out) {
  using T = typename P::Item;
  RleState<T> state;
  SlabWriter<T> w(PackerOf<P>(), int64_t{1} << 30, true);
  for (const T& v : values) state.AppendChunk(w, Run<T>{1, v});
  state.Flush(w);
  w.Write(out);
}

// Runs are cut and handed to the encoder state whole (never item by item), which writes the same
// bytes as feeding the items one at a time.
template <typename P, int64_t S>
SpliceResult rleSplice(const Slab& slab, int64_t offset, int64_t del,
                       const std::vector<typename P::Item>& values) {
  using T = typename P::Item;
  std::vector<DecodedRun<T>> runs;
  rleDecodeRuns<P>(slab, runs);
  SpliceResult out;
  settleDeletion(out, runsLen(runs), offset, del);
  RleState<T> state;
  SlabWriter<T> w(PackerOf<P>(), S, false);
  SpliceRuns(
      runs, offset, out.del, [&](const DecodedRun<T>& r) { AppendDecodedRun<T>(state, w, r); },
      [&] {
        for (const T& v : values) state.AppendChunk(w, Run<T>{1, v});
      },
      [&](const DecodedRun<T>& r) {
        if (r.value) out.group.AddAssign(P::ItemAgg(*r.value).MulUint(r.count));
      });
  state.Flush(w);
  out.slabs = w.Finish();
  if (out.slabs.empty()) out.slabs.emplace_back();
  rleComputeMinMax<P>(out.slabs);
  out.add = static_cast<int64_t>(values.size());
  return out;
}

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_RLE_CURSOR_H_
