// Sharing notes into scopes, each beside its baseline in the same process:
// - BM_ScopesCarrying: which of 40 held scopes carry a note that 3 of them carry, beside peeking
//   those 40 membership documents from the store's cache and asking the folder role of each
//   carrier's founder at the note;
// - BM_WriteShares: 1,000 prepared carriages written into a scope in one commit (a fresh scope
//   holding the same key each time), beside PutScopeNotes of the same entries on a bare document;
// - BM_PrepareShare: preparing one note's carriage, beside the note's keys and a base snapshot of
//   it, which the preparation takes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "crdt/doc.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/carriers.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_founding.h"
#include "sharing/shared_scopes.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/docstore/history_cuts.h"
#include "vsync/keys/key_note_keys.h"

namespace {

namespace sharing = tavry::sharing;
namespace vsync = tavry::vsync;

constexpr int kScopes = 40;
constexpr int kCarriers = 3;
constexpr int kNotes = 1000;

struct Fixture {
  Fixture() {
    note = d.Note("Plan.md", "# Plan\n\nSome words to share.\n");
    for (int i = 0; i < kScopes; ++i) {
      scopes.push_back(
          sharing::ScopeFounding(*d.vault).CreateScope("s" + std::to_string(i)).value());
    }
    for (int i = 0; i < kCarriers; ++i) {
      (void)sharing::NoteSharing(*d.vault).ShareNoteVia("direct", note, scopes[i]);
    }
  }
  sharing::SharingDevice d;
  vsync::NoteID note{};
  std::vector<vsync::ScopeID> scopes;
};

Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_ScopesCarrying(benchmark::State& state) {
  Fixture& f = Shared();
  sharing::Carriers& carriers = sharing::SharedScopes::Of(*f.d.vault)->carriers();
  for (auto _ : state) benchmark::DoNotOptimize(carriers.ScopesCarrying(f.note));
  state.counters["carriers"] = static_cast<double>(carriers.ScopesCarrying(f.note).size());
}
BENCHMARK(BM_ScopesCarrying)->Unit(benchmark::kMicrosecond);

void BM_ScopesCarrying_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  vsync::DocStore& docs = tavry::reconcile::ScopeStore::Of(*f.d.vault);
  tavry::membership::HomeRights& rights = *tavry::membership::HomeRights::Of(*f.d.vault);
  const std::string me = f.d.self->IdentityIn(f.d.vault->VaultId()).id.Hex();
  for (auto _ : state) {
    for (const vsync::ScopeID& scope : f.scopes) {
      benchmark::DoNotOptimize(docs.Peek(vsync::ManifestID(scope)));
    }
    for (int i = 0; i < kCarriers; ++i) benchmark::DoNotOptimize(rights.FolderRoleOf(me, f.note));
  }
}
BENCHMARK(BM_ScopesCarrying_Baseline)->Unit(benchmark::kMicrosecond);

// 1,000 notes of their own, their carriages prepared once under a key every timed scope holds.
struct Batch {
  Batch() {
    base.reserve(kNotes);
    const vsync::ScopeID first = d.HoldScopeFoundedBy(std::nullopt, std::nullopt, key);
    for (int i = 0; i < kNotes; ++i) {
      const vsync::NoteID note = d.Note("n/" + std::to_string(i) + ".md", "# Note\n");
      base.push_back(sharing::NoteSharing(*d.vault).PrepareShare("direct", note, first).value());
    }
  }
  sharing::SharingDevice d;
  tavry::base::Key32 key = [] {
    tavry::base::Key32 k;
    tavry::base::RandomBytes(k.mutable_span());
    return k;
  }();
  std::vector<sharing::ScopeNoteWrite> base;
};

Batch& SharedBatch() {
  static Batch* b = new Batch();
  return *b;
}

void BM_WriteShares(benchmark::State& state) {
  Batch& b = SharedBatch();
  for (auto _ : state) {
    state.PauseTiming();
    const vsync::ScopeID scope = b.d.HoldScopeFoundedBy(std::nullopt, std::nullopt, b.key);
    state.ResumeTiming();
    benchmark::DoNotOptimize(sharing::NoteSharing(*b.d.vault).WriteShares(b.base, scope));
  }
}
BENCHMARK(BM_WriteShares)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_WriteShares_Baseline(benchmark::State& state) {
  Batch& b = SharedBatch();
  std::vector<tavry::notedoc::ScopeNoteEntry> entries;
  for (const sharing::ScopeNoteWrite& w : b.base) entries.push_back(w.entry);
  for (auto _ : state) {
    tavry::crdt::Doc doc = tavry::crdt::Doc::New();
    benchmark::DoNotOptimize(tavry::notedoc::PutScopeNotes(doc, entries, 1000));
  }
}
BENCHMARK(BM_WriteShares_Baseline)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_PrepareShare(benchmark::State& state) {
  Fixture& f = Shared();
  const sharing::NoteSharing sharing(*f.d.vault);
  const vsync::ScopeID scope = f.scopes.back();  // does not carry the note, so a base is made
  for (auto _ : state) benchmark::DoNotOptimize(sharing.PrepareShare("direct", f.note, scope));
}
BENCHMARK(BM_PrepareShare)->Unit(benchmark::kMicrosecond);

void BM_PrepareShare_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  vsync::DocStore& docs = tavry::reconcile::ScopeStore::Of(*f.d.vault);
  const vsync::KeyringPtr ring = f.d.Ring();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vsync::NoteKeys(docs.blobs(), *ring, f.note));
    benchmark::DoNotOptimize(docs.cuts().ScopeBase(f.note));
  }
}
BENCHMARK(BM_PrepareShare_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
