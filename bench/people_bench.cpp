// The vault's people beside what they are read from: the people of a note carried by 3 scopes of
// 300 members each with 500 versions, against loading those documents and the version list; the
// mention targets of a word over 20 scopes, against loading their documents; the people view of
// 500 members, against the member list alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "membership/vault/home_rights.h"
#include "people/mention_people.h"
#include "people/vault_people.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"

namespace {

namespace membership = tavry::membership;
namespace sharing = tavry::sharing;
namespace vsync = tavry::vsync;

// Scopes with an index below this carry the note. It must not exceed kMentionScopes, since
// LoadDocs indexes the scopes vector with it.
constexpr int kCarriers = 3;
constexpr int kScopeMembers = 300;
constexpr int kVersions = 500;
constexpr int kMentionScopes = 20;
constexpr int kHomeMembers = 500;

// Holds the one vault that the benchmarks below read. The constructor does the writing, and the
// benchmark bodies only query and load.
struct Fixture {
  Fixture() {
    note = d.Note("plan.md", "# Plan\n");
    // The version number in the body makes each edit differ from the one before it.
    for (int v = 0; v < kVersions; ++v) {
      (void)d.vault->edits().SetNoteBody("plan.md",
                                         "# Plan\n\nversion " + std::to_string(v) + "\n");
    }
    sharing::ScopeFounding founding(*d.vault);
    for (int s = 0; s < kMentionScopes; ++s) {
      const vsync::ScopeID scope = founding.CreateScope("share " + std::to_string(s)).value();
      scopes.push_back(scope);
      const sharing::HomeMember me = d.Me(scope);
      // Scopes 0 to 2 get 300 members and scopes 3 to 19 get 10, so 3 * 300 + 17 * 10 = 1070
      // people are certified besides the creator.
      const int members = s < kCarriers ? kScopeMembers : 10;
      for (int k = 0; k < members; ++k) d.CertifyInScope(scope, me, sharing::NewPerson(), "reader");
      if (s < kCarriers) (void)sharing::NoteSharing(*d.vault).ShareNote(note, scope);
    }
    // Odd i gives a reader and even i a writer, 250 of each. The last argument runs from 1000 to
    // 1499, so no two members share it.
    for (int i = 0; i < kHomeMembers; ++i) d.AddHomeMember(i % 2 ? "reader" : "writer", 1000 + i);
  }
  // Loads the membership and profiles documents of the scopes, the home's first.
  void LoadDocs(int count) {
    // Makes 1 + 2 * count loads: 7 for the note's carriers, 41 for the mention scopes. The count
    // may be at most scopes.size().
    vsync::DocStore& store = tavry::reconcile::ScopeStore::Of(*d.vault);
    benchmark::DoNotOptimize(store.Load(vsync::kHomeManifestID));
    for (int s = 0; s < count; ++s) {
      benchmark::DoNotOptimize(store.Load(vsync::ManifestID(scopes[s])));
      benchmark::DoNotOptimize(store.Load(vsync::ProfilesID(scopes[s])));
    }
  }

  sharing::SharingDevice d;
  vsync::NoteID note{};
  std::vector<vsync::ScopeID> scopes;
};

// Built on the first call and kept until the process ends. Callers fetch it before their timing
// loop, so the slow setup stays out of the measured time whichever benchmark runs first.
Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

// One MentionPeople serves the whole run, so its construction is not timed.
void BM_NotePeople(benchmark::State& state) {
  Fixture& f = Shared();
  membership::MentionPeople people(*f.d.vault);
  for (auto _ : state) benchmark::DoNotOptimize(people.NotePeople(f.note));
}
BENCHMARK(BM_NotePeople)->Unit(benchmark::kMillisecond);

void BM_NotePeople_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  // The store is looked up once for the version list, while LoadDocs looks it up again inside the
  // timed loop.
  vsync::DocStore& store = tavry::reconcile::ScopeStore::Of(*f.d.vault);
  for (auto _ : state) {
    f.LoadDocs(kCarriers);
    benchmark::DoNotOptimize(store.versions().Versions(f.note));
  }
}
BENCHMARK(BM_NotePeople_Baseline)->Unit(benchmark::kMillisecond);

void BM_MentionTargets(benchmark::State& state) {
  Fixture& f = Shared();
  membership::MentionPeople people(*f.d.vault);
  for (auto _ : state) benchmark::DoNotOptimize(people.MentionTargets("ann"));
}
BENCHMARK(BM_MentionTargets)->Unit(benchmark::kMillisecond);

void BM_MentionTargets_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) f.LoadDocs(kMentionScopes);
}
BENCHMARK(BM_MentionTargets_Baseline)->Unit(benchmark::kMillisecond);

void BM_VaultPeople(benchmark::State& state) {
  Fixture& f = Shared();
  membership::People people(*f.d.vault);
  for (auto _ : state) benchmark::DoNotOptimize(people.VaultPeople());
}
BENCHMARK(BM_VaultPeople)->Unit(benchmark::kMillisecond);

void BM_VaultPeople_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  // Fetched ahead of the loop, so that only Members() is timed.
  membership::HomeRights& home = *membership::HomeRights::Of(*f.d.vault);
  for (auto _ : state) benchmark::DoNotOptimize(home.Members());
}
BENCHMARK(BM_VaultPeople_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
