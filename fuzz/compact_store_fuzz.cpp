// The compact store reads back every record as added and changed, whatever pattern of ids the
// records make: runs that step alike, runs broken part way, alternating ones, stray records.
// Records are checked by index, in walks from anywhere, read in place and by a reader in orders
// of their own, in copies,
// and through the stretches of ids an index of them is built from.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crdt/opset/compact_store.h"

namespace {

using tavry::crdt::opset::CompactOp;
using tavry::crdt::opset::CompactStore;
using tavry::crdt::types::OpId;

void Check(bool ok) {
  if (!ok) std::abort();
}

// A counter near one of a few bases, so that records often continue each other.
uint32_t CounterNear(FuzzedDataProvider& in, uint32_t last) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return last + 1;
    case 1:
      return last - 1;
    case 2:
      return last + static_cast<uint32_t>(in.ConsumeIntegralInRange<int32_t>(-40, 40));
    default:
      return in.ConsumeIntegral<uint32_t>();
  }
}

CompactOp NextRecord(FuzzedDataProvider& in, const std::vector<CompactOp>& made) {
  // Mostly the record two or one before moved on by one step, as typing and deleting make.
  if (made.size() >= 2 && in.ConsumeBool()) {
    const CompactOp& from = made[made.size() - (in.ConsumeBool() ? 2 : 1)];
    auto step = static_cast<uint32_t>(in.ConsumeIntegralInRange<int32_t>(-2, 2));
    OpId id = from.Id(), key = from.KeyElem();
    return CompactOp(
        {static_cast<uint32_t>(id.counter) + step, id.actor_idx},
        {static_cast<uint32_t>(key.counter) + (in.ConsumeBool() ? step : 0), key.actor_idx},
        from.IsInsert(), from.HasPred(), from.Text());
  }
  uint32_t last = made.empty() ? 1 : static_cast<uint32_t>(made.back().Id().counter);
  bool insert = in.ConsumeBool();
  return CompactOp(
      {CounterNear(in, last), in.ConsumeIntegralInRange<uint32_t>(0, 3)},
      {in.ConsumeBool() ? 0 : CounterNear(in, last), in.ConsumeIntegralInRange<uint32_t>(0, 3)},
      insert, !insert && in.ConsumeBool(), insert ? in.ConsumeIntegral<uint8_t>() : 0);
}

void CheckAll(const CompactStore& store, const std::vector<CompactOp>& want,
              FuzzedDataProvider& in) {
  Check(store.Size() == want.size());
  for (uint32_t i = 0; i < want.size(); i++) {
    Check(store[i] == want[i] && store.Id(i) == want[i].Id() && store.Text(i) == want[i].Text() &&
          store.IsPromoted(i) == want[i].IsPromoted());
  }
  uint32_t from = want.empty() ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, want.size());
  uint32_t next = from;
  store.ForEachFrom(from, [&](const CompactOp& op, uint32_t index) {
    Check(index == next++ && op == want[index]);
    return true;
  });
  Check(next == want.size());
  // In place at random, and through a reader in an order that mostly takes two stretches of
  // records by turns, as tree order does.
  CompactStore::Reader reader(store);
  uint32_t turn[2] = {0, 0};
  for (int n = 0; n < 256 && !want.empty(); n++) {
    uint32_t& at = turn[n & 1];
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      at = in.ConsumeIntegralInRange<uint32_t>(0, want.size() - 1);
    } else {
      at = (at + (in.ConsumeBool() ? 1 : 2)) % want.size();
    }
    Check(store[at] == want[at]);
    CompactOp read;
    reader.Read(at, read);
    Check(read == want[at]);
  }
  // Every record in exactly one stretch, under its own id.
  std::vector<bool> seen(want.size(), false);
  store.ForEachIdStretch(
      [&](uint32_t actor, uint64_t first, uint32_t index, uint32_t count, int32_t step) {
        for (uint32_t j = 0; j < count; j++) {
          int64_t at = int64_t{index} + int64_t{j} * step;
          Check(at >= 0 && at < static_cast<int64_t>(want.size()) && !seen[at]);
          seen[at] = true;
          Check(want[at].Id() == OpId{first + j, actor});
        }
      });
  for (bool s : seen) Check(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  CompactStore store;
  std::vector<CompactOp> want;
  while (in.remaining_bytes() > 0 && want.size() < 20000) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0:
        if (!want.empty()) {
          uint32_t i = in.ConsumeIntegralInRange<uint32_t>(0, want.size() - 1);
          OpId succ{in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint16_t>()};
          if (!want[i].HasSucc()) {
            store.SetSucc(i, succ);
            want[i].SetSucc(succ);
          }
        }
        break;
      case 1:
        if (!want.empty()) {
          uint32_t i = in.ConsumeIntegralInRange<uint32_t>(0, want.size() - 1);
          store.SetPromoted(i);
          want[i].SetPromoted();
        }
        break;
      case 2:
        if (in.ConsumeBool()) CheckAll(store.Copy(), want, in);
        break;
      default: {
        // A burst of records, as a typed stretch or a loaded text brings them.
        int n = in.ConsumeIntegralInRange(1, 300);
        for (int k = 0; k < n; k++) {
          want.push_back(NextRecord(in, want));
          Check(store.Add(want.back()) == want.size() - 1);
        }
      }
    }
  }
  CheckAll(store, want, in);
  return 0;
}
