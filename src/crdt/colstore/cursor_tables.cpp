/*
 * Gathers the free functions of each column encoding into CursorOps tables, so code that holds a
 * table can work on a column without knowing its encoding. Codec structs list the functions at
 * compile time, and tableOf copies them slot by slot into a table returned by value. Slots that a
 * codec does not name are found by a requires test and stay null. The small raw and bool helpers
 * fill slots for which those encodings need a differently shaped function.
 */
#include "crdt/colstore/bool_cursor.h"
#include "crdt/colstore/cursor_ops.h"
#include "crdt/colstore/delta_cursor.h"
#include "crdt/colstore/raw_cursor.h"
#include "crdt/colstore/rle_cursor.h"
#include "crdt/encoding/runs.h"

namespace tavry::crdt::colstore {

// Decodes just the first run header and accepts the slab only if that null run covers the whole of
// it. Bytes 00 05 with Len 5 pass; Len 4 or a trailing byte fails, as does 00 02 00 03, because
// the first header is 2 bytes wide and the slab 4. False therefore does not prove that a value is
// present.
bool rleIsAllNull(const Slab& slab) {
  ByteView b = slab.Bytes();
  if (b.empty()) return slab.Len() == 0;
  encoding::RunHeader h;
  if (encoding::DecodeRunHeader(b.data(), b.data() + b.size(), &h) != encoding::LebStatus::kOk) {
    return false;
  }
  return h.kind == encoding::RunKind::kNull && h.count == static_cast<uint64_t>(slab.Len()) &&
         h.size == b.size();
}

namespace {

// Fills the ComputeMinMax slot for bool and raw columns and leaves the slabs' bounds as they were.
void noMinMax(std::vector<Slab>&) {}

std::vector<std::optional<bool>> boolDecodeAllSlot(const Slab& slab) { return boolDecodeAll(slab); }

// Raw slabs store no boundaries between values, so every byte reads back as an item of its own: a
// value written as two bytes returns as two items.
std::vector<std::optional<Bytes>> rawDecodeAll(const Slab& slab) {
  std::vector<std::optional<Bytes>> out;
  out.reserve(slab.Bytes().size());
  for (uint8_t b : slab.Bytes()) out.emplace_back(Bytes{b});
  return out;
}

// The index is a byte offset. The signed check comes before the cast, since a negative index would
// turn into a huge size_t.
std::optional<Bytes> rawDecodeAt(const Slab& slab, int64_t i) {
  ByteView b = slab.Bytes();
  if (i < 0 || i >= static_cast<int64_t>(b.size())) return std::nullopt;
  return Bytes{b[static_cast<size_t>(i)]};
}

// Appends the values end to end with no length prefix, so an empty value leaves no trace in the
// output.
void rawEncode(const std::vector<Bytes>& values, Bytes& out) {
  for (const Bytes& v : values) out.insert(out.end(), v.begin(), v.end());
}

// Raw encoding has no null run to stand for the requested items, so the count is ignored.
Slab emptySlab(int64_t) { return Slab(); }

// A codec names the functions of one encoding, slot by slot, with its packer, encoder state and
// slab size; a slot it leaves out stays null in its table.
template <typename P, int64_t S>
struct RleCodec {
  using Packer = P;
  using State = RleState<typename P::Item>;
  // The same S goes to Load, Splice and, through newEncoder, the encoder, which keeps their slab
  // limits equal.
  static constexpr int64_t kSlabSize = S;
  static constexpr auto Load = rleLoad<P, S>;
  static constexpr auto Splice = rleSplice<P, S>;
  static constexpr auto InitEmpty = rleInitEmpty<P>;
  static constexpr auto ComputeMinMax = rleComputeMinMax<P>;
  static constexpr auto Encode = rleEncode<P>;
  static constexpr auto DecodeAll = rleDecodeAll<P>;
  static constexpr auto decodeRuns = rleDecodeRuns<P>;
  static constexpr auto accBefore = rleAccBefore<P>;
};

// Run-length columns whose single items are read in place.
template <typename P, int64_t S>
struct RleItemCodec : RleCodec<P, S> {
  static constexpr auto DecodeAt = rleDecodeAt<P>;
  static constexpr auto IsAllNull = rleIsAllNull;
};

struct DeltaCodec {
  using Packer = Int64Packer;
  using State = DeltaEncState;
  // deltaLoad and deltaSplice take no size parameter and use a constant in their own source file;
  // change both together.
  static constexpr int64_t kSlabSize = 64;
  static constexpr auto Load = deltaLoad;
  static constexpr auto Splice = deltaSplice;
  static constexpr auto InitEmpty = deltaInitEmpty;
  static constexpr auto ComputeMinMax = deltaComputeMinMax;
  static constexpr auto Encode = deltaEncode;
  // This slot yields absolute values, not the stored differences.
  static constexpr auto DecodeAll = deltaDecodeAllAbsolute;
  static constexpr auto DecodeAt = deltaDecodeAt;
  static constexpr auto decodeRuns = deltaDecodeRuns;
  static constexpr auto accBefore = deltaAccBefore;
};

struct BoolCodec {
  using Packer = BoolPacker;
  using State = BoolState;
  static constexpr int64_t kSlabSize = 64;
  static constexpr auto Load = boolLoad;
  static constexpr auto Splice = boolSplice;
  static constexpr auto InitEmpty = boolInitEmpty;
  static constexpr auto ComputeMinMax = noMinMax;
  static constexpr auto Encode = boolEncode;
  static constexpr auto DecodeAll = boolDecodeAllSlot;
  static constexpr auto DecodeAt = boolDecodeAt;
  static constexpr auto decodeRuns = boolDecodeRuns;
  static constexpr auto accBefore = boolAccBefore;
};

struct RawCodec {
  using Packer = BytesPacker;
  using State = RawEncState;
  static constexpr int64_t kSlabSize = 4096;
  static constexpr auto Load = rawLoad;
  static constexpr auto Splice = rawSplice;
  static constexpr auto InitEmpty = emptySlab;
  static constexpr auto ComputeMinMax = noMinMax;
  static constexpr auto Encode = rawEncode;
  static constexpr auto DecodeAll = rawDecodeAll;
  static constexpr auto DecodeAt = rawDecodeAt;
};

// Each call builds a fresh state, so two encoders from one table share no pending run.
template <typename C>
std::unique_ptr<Encoder<typename C::Packer::Item>> newEncoder(bool locked) {
  return std::make_unique<Encoder<typename C::Packer::Item>>(
      std::make_unique<typename C::State>(), PackerOf<typename C::Packer>(), C::kSlabSize, locked);
}

template <typename C>
CursorOps<typename C::Packer::Item> tableOf() {
  using T = typename C::Packer::Item;
  // The braces zero the table, which is what makes an unfilled slot a null pointer.
  CursorOps<T> ops{};
  ops.Load = C::Load;
  ops.Splice = C::Splice;
  ops.InitEmpty = C::InitEmpty;
  ops.ComputeMinMax = C::ComputeMinMax;
  ops.Encode = C::Encode;
  ops.NewEncoder = newEncoder<C>;
  ops.DecodeAll = C::DecodeAll;
  // Callers must test the optional slots before calling them: for a codec without DecodeAt this
  // line compiles to nothing.
  if constexpr (requires { C::DecodeAt; }) ops.DecodeAt = C::DecodeAt;
  if constexpr (requires { C::IsAllNull; }) ops.IsAllNull = C::IsAllNull;
  ops.EqualValue = EqualItems<T>;
  ops.slab_size = C::kSlabSize;
  ops.packer = PackerOf<typename C::Packer>();
  if constexpr (requires { C::decodeRuns; }) ops.decodeRuns = C::decodeRuns;
  if constexpr (requires { C::accBefore; }) ops.accBefore = C::accBefore;
  return ops;
}

}  // namespace

CursorOps<uint64_t> UIntCursorOps() { return tableOf<RleItemCodec<UInt64Packer, 64>>(); }
CursorOps<std::string> StrCursorOps() { return tableOf<RleItemCodec<StrPacker, 128>>(); }
// Built on RleCodec rather than RleItemCodec, so DecodeAt and IsAllNull are null in this table.
CursorOps<uint64_t> ValueMetaCursorOps() { return tableOf<RleCodec<ValueMetaPacker, 64>>(); }
CursorOps<int64_t> DeltaCursorOps() { return tableOf<DeltaCodec>(); }
CursorOps<bool> BoolCursorOps() { return tableOf<BoolCodec>(); }
CursorOps<Bytes> RawCursorOps() { return tableOf<RawCodec>(); }

}  // namespace tavry::crdt::colstore
