// A document's op columns read the plain way, for fuzz targets that check the loader: every
// column through the encoding package's decoders, row after row, and every op inserted into an
// op set one at a time. The loader reads the columns a block of rows at a time and builds compact
// ops straight from them; both must give the same ops.
#ifndef TAVRY_FUZZ_REFERENCE_OPS_H_
#define TAVRY_FUZZ_REFERENCE_OPS_H_

#include <optional>
#include <string>
#include <vector>

#include "crdt/columnar/op_columns.h"
#include "crdt/columnar/value_meta.h"
#include "crdt/encoding/boolean.h"
#include "crdt/encoding/delta.h"
#include "crdt/encoding/rle.h"
#include "crdt/opset/op_set.h"

namespace tavry::fuzzing {

// The ops of `columns` inserted one by one; nothing when a column does not decode, a column
// ends early or runs on past the rows, or the values or successors do not add up.
inline std::optional<crdt::opset::OpSet> ReferenceOps(const crdt::columnar::RawColumns& columns) {
  using namespace crdt;
  using namespace crdt::columnar;
  auto u64 = [&](ColumnSpec spec) { return encoding::NewRLEDecoderUint64(columns.FindData(spec)); };
  auto delta = [&](ColumnSpec spec) { return encoding::DeltaDecoder(columns.FindData(spec)); };
  auto str = [&](ColumnSpec spec) { return encoding::NewRLEDecoderString(columns.FindData(spec)); };
  auto id_actor = u64(kIdActor), obj_actor = u64(kObjActor), obj_ctr = u64(kObjCtr),
       key_actor = u64(kKeyActor), action = u64(kAction), value_meta = u64(kValueMeta),
       succ_count = u64(kSuccCount), succ_actor = u64(kSuccActor);
  auto id_ctr = delta(kIdCtr), key_ctr = delta(kKeyCtr), succ_ctr = delta(kSuccCtr);
  auto key_str = str(kKeyStr), mark_name = str(kMarkName);
  encoding::BooleanDecoder insert(columns.FindData(kInsert)), expand(columns.FindData(kExpand));
  const ByteView values = columns.FindData(kValue);
  size_t value_at = 0;
  // A run can claim 2^63 items in a few bytes: rows and successors are counted against a cap.
  constexpr uint64_t kMaxEntries = uint64_t{1} << 22;
  uint64_t entries = 0;
  opset::OpSet set;
  while (!id_actor.Done()) {
    if (++entries > kMaxEntries) return std::nullopt;
    auto ia = id_actor.Next();
    auto ic = id_ctr.Next();
    auto oa = obj_actor.Next();
    auto oc = obj_ctr.Next();
    auto ka = key_actor.Next();
    auto kc = key_ctr.Next();
    auto ks = key_str.Next();
    auto in = insert.Next();
    auto ac = action.Next();
    auto vm = value_meta.Next();
    auto sc = succ_count.Next();
    auto mn = mark_name.Next();
    auto ex = expand.Next();
    if (!ia.ok() || !ic.ok() || !oa.ok() || !oc.ok() || !ka.ok() || !kc.ok() || !ks.ok() ||
        !in.ok() || !ac.ok() || !vm.ok() || !sc.ok() || !mn.ok() || !ex.ok()) {
      return std::nullopt;
    }
    opset::Op op;
    op.id = *ia && *ic ? OpId{static_cast<uint64_t>(**ic), static_cast<uint32_t>(**ia)} : OpId{};
    op.obj = ObjIdFromColumns(oc->value_or(0), oa->value_or(0));
    op.key = *ks ? opset::Key::Map(**ks)
                 : opset::Key::Seq(
                       ElemIdFromColumns(static_cast<uint64_t>(kc->value_or(0)), ka->value_or(0)));
    op.insert = *in;
    op.action = static_cast<opset::Action>(static_cast<uint8_t>(ac->value_or(0)));
    if (*vm) {
      const uint64_t len = **vm >> 4;
      if (len > values.size() - value_at) return std::nullopt;
      op.value = DecodeValueFromMeta(**vm, values.subspan(value_at, len));
      value_at += len;
    }
    for (uint64_t k = 0; k < sc->value_or(0); k++) {
      if (++entries > kMaxEntries) return std::nullopt;
      auto sa = succ_actor.Next();
      auto sx = succ_ctr.Next();
      if (!sa.ok() || !sx.ok()) return std::nullopt;
      op.succ.push_back(
          OpId{static_cast<uint64_t>(sx->value_or(0)), static_cast<uint32_t>(sa->value_or(0))});
    }
    if (*mn) op.mark_name = **mn;
    op.expand = *ex;
    set.InsertOp(op);
  }
  const bool whole = id_ctr.Done() && obj_actor.Done() && obj_ctr.Done() && key_actor.Done() &&
                     key_ctr.Done() && key_str.Done() && insert.Done() && action.Done() &&
                     value_meta.Done() && succ_count.Done() && succ_actor.Done() &&
                     succ_ctr.Done() && mark_name.Done() && expand.Done() &&
                     value_at == values.size();
  if (!whole) return std::nullopt;
  return set;
}

}  // namespace tavry::fuzzing

#endif  // TAVRY_FUZZ_REFERENCE_OPS_H_
