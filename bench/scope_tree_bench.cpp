// Resolving the scope tree: 1,000 scopes four levels below the home (10, then 3, 4 and 7 children
// each), every key derived from the home's, on a device that holds none of them directly, beside
// peeking the same 1,000 membership documents alone, which the walk reads once each.
#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_tree.h"
#include "notedoc/manifest/scope_links.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_test_util.h"

namespace {

namespace membership = tavry::membership;
namespace vsync = tavry::vsync;
namespace crdt = tavry::crdt;
namespace notedoc = tavry::notedoc;

// Children per parent at each level: 10, then 10 × 3 = 30, 30 × 4 = 120 and 120 × 7 = 840, which
// together make 1,000 scopes.
constexpr int kFanOut[] = {10, 3, 4, 7};

struct Fixture {
  Fixture() {
    const vsync::ScopeID home = vault.ring->HomeScope();
    const uint16_t home_gen = vault.ring->HomeKey().gen;
    std::map<vsync::ScopeID, vsync::ScopeKeys> all;
    std::map<vsync::ScopeID, std::vector<vsync::ScopeID>> children;
    std::vector<vsync::ScopeID> level{home};
    // Runs on across levels and is written into the first two bytes of each id, so ids never
    // repeat within the tree: the last scope, number 999, starts 03 e7.
    int next = 0;
    for (int fan : kFanOut) {
      std::vector<vsync::ScopeID> below;
      for (const vsync::ScopeID& parent : level) {
        // A level is derived only after the one above it, so a parent other than the home already
        // has its key in the map. Those parents use generation 0, the home its current generation.
        const tavry::base::Key32 parent_key =
            parent == home ? *vault.ring->ScopeKeyAt(home_gen, home) : all.at(parent).keys.at(0);
        for (int i = 0; i < fan; ++i, ++next) {
          vsync::ScopeID child = vsync::testing::Seq<16>(0x30);
          child[0] = uint8_t(next >> 8);
          child[1] = uint8_t(next);
          all[child].keys[0] = vsync::ScopeDerive("tavry", 0, parent_key, child);
          children[parent].push_back(child);
          below.push_back(child);
        }
      }
      level = std::move(below);
    }
    // Installed as a refresh installs the resolved tree, so every document opens.
    vault.ring->SetScopeKeys(all, nullptr);
    for (const auto& [scope, keys] : all) docs.push_back(membership::ManifestOf(home, scope));
    // Only parents get links written: the home and the 10 + 30 + 120 scopes above the last level,
    // 161 documents. The 840 leaves get none.
    for (const auto& [parent, kids] : children) {
      const vsync::NoteID id = membership::ManifestOf(home, parent);
      crdt::Doc doc = vault.store->Load(id).value();
      for (const vsync::ScopeID& kid : kids) {
        (void)notedoc::SetChildGen(doc, notedoc::ChildMap::kChildren, membership::HexScope(kid), 0,
                                   parent == home ? home_gen : 0);
      }
      (void)vault.store->Commit(doc, id);
    }
    // Reads each listed document once during setup, so that the cost of a first read does not fall
    // on whichever benchmark runs first.
    for (const vsync::NoteID& id : docs) (void)vault.store->Peek(id);
  }
  vsync::testing::Vault vault;
  std::vector<vsync::NoteID> docs;
};

Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_ResolveScopeTree(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    // The empty last argument passes in no directly held keys, so the scopes have to be reached by
    // walking down from the home.
    membership::HeldKeys tree = membership::ResolveScopeTree(*f.vault.store, *f.vault.ring, {});
    benchmark::DoNotOptimize(tree);
  }
  // Resolves once more outside the timed loop, just to report how many scopes the walk found.
  state.counters["scopes"] =
      static_cast<double>(membership::ResolveScopeTree(*f.vault.store, *f.vault.ring, {}).size());
}
BENCHMARK(BM_ResolveScopeTree)->Unit(benchmark::kMillisecond);

void BM_ResolveScopeTree_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    for (const vsync::NoteID& id : f.docs) benchmark::DoNotOptimize(f.vault.store->Peek(id));
  }
}
BENCHMARK(BM_ResolveScopeTree_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
