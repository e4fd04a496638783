/*
 * Pins down the column encodings by exact bytes, slab cuts, aggregates and error values. The tests
 * climb from the small parts (Agg, packers, SlabWriter, encoder states) to the load, decode and
 * splice functions of each encoding, and end with the ops tables. Many expectations depend on the
 * 64-byte slab limit and on run headers: a positive count repeats one value, a negative count
 * introduces that many literal values, and zero introduces a null run. Changing the format or the
 * cutting rule will move these numbers.
 */
#include <gtest/gtest.h>

#include "base/panic.h"
#include "crdt/colstore/bool_cursor.h"
#include "crdt/colstore/delta_cursor.h"
#include "crdt/colstore/raw_cursor.h"
#include "crdt/colstore/rle_cursor.h"

namespace tavry::crdt::colstore {
namespace {

using U = std::optional<uint64_t>;
using I = std::optional<int64_t>;

// Unwraps a load that should give exactly one slab. The slab is returned by value, so it outlives
// the temporary Result that callers pass in. The checks are EXPECT because the ASSERT macros need
// a function returning void.
Slab Only(const Result<Loaded>& l) {
  EXPECT_TRUE(l.ok());
  EXPECT_EQ(l->slabs.size(), 1u);
  return l->slabs.front();
}

Bytes B(const Slab& s) { return Bytes(s.Bytes().begin(), s.Bytes().end()); }

TEST(Agg, Rules) {
  // An aggregate holds 1 to 2^32 - 1, and zero counts as none. Signed input outside that range
  // becomes none, too.
  EXPECT_TRUE(AggFromInt64(0).IsNone());
  EXPECT_TRUE(AggFromInt64(-1).IsNone());
  EXPECT_TRUE(AggFromInt64(4294967296).IsNone());
  EXPECT_EQ(AggFromInt64(4294967295).AsUint64(), 4294967295u);
  EXPECT_TRUE(AggFromUint64(uint64_t{1} << 32).IsNone());
  // Unsigned input keeps its low 32 bits instead: 2^32 + 5 gives 5, and 2^32 gives 0, hence none.
  EXPECT_EQ(AggFromUint64((uint64_t{1} << 32) + 5).AsUint64(), 5u);
  Agg none, three = AggFrom(3);
  // None gives way to the other operand in Maximize and Minimize, and compares as less in neither
  // direction.
  EXPECT_EQ(none.Maximize(three), three);
  EXPECT_EQ(three.Minimize(none), three);
  EXPECT_FALSE(none.Less(three));
  EXPECT_FALSE(three.Less(none));
  EXPECT_TRUE(none.Equal(none));
  EXPECT_TRUE(AggFrom(5).Sub(AggFrom(5)).IsNone());
  // Agg subtraction wraps at 32 bits, so 3 - 5 is 2^32 - 2, while Acc below wraps at 64 bits
  // unless the saturating form is used.
  EXPECT_EQ(AggFrom(3).Sub(AggFrom(5)).AsUint64(), 4294967294u);
  EXPECT_EQ(AggFrom(7).MulUint(3).Val(), 21u);
  Acc five(5);
  EXPECT_EQ(five.SubSaturating(Acc(7)).Val(), 0u);
  EXPECT_EQ(five.Sub(Acc(7)).Val(), ~uint64_t{0} - 1);
  EXPECT_EQ(five.SubUint(-1).Val(), 0u);
  EXPECT_EQ(five.DivAgg(AggFrom(2)), 2);
  // Dividing by none gives 0 instead of a division by zero.
  EXPECT_EQ(five.DivAgg(none), 0);
  colstore::Run<int> r{3, 9};
  // Pop on a run of 3 yields a run of 2; PopN(3) has nothing left to yield.
  EXPECT_EQ(r.Pop()->count, 2);
  EXPECT_FALSE(r.PopN(3).has_value());
}

TEST(Packer, Forms) {
  Bytes out;
  UInt64Packer::Pack(300, out);
  // 300 is 2 * 128 + 44: the low group 0x2c gets the continuation bit and becomes 0xac, then 0x02
  // follows.
  EXPECT_EQ(out, (Bytes{0xac, 0x02}));
  EXPECT_EQ(UInt64Packer::Width(0), 1);
  // One signed LEB128 byte covers -64 to 63, so -65 is the first negative number to need two.
  EXPECT_EQ(Int64Packer::Width(-65), 2);
  EXPECT_TRUE(base::Is(Int64Packer::Unpack(Bytes{0x80}).error(), encoding::ErrUnexpectedEnd));
  EXPECT_EQ(StrPacker::Width(""), 1);
  // The length byte asks for 5 bytes, counted from offset 1, and only two follow it.
  EXPECT_EQ(StrPacker::Unpack(Bytes{0x05, 0x61, 0x62}).error().Text(),
            "string data truncated: need 5 bytes at offset 1, have 2");
  EXPECT_EQ(BytesPacker::Unpack(Bytes{0x03, 0x01}).error().Text(),
            "bytes data truncated: need 3 bytes at offset 1, have 1");
  // The aggregate is the part above the low four bits. An item of 1 has nothing there, so its
  // aggregate is none although the item is not empty.
  EXPECT_EQ(ValueMetaPacker::ItemAgg((10 << 4) | 6).AsUint64(), 10u);
  EXPECT_TRUE(ValueMetaPacker::ItemAgg(1).IsNone());
  EXPECT_FALSE(ValueMetaPacker::IsEmpty(1));
  // A bool column stores only run lengths, so a single bool has no width of its own.
  EXPECT_THROW(BoolPacker::Width(true), base::Panic);
  EXPECT_EQ(BoolPacker::ItemAgg(true).AsUint64(), 1u);
}

TEST(SlabWriter, CutsLiteralRunsAtMax) {
  SlabWriter<uint64_t> w(PackerOf<UInt64Packer>(), 64, false);
  std::vector<uint64_t> values;
  for (uint64_t i = 0; i < 100; i++) values.push_back(i);
  w.FlushLitRun(values);
  std::vector<Slab> slabs = w.Finish();
  ASSERT_EQ(slabs.size(), 2u);
  // The header byte counts towards the limit: 1 + 63 one-byte values make 64. The header 0x41 is
  // -63 in signed LEB128, and 0x5b below is -37 for the rest.
  EXPECT_EQ(slabs[0].ByteLen(), 64);
  EXPECT_EQ(slabs[0].Len(), 63);
  EXPECT_EQ(slabs[0].Bytes()[0], 0x41);
  EXPECT_EQ(slabs[1].Len(), 37);
  EXPECT_EQ(slabs[1].ByteLen(), 38);
  EXPECT_EQ(slabs[1].Bytes()[0], 0x5b);
}

TEST(SlabWriter, CopiesAndLocking) {
  Bytes src(10, 0x01);
  SlabWriter<uint64_t> unlocked(PackerOf<UInt64Packer>(), 64, false);
  for (int i = 0; i < 20; i++) unlocked.FlushNull(1000);  // 3 bytes each: 60 bytes
  unlocked.Copy(src, 0, 10, 0, 10, Acc(10));
  // 60 bytes plus the 10 copied would pass 64, so the unlocked writer starts a second slab; the
  // locked one below keeps all 70 bytes together.
  EXPECT_EQ(unlocked.Finish().size(), 2u);
  SlabWriter<uint64_t> locked(PackerOf<UInt64Packer>(), 64, true);
  for (int i = 0; i < 20; i++) locked.FlushNull(1000);
  locked.Copy(src, 0, 10, 0, 10, Acc(10));
  std::vector<Slab> one = locked.Finish();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].ByteLen(), 70);
}

