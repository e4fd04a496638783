// Column storage against a plain std::vector<std::optional<T>> holding the same items.
// Figures the engine must meet at 1M items: load within 3x of a full decode into a vector; raw
// load at least a third of memcpy's bandwidth; iteration at 50M items/s or more; random Get and
// GetAcc under 1 us, growing less than 2x from 10K to 1M items; one splice under 5 us; memory
// after load at most 3x the stored bytes (the "mem_ratio" counter).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "crdt/colstore/column_data.h"
#include "crdt/encoding/rle.h"

namespace {

using namespace tavry::crdt;
using colstore::ColumnData;

// Operation-column-like items: literal stretches of small values, repeat runs and null runs.
std::vector<std::optional<uint64_t>> MakeItems(int64_t n) {
  // The fixed seed makes MakeItems a pure function of n, so the vector baselines hold the same
  // items that Stored(n) encodes for the column benchmarks.
  std::mt19937_64 rng(42);
  std::vector<std::optional<uint64_t>> items;
  items.reserve(static_cast<size_t>(n));
  while (static_cast<int64_t>(items.size()) < n) {
    // One draw picks a whole stretch of 1 to 20 items: 0 gives nulls, 1 and 2 repeat the value 7,
    // and 3 to 9 give literals, about seven stretches in ten.
    int kind = static_cast<int>(rng() % 10);
    int64_t len = 1 + static_cast<int64_t>(rng() % 20);
    // The second condition cuts the last stretch so that exactly n items come out: with 9,995 of
    // 10,000 present, a stretch of 12 adds only 5.
    for (int64_t i = 0; i < len && static_cast<int64_t>(items.size()) < n; i++) {
      if (kind == 0) {
        items.push_back(std::nullopt);
      } else if (kind < 3) {
        items.push_back(uint64_t{7});
      } else {
        items.push_back(rng() % 300);
      }
    }
  }
  return items;
}

encoding::Bytes Encode(const std::vector<std::optional<uint64_t>>& items) {
  auto enc = encoding::NewRLEEncoderUint64();
  // A null is passed as 0 with the null flag set, which keeps it apart from a real 0.
  for (const auto& i : items) enc.Append(i.value_or(0), !i);
  return enc.Finish();
}

const encoding::Bytes& Stored(int64_t n) {
  // Callers keep the returned reference while other sizes may be added, which std::map allows
  // because inserting does not move its elements. Each benchmark asks for its bytes before its
  // timed loop, so building them is not measured.
  static std::map<int64_t, encoding::Bytes> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, Encode(MakeItems(n))).first;
  return it->second;
}

