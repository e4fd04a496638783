// Stretches written at once give the bytes of the same items written one by one. The first byte
// picks what is checked:
// - even: the encoders' pair, run and single appends, in any mix, against single appends only
//   (and the bulk bytes decode back to the items);
// - odd: compact ops, mostly in stretches that step alike with breaks between them, written
//   compactly (one at a time or a batch at a time) against their full ops, in both column forms.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "crdt/columnar/op_writer.h"
#include "crdt/encoding/boolean.h"
#include "crdt/encoding/delta.h"
#include "crdt/encoding/rle.h"

namespace {

using namespace tavry::crdt;
using encoding::Bytes;

// Reads the fuzzed bytes as numbers; zeros once they run out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Mostly small, sometimes up to 64 bits, so that LEB128 lengths vary.
  uint64_t Number() {
    uint8_t b = Byte();
    if (b < 0xF0) return b;
    uint64_t v = 0;
    for (int i = 0; i < (b & 0x0F) % 9; i++) v = v << 8 | Byte();
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckEncoders(Input& in) {
  auto bulk = encoding::NewRLEEncoderUint64(), single = encoding::NewRLEEncoderUint64();
  encoding::DeltaEncoder bulk_delta, single_delta;
  encoding::MaybeBooleanEncoder bulk_bool, single_bool;
  std::vector<std::optional<uint64_t>> items;
  std::vector<std::optional<int64_t>> deltas;
  std::vector<bool> bools;
  auto one = [&](std::optional<uint64_t> v) {
    single.Append(v.value_or(0), !v);
    items.push_back(v);
  };
  auto one_delta = [&](std::optional<int64_t> v) {
    v ? single_delta.AppendValue(*v) : single_delta.AppendNull();
    deltas.push_back(v);
  };
  auto one_bool = [&](bool v) {
    single_bool.Append(v);
    bools.push_back(v);
  };
  while (!in.Done()) {
    const uint8_t what = in.Byte();
    const uint64_t a = in.Number(), b = what & 0x80 ? a : in.Number(), count = in.Byte();
    switch (what % 6) {
      case 0:
        bulk.Append(a, what & 0x40);
        one(what & 0x40 ? std::nullopt : std::optional<uint64_t>(a));
        break;
      case 1:
        bulk.AppendValues(a, count);
        for (uint64_t i = 0; i < count; i++) one(a);
        break;
      case 2:
        bulk.AppendNulls(count);
        for (uint64_t i = 0; i < count; i++) one(std::nullopt);
        break;
      case 3:
        bulk.AppendPairs(a, b, count);
        for (uint64_t i = 0; i < count; i++) {
          one(a);
          one(b);
        }
        break;
      case 4: {
        const int64_t step = static_cast<int64_t>(in.Number()) * (what & 0x40 ? -1 : 1);
        bulk_delta.AppendPairs(static_cast<int64_t>(a), static_cast<int64_t>(b), step, count);
        for (uint64_t i = 0; i < count; i++) {
          const uint64_t moved = i * static_cast<uint64_t>(step);
          one_delta(static_cast<int64_t>(a + moved));
          one_delta(static_cast<int64_t>(b + moved));
        }
        break;
      }
      case 5:
        bulk_bool.AppendPairs(a & 1, b & 1, count);
        for (uint64_t i = 0; i < count; i++) {
          one_bool(a & 1);
          one_bool(b & 1);
        }
        if (what & 0x40) {
          bulk_delta.AppendNull();
          one_delta(std::nullopt);
        }
        break;
    }
  }
  const Bytes got = bulk.Finish(), got_delta = bulk_delta.Finish(), got_bool = bulk_bool.Finish();
  Check(got == single.Finish());
  Check(got_delta == single_delta.Finish());
  Check(got_bool == single_bool.Finish());
  auto dec = encoding::NewRLEDecoderUint64(got);
  for (const auto& v : items) Check(*dec.Next() == v);
  Check(dec.Done());
  encoding::DeltaDecoder dec_delta(got_delta);
  for (const auto& v : deltas) Check(*dec_delta.Next() == v);
  Check(dec_delta.Done());
  encoding::BooleanDecoder dec_bool(got_bool);
  for (bool v : bools) Check(*dec_bool.Next() == v);
}

// One op of a pair: what it is in the first pair and what it steps by.
struct Phase {
  bool insert, has_group;
  uint16_t actor, key_actor, group_actor;
  uint32_t counter, key_counter, group_counter, text;
};

uint32_t TextOf(Input& in) {
  uint32_t text = 0;
  for (int i = 0, n = 1 + in.Byte() % 4; i < n; i++) {
    text |= static_cast<uint32_t>(1 + in.Byte() % 255) << 8 * i;
  }
  return text;
}

Phase PhaseOf(Input& in) {
  const uint8_t flags = in.Byte();
  Phase p{};
  p.insert = flags & 1;
  p.has_group = flags & 2;
  p.actor = flags >> 2 & 3;
  p.key_actor = flags >> 4 & 1;
  p.group_actor = flags >> 5 & 1;
  p.counter = 1 + static_cast<uint32_t>(in.Number());
  p.key_counter = (flags & 0x40 ? 0 : 1) + static_cast<uint32_t>(in.Number());
  p.group_counter = 1 + static_cast<uint32_t>(in.Number());
  p.text = p.insert ? TextOf(in) : 0;
  return p;
}

// The phase's op `t` steps on, or nothing where a counter would leave what a record holds.
std::optional<opset::CompactOp> OpOf(const Phase& p, int64_t t, const int64_t steps[3],
                                     bool with_succ) {
  int64_t counters[3] = {p.counter, p.key_counter, p.group_counter};
  for (int i = 0; i < 3; i++) {
    counters[i] += t * steps[i];
    if (counters[i] < (i == 1 ? 0 : 1) || counters[i] > UINT32_MAX) return std::nullopt;
  }
  const types::OpId id{static_cast<uint64_t>(counters[0]), p.actor};
  const types::OpId key{static_cast<uint64_t>(counters[1]), p.key_actor};
  if (!p.insert && key.IsZero()) return std::nullopt;
  // Without successors the group is the predecessor, the deleted element itself.
  opset::CompactOp op(id, key, p.insert, !p.insert && !with_succ && p.has_group, p.text);
  if (with_succ && p.has_group) op.SetSucc({static_cast<uint64_t>(counters[2]), p.group_actor});
  return op;
}

void CheckWriter(Input& in) {
  const bool with_succ = in.Byte() & 1;
  struct Item {
    opset::CompactOp op;
    types::ObjId obj;
  };
  std::vector<Item> items;
  while (!in.Done() && items.size() < 20000) {
    const uint8_t what = in.Byte();
    const types::ObjId obj{types::OpId{what & 0x80 ? 3u : 2u, 0}};
    const Phase a = PhaseOf(in), b = what & 0x40 ? a : PhaseOf(in);
    int64_t steps[3];
    for (int64_t& s : steps) s = static_cast<int8_t>(in.Byte());
    const int64_t pairs = in.Byte();
    for (int64_t t = 0; t < pairs; t++) {
      for (const Phase* p : {&a, &b}) {
        if (auto op = OpOf(*p, t, steps, with_succ)) items.push_back({*op, obj});
      }
      // Now and then a text of another length breaks the stretch.
      if (what & 0x20 && t == pairs / 2 && a.insert) {
        Phase wide = a;
        wide.text = 0x41424344;
        if (auto op = OpOf(wide, t, steps, with_succ)) items.push_back({*op, obj});
      }
    }
  }
  columnar::OpColumnWriter full(with_succ), one(with_succ), batched(with_succ);
  for (const Item& item : items) {
    full.Add(opset::ToOp(item.op, item.obj));
    one.AddCompact(item.op, item.obj);
  }
  // Batches of ops of one object, of the sizes the visit hands on and of odd ones.
  std::vector<opset::CompactOp> batch;
  for (size_t i = 0; i < items.size(); i++) {
    batch.push_back(items[i].op);
    if (i + 1 == items.size() || items[i + 1].obj != items[i].obj || batch.size() == 37 + i % 500) {
      batched.AddCompacts(batch, items[i].obj);
      batch.clear();
    }
  }
  auto bytes = [](std::vector<columnar::RawColumn> cols) {
    Bytes out;
    columnar::AppendRawColumns(out, cols);
    return out;
  };
  const Bytes want = bytes(std::move(full).Finish());
  Check(bytes(std::move(one).Finish()) == want);
  Check(bytes(std::move(batched).Finish()) == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Input in(data + 1, size - 1);
  data[0] % 2 == 0 ? CheckEncoders(in) : CheckWriter(in);
  return 0;
}