TEST(SlabWriter, BooleanSlabsStartFalse) {
  SlabWriter<bool> w(PackerOf<BoolPacker>(), 64, false);
  w.FlushBoolRun(3, true);
  Bytes out;
  w.Write(out);
  // Runs alternate starting with false, so a leading true run needs an empty false run in front of
  // it.
  EXPECT_EQ(out, (Bytes{0x00, 0x03}));
  EXPECT_THROW(w.FlushRun(1, true), base::Panic);
}

TEST(SlabWriter, DeltaAbs) {
  SlabWriter<int64_t> w(PackerOf<Int64Packer>(), 64, false);
  w.SetAbs(100);
  // SetAbs moves the running value and SetInitAbs sets the first slab's start. Three steps of 2
  // lead from 100 to 106, which becomes the start of the slab after the break, and the literal 5
  // then gives 111.
  w.SetInitAbs(100);
  w.FlushRun(3, 2);
  w.ManualSlabBreak();
  std::vector<int64_t> five{5};
  w.FlushLitRun(five);
  EXPECT_EQ(w.AbsValue(), 111);
  std::vector<Slab> slabs = w.Finish();
  ASSERT_EQ(slabs.size(), 2u);
  EXPECT_EQ(slabs[0].Abs(), 100);
  EXPECT_EQ(slabs[1].Abs(), 106);
}