void BM_DecodeToVector(benchmark::State& state) {
  const encoding::Bytes& stored = Stored(state.range(0));
  for (auto _ : state) {
    auto dec = encoding::NewRLEDecoderUint64(stored);
    std::vector<std::optional<uint64_t>> out;
    // Reserving up front keeps regrowth of the vector out of the decode time.
    out.reserve(static_cast<size_t>(state.range(0)));
    for (int64_t i = 0; i < state.range(0); i++) out.push_back(*dec.Next());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeToVector)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  const encoding::Bytes& stored = Stored(state.range(0));
  // Read after Stored() has returned, so that the encoded bytes are not counted as memory of the
  // column.
  size_t before = mallinfo2().uordblks;
  double ratio = 0;
  for (auto _ : state) {
    auto col = colstore::LoadColumnData(stored, colstore::UIntCursorOps());
    // Must be taken while col is alive. The column is freed at the end of each round, so the
    // growth covers one column, and the counter shows the last round's figure.
    ratio = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(stored.size());
    benchmark::DoNotOptimize(col->Len());
  }
  state.counters["mem_ratio"] = ratio;
  state.counters["stored_bytes"] = static_cast<double>(stored.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Load)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_RawLoad(benchmark::State& state) {
  encoding::Bytes stored(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    auto col = colstore::LoadColumnData(stored, colstore::RawCursorOps());
    benchmark::DoNotOptimize(col->Len());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawLoad)->Arg(1 << 20)->Arg(16 << 20);

void BM_Memcpy(benchmark::State& state) {
  encoding::Bytes src(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    // The destination is allocated inside the loop, so the baseline pays for fresh memory in each
    // round.
    encoding::Bytes dst(src.size());
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(16 << 20);

void BM_IterateVector(benchmark::State& state) {
  auto items = MakeItems(state.range(0));
  for (auto _ : state) {
    uint64_t sum = 0;
    // Nulls count as 1 here and in BM_Iterate, so both loops add up the same sum.
    for (const auto& i : items) sum += i.value_or(1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IterateVector)->Arg(1 << 20);

void BM_Iterate(benchmark::State& state) {
  auto col = colstore::LoadColumnData(Stored(state.range(0)), colstore::UIntCursorOps());
  for (auto _ : state) {
    uint64_t sum = 0;
    auto it = col->Iter();
    for (;;) {
      auto f = it.Next();
      // The end is told by f.ok and not by an empty item, since a null in the column is an empty
      // item too.
      if (!f.ok) break;
      sum += f.item.value_or(1);
    }
    benchmark::DoNotOptimize(sum);
  }
  // At 1 << 20 items, a rate of 50M items/s means one pass in about 21 ms.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Iterate)->Arg(1 << 20);

void BM_Get(benchmark::State& state) {
  auto col = colstore::LoadColumnData(Stored(state.range(0)), colstore::UIntCursorOps());
  // BM_GetAcc and BM_GetVector use the same seed and modulus, so all three visit the same
  // positions and carry the same cost of drawing them.
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(col->Get(static_cast<int64_t>(rng() % state.range(0))));
  }
}
BENCHMARK(BM_Get)->Arg(10000)->Arg(1 << 20);

void BM_GetAcc(benchmark::State& state) {
  auto col = colstore::LoadColumnData(Stored(state.range(0)), colstore::UIntCursorOps());
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(col->GetAcc(static_cast<int64_t>(rng() % state.range(0))));
  }
}
BENCHMARK(BM_GetAcc)->Arg(10000)->Arg(1 << 20);

void BM_GetVector(benchmark::State& state) {
  auto items = MakeItems(state.range(0));
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(items[rng() % items.size()]);
  }
}
BENCHMARK(BM_GetVector)->Arg(10000)->Arg(1 << 20);

void BM_Splice(benchmark::State& state) {
  auto col = colstore::LoadColumnData(Stored(state.range(0)), colstore::UIntCursorOps());
  std::mt19937_64 rng(1);
  // Inserts and deletes alternate, so the length stays at n or n + 1 however many iterations run.
  bool insert = true;
  for (auto _ : state) {
    // Positions run from 0 to Len() - 2, so a delete always has an item to remove. The column
    // needs at least two items, or the modulus would be zero.
    int64_t at = static_cast<int64_t>(rng() % (col->Len() - 1));
    if (insert) {
      col->Splice(at, 0, {static_cast<uint64_t>(rng() % 300)});
    } else {
      col->Splice(at, 1, {});
    }
    insert = !insert;
  }
}
BENCHMARK(BM_Splice)->Arg(1 << 20);

void BM_SpliceVector(benchmark::State& state) {
  auto items = MakeItems(state.range(0));
  std::mt19937_64 rng(1);
  bool insert = true;
  for (auto _ : state) {
    // Draws come in the same order as in BM_Splice, position first and then value, so both edit
    // the same places. The iterator is taken anew each round because insert and erase invalidate
    // it. With 16-byte optionals, a splice at 1 << 20 items shifts about 8 MB on average.
    auto at = items.begin() + static_cast<int64_t>(rng() % (items.size() - 1));
    if (insert) {
      items.insert(at, rng() % 300);
    } else {
      items.erase(at);
    }
    insert = !insert;
  }
}
BENCHMARK(BM_SpliceVector)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
