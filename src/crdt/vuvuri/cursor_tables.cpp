/*
 * Builds the tables of functions through which the column code works on slabs of each encoding:
 * run-length, delta, boolean and raw bytes. rleTable fills in the entries shared by the run-length
 * columns, and the functions built on it change only what differs. A null entry carries meaning:
 * without CompareValue a seek goes by equality instead of order, and without DecodeFirst the first
 * item comes from decoding the whole slab.
 */
#include "crdt/vuvuri/bool_cursor.h"
#include "crdt/vuvuri/cursor_ops.h"
#include "crdt/vuvuri/delta_cursor.h"
#include "crdt/vuvuri/raw_cursor.h"
#include "crdt/vuvuri/rle_cursor.h"

namespace tavry::crdt::vuvuri {

// True only when a single null run, a zero byte and then its LEB128 count, fills the slab exactly.
// For 200 nulls the bytes are 00 C8 01: the count takes two bytes, and 1 + 2 matches the size.
// False does not prove that an item is present, as nulls split over two runs also give false.
bool rleIsAllNull(const Slab& slab) {
  ByteView b = slab.Bytes();
  if (b.empty()) return slab.Len() == 0;
  if (b[0] != 0) return false;
  uint64_t count;
  size_t n;
  if (encoding::DecodeULEB(b.data() + 1, b.data() + b.size(), &count, &n) !=
      encoding::LebStatus::kOk) {
    return false;
  }
  return count == static_cast<uint64_t>(slab.Len()) && 1 + n == b.size();
}

namespace {

// Only the State type differs between encodings. S is the slab size given to the encoder, and in
// the tables that name it as a literal it has to be kept equal to slab_size by hand.
template <typename P, int64_t S, typename State>
std::unique_ptr<Encoder<typename P::Item>> newEncoder(bool locked) {
  return std::make_unique<Encoder<typename P::Item>>(std::make_unique<State>(), PackerOf<P>(), S,
                                                     locked);
}

template <typename P, int64_t S>
CursorOps<typename P::Item> rleTable() {
  using T = typename P::Item;
  CursorOps<T> ops{};
  ops.Load = rleLoad<P, S>;
  ops.Splice = rleSplice<P, S>;
  ops.InitEmpty = rleInitEmpty<P>;
  ops.ComputeMinMax = rleComputeMinMax<P>;
  ops.Encode = rleEncode<P>;
  ops.NewEncoder = newEncoder<P, S, RleState<T>>;
  ops.DecodeAll = rleDecodeAll<P>;
  ops.DecodeFirst = rleDecodeFirst<P>;
  ops.DecodeAt = rleDecodeAt<P>;
  ops.IsAllNull = rleIsAllNull;
  ops.EqualValue = EqualItems<T>;
  // Run-length columns are not taken as sorted unless a table sets this afterwards.
  ops.CompareValue = nullptr;
  ops.slab_size = S;
  ops.packer = PackerOf<P>();
  ops.decodeRuns = rleDecodeRuns<P>;
  ops.accBefore = rleAccBefore<P>;
  return ops;
}

void noMinMax(std::vector<Slab>&) {}

std::vector<std::optional<bool>> boolDecodeAllSlot(const Slab& slab) { return boolDecodeAll(slab); }
std::optional<bool> boolDecodeFirst(const Slab& slab) { return boolDecodeAt(slab, 0); }

// Each byte of a raw slab is an item of its own, so a slab of three bytes gives three one-byte
// items.
std::vector<std::optional<Bytes>> rawDecodeAll(const Slab& slab) {
  std::vector<std::optional<Bytes>> out;
  out.reserve(slab.Bytes().size());
  for (uint8_t b : slab.Bytes()) out.emplace_back(Bytes{b});
  return out;
}

std::optional<Bytes> rawDecodeAt(const Slab& slab, int64_t i) {
  ByteView b = slab.Bytes();
  if (i < 0 || i >= static_cast<int64_t>(b.size())) return std::nullopt;
  return Bytes{b[static_cast<size_t>(i)]};
}

// Joins the values with no lengths between them, so their boundaries are lost: values of one and
// two bytes read back as three items.
void rawEncode(const std::vector<Bytes>& values, Bytes& out) {
  for (const Bytes& v : values) out.insert(out.end(), v.begin(), v.end());
}

Slab emptySlab(int64_t) { return Slab(); }

}  // namespace

CursorOps<uint64_t> UIntCursorOps() {
  CursorOps<uint64_t> ops = rleTable<UInt64Packer, 64>();
  // Makes SeekToValue bisect and stop at the first greater item, so only sorted columns may be
  // sought: in 5, 2 a seek for 2 stops at 5 and finds nothing.
  ops.CompareValue = CompareItems<uint64_t>;
  return ops;
}

CursorOps<std::string> StrCursorOps() { return rleTable<StrPacker, 128>(); }

CursorOps<uint64_t> ValueMetaCursorOps() {
  CursorOps<uint64_t> ops = rleTable<ValueMetaPacker, 64>();
  ops.DecodeFirst = nullptr;
  ops.DecodeAt = nullptr;
  ops.IsAllNull = nullptr;
  return ops;
}

CursorOps<int64_t> DeltaCursorOps() {
  CursorOps<int64_t> ops{};
  ops.Load = deltaLoad;
  ops.Splice = deltaSplice;
  ops.InitEmpty = deltaInitEmpty;
  ops.ComputeMinMax = deltaComputeMinMax;
  ops.Encode = deltaEncode;
  ops.NewEncoder = newEncoder<Int64Packer, 64, DeltaEncState>;
  ops.DecodeAll = deltaDecodeAllAbsolute;
  ops.DecodeFirst = deltaDecodeFirst;
  ops.DecodeAt = deltaDecodeAt;
  ops.IsAllNull = nullptr;
  ops.EqualValue = EqualItems<int64_t>;
  // Delta columns are sought by order too, so the same need for sorted items holds here.
  ops.CompareValue = CompareItems<int64_t>;
  ops.slab_size = 64;
  ops.packer = PackerOf<Int64Packer>();
  ops.decodeRuns = deltaDecodeRuns;
  ops.accBefore = deltaAccBefore;
  return ops;
}

CursorOps<bool> BoolCursorOps() {
  CursorOps<bool> ops{};
  ops.Load = boolLoad;
  ops.Splice = boolSplice;
  ops.InitEmpty = boolInitEmpty;
  ops.ComputeMinMax = noMinMax;
  ops.Encode = boolEncode;
  ops.NewEncoder = newEncoder<BoolPacker, 64, BoolState>;
  ops.DecodeAll = boolDecodeAllSlot;
  ops.DecodeFirst = boolDecodeFirst;
  ops.DecodeAt = boolDecodeAt;
  ops.IsAllNull = nullptr;
  ops.EqualValue = EqualItems<bool>;
  ops.CompareValue = nullptr;
  ops.slab_size = 64;
  ops.packer = PackerOf<BoolPacker>();
  ops.decodeRuns = boolDecodeRuns;
  ops.accBefore = boolAccBefore;
  return ops;
}

CursorOps<Bytes> RawCursorOps() {
  CursorOps<Bytes> ops{};
  ops.Load = rawLoad;
  ops.Splice = rawSplice;
  ops.InitEmpty = emptySlab;
  ops.ComputeMinMax = noMinMax;
  ops.Encode = rawEncode;
  ops.NewEncoder = newEncoder<BytesPacker, 4096, RawEncState>;
  ops.DecodeAll = rawDecodeAll;
  ops.DecodeFirst = nullptr;
  ops.DecodeAt = rawDecodeAt;
  ops.IsAllNull = nullptr;
  ops.EqualValue = EqualItems<Bytes>;
  ops.CompareValue = nullptr;
  ops.slab_size = 4096;
  ops.packer = PackerOf<BytesPacker>();
  // Raw slabs have no runs or sums. Code for Bytes must branch at compile time, as SeekToValue and
  // ForEach do, before it reaches these two entries.
  ops.decodeRuns = nullptr;
  ops.accBefore = nullptr;
  return ops;
}

}  // namespace tavry::crdt::vuvuri