TEST(EncoderState, RleAndBool) {
  // Locked and with a huge limit, the writer puts everything into one slab, so the bytes show the
  // run choices alone.
  SlabWriter<uint64_t> w(PackerOf<UInt64Packer>(), 1 << 30, true);
  RleState<uint64_t> s;
  for (uint64_t v : {1, 2, 2, 3, 4}) s.Append(w, v);
  s.Flush(w);
  Bytes out;
  w.Write(out);
  // The 1 becomes a literal run of one (0x7f is -1) because the pair of 2s after it forms a repeat
  // run; 3 and 4 share a literal run of two.
  EXPECT_EQ(out, (Bytes{0x7f, 0x01, 0x02, 0x02, 0x7e, 0x03, 0x04}));

  SlabWriter<bool> bw(PackerOf<BoolPacker>(), 1 << 30, true);
  BoolState b;
  for (bool v : {true, true, false}) b.Append(bw, v);
  b.Flush(bw);
  Bytes bout;
  bw.Write(bout);
  EXPECT_EQ(bout, (Bytes{0x00, 0x02, 0x01}));
  // Items after a flush would break the alternation of runs.
  EXPECT_THROW(b.Append(bw, true), base::Panic);

  DeltaEncState d;
  SlabWriter<int64_t> dw(PackerOf<Int64Packer>(), 1 << 30, true);
  for (int64_t v : {10, 12, 14}) d.Append(dw, v);
  // The running value moves on with each Append, even before any flush.
  EXPECT_EQ(d.abs, 14);
}

TEST(RleCursor, DecodeAndLoad) {
  // Three 1s, a literal run of 2 and 3, then two nulls: seven items in all.
  Bytes col{0x03, 0x01, 0x7e, 0x02, 0x03, 0x00, 0x02};
  Slab s = Only(rleLoad<UInt64Packer, 64>(col));
  EXPECT_EQ(rleDecodeAll<UInt64Packer>(s),
            (std::vector<U>{1, 1, 1, 2, 3, std::nullopt, std::nullopt}));
  EXPECT_EQ(rleDecodeAt<UInt64Packer>(s, 3), U(2));
  // Index 6 is a stored null and index 7 lies past the end; DecodeAt answers both the same way.
  EXPECT_EQ(rleDecodeAt<UInt64Packer>(s, 6), std::nullopt);
  EXPECT_EQ(rleDecodeAt<UInt64Packer>(s, 7), std::nullopt);

  // These two bytes are -100 in signed LEB128, a literal run of 100.
  Bytes lit{0x9c, 0x7f};
  for (int i = 0; i < 100; i++) lit.push_back(static_cast<uint8_t>(i));
  auto l = rleLoad<UInt64Packer, 64>(lit);
  ASSERT_TRUE(l.ok());
  ASSERT_EQ(l->slabs.size(), 2u);
  EXPECT_EQ(l->count, 100);
  // The two header bytes as stored plus 62 values reach the 64-byte limit. The slab's own header
  // shrinks to one byte, 0x42 for -62, which leaves ByteLen at 63.
  EXPECT_EQ(l->slabs[0].Len(), 62);
  EXPECT_EQ(l->slabs[0].ByteLen(), 63);
  EXPECT_EQ(l->slabs[0].Bytes()[0], 0x42);
  EXPECT_EQ(l->slabs[1].Len(), 38);
  EXPECT_EQ(l->slabs[1].Bytes()[0], 0x5a);
}

