// Building the scope set: one held scope whose membership document carries 10,000 notes, each
// with a key sealed under the scope's key, beside opening the same 10,000 sealed keys with
// OpenFrom in a loop. The document is committed once, outside the timed loop, and read from the
// store's cache as every refresh reads it, and the scope's reading kept between builds as the
// registry keeps it; BM_BuildScopeSet_FirstRead reads and opens everything each time.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/crypto.h"
#include "membership/scopes/scope_set.h"
#include "notedoc/containers.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/keys/key_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace {

namespace membership = tavry::membership;
namespace vsync = tavry::vsync;
namespace crdt = tavry::crdt;
namespace notedoc = tavry::notedoc;

constexpr int kNotes = 10'000;

struct Fixture {
  Fixture() {
    const vsync::ScopeID scope = vsync::testing::Seq<16>(1);
    vsync::ScopeKeys keys;
    keys.keys[0] = vsync::testing::Key(7);
    held[scope] = keys;
    vault.ring->SetScopeKeys(held, nullptr);
    crdt::Doc doc = crdt::Doc::New();
    const notedoc::ObjId notes = notedoc::MapObj(doc, crdt::kRootObjId, "notes", true)->obj;
    const notedoc::ObjId wraps = notedoc::MapObj(doc, crdt::kRootObjId, "noteKeys", true)->obj;
    for (int i = 0; i < kNotes; ++i) {
      vsync::NoteID note = vsync::testing::Seq<16>(9);
      note[0] = static_cast<uint8_t>(i >> 8);
      note[1] = static_cast<uint8_t>(i);
      const std::string hex = tavry::base::Hex(note);
      const notedoc::ObjId n = notedoc::MapObj(doc, notes, hex, true)->obj;
      doc.Put(n, "addedAt", crdt::NewInt(100));
      sealed.push_back(vsync::SealTo(keys.keys[0], vsync::testing::Key(note[1])).value());
      const notedoc::ObjId k = notedoc::MapObj(doc, wraps, hex, true)->obj;
      doc.Put(k, "0", crdt::NewBytes(sealed.back()));
    }
    doc.Commit("scope.membership", 1000);
    (void)vault.store->Commit(doc, vsync::ManifestID(scope));
    (void)vault.store->Peek(vsync::ManifestID(scope));
  }
  vsync::testing::Vault vault;
  membership::HeldKeys held;
  std::vector<std::vector<uint8_t>> sealed;
};

Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_BuildScopeSet(benchmark::State& state) {
  Fixture& f = Shared();
  membership::ScopeReadings readings;  // as the registry keeps them between refreshes
  for (auto _ : state) {
    membership::BuildScopeSet(*f.vault.store, *f.vault.ring, f.held, std::nullopt, {}, &readings);
  }
  state.counters["wraps"] = static_cast<double>(f.vault.ring->Scopes()->wraps.size());
}
BENCHMARK(BM_BuildScopeSet)->Unit(benchmark::kMillisecond);

void BM_BuildScopeSet_FirstRead(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    membership::BuildScopeSet(*f.vault.store, *f.vault.ring, f.held, std::nullopt, {});
  }
}
BENCHMARK(BM_BuildScopeSet_FirstRead)->Unit(benchmark::kMillisecond);

void BM_BuildScopeSet_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  const tavry::base::Key32 key = f.held.begin()->second.keys.at(0);
  for (auto _ : state) {
    for (const std::vector<uint8_t>& box : f.sealed) {
      benchmark::DoNotOptimize(vsync::OpenFrom(box, key));
    }
  }
}
BENCHMARK(BM_BuildScopeSet_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
