// Which notes have no place in a limited copy: 5 granted scopes whose membership documents list
// 2,000 notes each, every one owned by the other vault, read from the store's cache as the
// engine reads them; beside the same set difference over the 10,000 ids already in hand.
#include <benchmark/benchmark.h>

#include <set>
#include <vector>

#include "base/crypto.h"
#include "membership/scopes/foreign_notes.h"
#include "notedoc/containers.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/keys/key_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace {

namespace membership = tavry::membership;
namespace vsync = tavry::vsync;
namespace crdt = tavry::crdt;
namespace notedoc = tavry::notedoc;

// The scope number is cast to one byte for the scope id, the key and the note ids, so above 256
// scopes they would repeat.
constexpr int kScopes = 5;
// Each note's index is spread over two bytes of its id, so up to 65,536 notes per scope stay
// distinct.
constexpr int kNotesPerScope = 2'000;

struct Fixture {
  Fixture() : vault(vsync::LimitedReplica(vsync::testing::Seq<16>(77)).value().ring) {
    membership::HeldKeys held;
    for (int s = 0; s < kScopes; ++s) {
      const vsync::ScopeID scope = vsync::testing::Seq<16>(static_cast<uint8_t>(s + 1));
      vsync::ScopeKeys keys;
      keys.keys[0] = vsync::testing::Key(static_cast<uint8_t>(s + 1));
      held[scope] = keys;
      crdt::Doc doc = crdt::Doc::New();
      const notedoc::ObjId notes = notedoc::MapObj(doc, crdt::kRootObjId, "notes", true)->obj;
      for (int i = 0; i < kNotesPerScope; ++i) {
        // Overwriting the first three bytes with the scope number and the index, high byte first,
        // makes every id differ: s = 1, i = 300 gives 1, 1, 44.
        vsync::NoteID note = vsync::testing::Seq<16>(9);
        note[0] = static_cast<uint8_t>(s);
        note[1] = static_cast<uint8_t>(i >> 8);
        note[2] = static_cast<uint8_t>(i);
        const notedoc::ObjId n = notedoc::MapObj(doc, notes, tavry::base::Hex(note), true)->obj;
        doc.Put(n, "addedAt", crdt::NewInt(100));
        // The tag is computed from both scope and note, so it has to be made anew for each entry.
        const auto tag = vsync::NoteOwnerTag(scope, note);
        doc.Put(n, "owner", crdt::NewBytes({tag.begin(), tag.end()}));
        ids.push_back(note);
      }
      doc.Commit("scope.membership", 1000);
      (void)vault.store->Commit(doc, vsync::ManifestID(scope));
      (void)vault.store->Peek(vsync::ManifestID(scope));
    }
    // Set once, after the loop has gathered the keys of all five scopes in one map.
    vault.ring->SetScopeKeys(held, nullptr);
  }
  vsync::testing::Vault vault;
  std::vector<vsync::NoteID> ids;
};

// Built on the first call, before either timed loop starts, then shared by both benchmarks and
// never deleted.
Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_NoPlaceHere(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    std::set<vsync::NoteID> none = membership::NotesWithNoPlaceHere(*f.vault.store, *f.vault.ring);
    benchmark::DoNotOptimize(none);
  }
}
BENCHMARK(BM_NoPlaceHere)->Unit(benchmark::kMillisecond);

void BM_NoPlaceHere_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    std::set<vsync::NoteID> none(f.ids.begin(), f.ids.end());
    // Erases the same ids that were inserted, so the set goes from 10,000 entries to none in each
    // iteration.
    for (const vsync::NoteID& listed : f.ids) none.erase(listed);
    benchmark::DoNotOptimize(none);
  }
}
BENCHMARK(BM_NoPlaceHere_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