// The cases are, in order, a cut-off header, a null count padded to two bytes, a repeat run
// without its value, and two counts above kMaxColumnItems, one in a repeat run and one in a null
// run.
TEST(RleCursor, LoadErrors) {
  struct Case {
    Bytes bytes;
    const Error* want;
  } cases[] = {
      {{0x80}, &encoding::ErrUnexpectedEnd},
      {{0x00, 0x80, 0x00}, &encoding::ErrOverlong},
      {{0x03}, &encoding::ErrUnexpectedEnd},
      // 2^40 items claimed in a few bytes.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 0x01}, &ErrColumnTooLong},
      {{0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20}, &ErrColumnTooLong},
  };
  for (const Case& c : cases) {
    auto l = rleLoad<UInt64Packer, 64>(c.bytes);
    ASSERT_FALSE(l.ok());
    EXPECT_TRUE(base::Is(l.error(), *c.want)) << l.error().Text();
  }
}

TEST(RleCursor, OverlongLiteralHeaderIsNotCopied) {
  // A literal run of 70 values whose header is written in three bytes instead of two.
  Bytes col{0xba, 0xff, 0x7f};
  for (int i = 0; i < 70; i++) col.push_back(static_cast<uint8_t>(i));
  auto l = rleLoad<UInt64Packer, 64>(col);
  ASSERT_TRUE(l.ok());
  std::vector<U> got;
  for (const Slab& s : l->slabs) {
    for (const U& u : rleDecodeAll<UInt64Packer>(s)) got.push_back(u);
  }
  ASSERT_EQ(got.size(), 70u);
  for (int i = 0; i < 70; i++) EXPECT_EQ(got[i], U(i));
}

TEST(RleCursor, MinMaxAllNullAndSplices) {
  Bytes col;
  auto enc = UIntCursorOps().NewEncoder(true);
  for (U u : {U(5), U(), U(3), U(0)}) enc->Append(u);
  enc->SaveTo(col);
  auto l = UIntCursorOps().Load(col);
  UIntCursorOps().ComputeMinMax(l->slabs);
  // The stored 0 has no aggregate, so the minimum is 3; the null and the 0 add nothing to the sum
  // of 8.
  EXPECT_EQ(l->slabs[0].Min(), AggFrom(3));
  EXPECT_EQ(l->slabs[0].Max(), AggFrom(5));
  EXPECT_EQ(l->slabs[0].Acc().Val(), 8u);

  auto mk = [](Bytes b, int64_t len) { return MakeSlab(b, len, Acc(), 0); };
  EXPECT_TRUE(rleIsAllNull(mk({0x00, 0x05}, 5)));
  // The header must match the slab's length and fill all its bytes. The last case writes the count
  // 5 in two bytes and is refused as well.
  EXPECT_FALSE(rleIsAllNull(mk({0x00, 0x05}, 4)));
  EXPECT_FALSE(rleIsAllNull(mk({0x00, 0x05, 0x01}, 5)));
  EXPECT_TRUE(rleIsAllNull(Slab()));
  EXPECT_FALSE(rleIsAllNull(mk({0x00, 0x85, 0x00}, 5)));

  Slab sevens = Only(rleLoad<UInt64Packer, 64>(Bytes{0x03, 0x07}));
  SpliceResult r = rleSplice<UInt64Packer, 64>(sevens, 1, 1, {8});
  // The group is the aggregate of what was deleted, here a single 7.
  EXPECT_EQ(r.group.Val(), 7u);
  ASSERT_EQ(r.slabs.size(), 1u);
  EXPECT_EQ(rleDecodeAll<UInt64Packer>(r.slabs[0]), (std::vector<U>{7, 8, 7}));
  r = rleSplice<UInt64Packer, 64>(sevens, 1, 0, {7});
  // A value equal to its neighbours joins their run instead of splitting it.
  EXPECT_EQ(B(r.slabs[0]), (Bytes{0x04, 0x07}));
  Slab nulls = rleInitEmpty<UInt64Packer>(5);
  r = rleSplice<UInt64Packer, 64>(nulls, 2, 0, {9});
  // The five nulls split into 2 and 3 around a literal run holding the 9.
  EXPECT_EQ(B(r.slabs[0]), (Bytes{0x00, 0x02, 0x7f, 0x09, 0x00, 0x03}));
  r = rleSplice<UInt64Packer, 64>(sevens, 2, 5, {});
  // Only one item remains at index 2, so the other four of the requested five are reported as
  // overflow.
  EXPECT_EQ(r.del, 1);
  EXPECT_EQ(r.overflow, 4);
  EXPECT_EQ(B(rleInitEmpty<UInt64Packer>(300)), (Bytes{0x00, 0xac, 0x02}));
  EXPECT_TRUE(rleInitEmpty<UInt64Packer>(0).IsEmpty());
}

TEST(BoolCursor, Vectors) {
  Slab s = Only(boolLoad(Bytes{0x00, 0x02, 0x03}));
  // For bools the accumulator counts the true items.
  EXPECT_EQ(s.Acc().Val(), 2u);
  EXPECT_EQ(boolDecodeAll(s), (std::vector<std::optional<bool>>{true, true, false, false, false}));
  EXPECT_EQ(boolDecodeAt(s, 5), std::nullopt);
  Bytes out;
  boolEncode({true}, out);
  EXPECT_EQ(out, (Bytes{0x00, 0x01}));
  // New bool items are false, not null.
  EXPECT_EQ(B(boolInitEmpty(3)), (Bytes{0x03}));

  auto l = boolLoad(Bytes(70, 0x01));
  ASSERT_EQ(l->slabs.size(), 2u);
  // Seventy one-byte runs alternate from false: 64 of them fill the first slab with 32 trues, and
  // the remaining six hold 3.
  EXPECT_EQ(l->slabs[0].Len(), 64);
  EXPECT_EQ(l->slabs[0].Acc().Val(), 32u);
  EXPECT_EQ(l->slabs[1].Acc().Val(), 3u);

  Bytes big{0x80, 0x01};
  big.insert(big.end(), 70, 0x01);
  l = boolLoad(big);
  ASSERT_EQ(l->slabs.size(), 2u);
  // The 128 falses take two bytes. The cut falls after 61 of the short runs, 31 of them true,
  // right behind a true run, so the next slab can open with a false one.
  EXPECT_EQ(l->slabs[0].Len(), 189);
  EXPECT_EQ(l->slabs[0].Acc().Val(), 31u);
  EXPECT_EQ(l->slabs[1].Len(), 9);
  EXPECT_EQ(l->slabs[1].Acc().Val(), 4u);

  SpliceResult r = boolSplice(Only(boolLoad(Bytes{0x00, 0x01, 0x01})), 0, 2, {});
  EXPECT_EQ(r.del, 2);
  EXPECT_EQ(r.group.Val(), 1u);
  // Deleting every item still leaves one slab, an empty one.
  EXPECT_TRUE(r.slabs[0].IsEmpty());
  r = boolSplice(boolInitEmpty(3), 0, 0, {true});
  EXPECT_EQ(B(r.slabs[0]), (Bytes{0x00, 0x01, 0x03}));
}

// Loading takes each slab's bounds as it reads. A stored empty null run that opens a slab
// moves no value, so the value before it stays out of that slab's bounds.
TEST(DeltaCursor, LoadedBoundsAreTheSlabsOwn) {
  Bytes stored{0x41};  // a literal run of 63 differences of 1, filling the first slab
  for (int i = 0; i < 63; i++) stored.push_back(0x01);
  for (uint8_t b : {0x00, 0x00, 0x02, 0x05}) stored.push_back(b);  // no nulls, then 68, 73
  auto l = deltaLoad(stored);
  ASSERT_TRUE(l.ok());
  ASSERT_EQ(l->slabs.size(), 2u);
  // The first slab ends at 63. That value must not show up as the minimum here, and recomputing
  // from the slab must give the same bounds as loading.
  EXPECT_EQ(l->slabs[1].Min(), AggFrom(68));
  EXPECT_EQ(l->slabs[1].Max(), AggFrom(73));
  std::vector<Slab> again = l->slabs;
  deltaComputeMinMax(again);
  for (size_t i = 0; i < again.size(); i++) {
    EXPECT_EQ(again[i].Min(), l->slabs[i].Min()) << i;
    EXPECT_EQ(again[i].Max(), l->slabs[i].Max()) << i;
  }
}

TEST(DeltaCursor, Vectors) {
  Slab s = Only(deltaLoad(Bytes{0x7f, 0x05, 0x02, 0x01, 0x00, 0x01, 0x7f, 0x01}));
  std::vector<Slab> one{s};
  deltaComputeMinMax(one);
  // Differences 5, 1, 1, a null, then 1: the null leaves the running value at 7, so the last item
  // is 8.
  EXPECT_EQ(deltaDecodeAllAbsolute(s), (std::vector<I>{5, 6, 7, std::nullopt, 8}));
  EXPECT_EQ(deltaDecodeAt(s, 0), I(5));
  EXPECT_EQ(deltaDecodeAt(s, 3), std::nullopt);
  EXPECT_EQ(deltaDecodeAt(s, 4), I(8));
  EXPECT_EQ(one[0].Min(), AggFrom(5));
  EXPECT_EQ(one[0].Max(), AggFrom(8));
  // This is the sum of the stored differences, 5 + 1 + 1 + 1, not of the absolute values, which
  // would be 26.
  EXPECT_EQ(s.Acc().Val(), 8u);

  Bytes lit{0x9c, 0x7f};
  for (int i = 0; i < 100; i++) lit.push_back(i % 2 ? 2 : 1);
  auto l = deltaLoad(lit);
  ASSERT_EQ(l->slabs.size(), 2u);
  EXPECT_EQ(l->slabs[0].Len(), 62);
  // The first 62 differences are 31 pairs of 1 and 2, adding up to 93, and the next difference is
  // 1.
  EXPECT_EQ(l->slabs[1].Abs(), 93);
  EXPECT_EQ(deltaDecodeAt(l->slabs[1], 0), I(94));

  Bytes three;
  deltaEncode({10, 11, 12}, three);
  SpliceResult r = deltaSplice(Only(deltaLoad(three)), 1, 0, {20});
  EXPECT_EQ(deltaDecodeAllAbsolute(r.slabs[0]), (std::vector<I>{10, 20, 11, 12}));
  // The differences 10, 10, -9, 1: a repeat run of two tens, then a literal run.
  EXPECT_EQ(B(r.slabs[0]), (Bytes{0x02, 0x0a, 0x7e, 0x77, 0x01}));

  std::vector<Slab> nulls{MakeSlab(Bytes{0x00, 0x03}, 3, Acc(), 12)};
  deltaComputeMinMax(nulls);
  // A null run that holds items does count the running value as a bound, unlike the empty null run
  // in the test above.
  EXPECT_EQ(nulls[0].Min(), AggFrom(12));
  EXPECT_EQ(nulls[0].Max(), AggFrom(12));
}

TEST(RawCursor, LoadAndSplice) {
  Bytes big(10000, 0x61);
  // Loading keeps raw bytes in one slab whatever their size. Splicing cuts at 4096, so 10001 bytes
  // become 4096, 4096 and 1809.
  Slab s = Only(rawLoad(big));
  EXPECT_EQ(s.Len(), 10000);
  SpliceResult r = rawSplice(s, 5000, 0, {Bytes{0x62}});
  ASSERT_EQ(r.slabs.size(), 3u);
  EXPECT_EQ(r.slabs[2].Len(), 1809);
  EXPECT_EQ(r.add, 1);
  r = rawSplice(Slab(), 0, 0, {Bytes{0x61, 0x62}, Bytes{}, Bytes{0x63}});
  EXPECT_EQ(B(r.slabs[0]), (Bytes{0x61, 0x62, 0x63}));
  EXPECT_EQ(r.add, 3);
  r = rawSplice(Only(rawLoad(Bytes{0x61, 0x62, 0x63, 0x64})), 2, 5, {});
  EXPECT_EQ(B(r.slabs[0]), (Bytes{0x61, 0x62}));
  EXPECT_EQ(r.del, 2);
  EXPECT_EQ(r.overflow, 3);
  EXPECT_EQ(RawCursorOps().DecodeAt(MakeSlab(Bytes{1, 2, 3}, 3, Acc(), 0), 3), std::nullopt);
}

TEST(CursorOps, TablesAgreeOnEquality) {
  EXPECT_TRUE(StrCursorOps().EqualValue(std::string("a"), std::string("a")));
  EXPECT_FALSE(StrCursorOps().EqualValue(std::string("a"), std::nullopt));
  EXPECT_TRUE(UIntCursorOps().EqualValue(std::nullopt, std::nullopt));
  // Value metadata columns have no single-item reader, so the slot must stay null.
  EXPECT_EQ(ValueMetaCursorOps().DecodeAt, nullptr);
  EXPECT_TRUE(RawCursorOps().InitEmpty(5).IsEmpty());
}

}  // namespace
}  // namespace tavry::crdt::colstore
