// Taking people out of a share and sweeping what no held scope carries, each beside its baseline
// in the same process:
// - BM_RevokeManyFromScope: 10 members removed from a fresh scope carrying 100 notes, no node,
//   beside the notes' heads and one rotation of that scope's key (1,000 notes would take minutes
//   a run: the rotation hands each re-keyed note's key over in an edit of its own);
// - BM_SweepUnreachable: a sweep over a scope listing 10,000 notes of which 100 are another
//   vault's and held here, all still carried, beside listing those 100 notes' chunks and two
//   loads of the held scope's membership document.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/crypto.h"
#include "fixture_main.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/note_sweep.h"
#include "sharing/scope_founding.h"
#include "sharing/scope_removal.h"
#include "sharing/scope_rotation.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace {

namespace sharing = tavry::sharing;
namespace vsync = tavry::vsync;
namespace notedoc = tavry::notedoc;
using tavry::base::Hex;

constexpr int kCarried = 100;
constexpr int kRemoved = 10;
constexpr int kListed = 10000;
constexpr int kForeign = 100;

notedoc::ScopeNoteEntry Entry(const vsync::NoteID& note, const std::array<uint8_t, 16>& tag) {
  return {.note_hex = Hex(note),
          .reason = "direct",
          .owner = {tag.begin(), tag.end()},
          .base = {},
          .keys = {}};
}

// One device with 100 notes of its own.
struct RemovalFixture {
  RemovalFixture() {
    for (int i = 0; i < kCarried; ++i) {
      notes.push_back(d.Note("n/" + std::to_string(i) + ".md", "# Note " + std::to_string(i)));
    }
  }

  // A scope of this person's carrying the notes, with 10 writers to remove.
  vsync::ScopeID Fresh(std::vector<std::string>& members) {
    const vsync::ScopeID s = sharing::ScopeFounding(*d.vault).CreateScope("s").value();
    std::vector<notedoc::ScopeNoteEntry> carried;
    for (const vsync::NoteID& note : notes) {
      carried.push_back(Entry(note, vsync::NoteOwnerTag(d.vault->VaultId(), note)));
    }
    (void)d.registry->EditScope(
        s, [&](tavry::crdt::Doc& doc) { return notedoc::PutScopeNotes(doc, carried, 1500); });
    members.clear();
    for (int i = 0; i < kRemoved; ++i) {
      const sharing::HomeMember m = sharing::NewPerson();
      d.CertifyInScope(s, d.Me(s), m, "writer");
      members.push_back(m.id);
    }
    return s;
  }

  sharing::SharingDevice d;
  std::vector<vsync::NoteID> notes;
};

// One device holding a scope of another vault that lists 10,000 notes, 100 of them that vault's
// and stored here.
struct SweepFixture {
  SweepFixture() {
    const sharing::HomeMember host = sharing::NewPerson();
    vsync::VaultID elsewhere{};
    elsewhere[0] = 0xee;
    theirs = d.HoldScopeFoundedBy(host, elsewhere);
    d.CertifyInScope(theirs, host, d.Me(theirs), "writer");
    std::vector<notedoc::ScopeNoteEntry> listed;
    for (int i = 0; i < kListed; ++i) {
      vsync::NoteID note{};
      tavry::base::RandomBytes(note);
      listed.push_back(Entry(note, vsync::NoteOwnerTag(d.vault->VaultId(), note)));
    }
    for (int i = 0; i < kForeign; ++i) {
      foreign.push_back(d.Note("n/" + std::to_string(i) + ".md", "# Note " + std::to_string(i)));
      listed[i] = Entry(foreign.back(), vsync::NoteOwnerTag(theirs, foreign.back()));
    }
    (void)d.registry->EditScope(
        theirs, [&](tavry::crdt::Doc& doc) { return notedoc::PutScopeNotes(doc, listed, 1500); });
  }

  sharing::SharingDevice d;
  std::vector<vsync::NoteID> foreign;
  vsync::ScopeID theirs{};
};

using SharedRemoval = tavry::bench::Shared<RemovalFixture>;
using SharedSweep = tavry::bench::Shared<SweepFixture>;

void CloseFixtures() {
  SharedRemoval::Close();
  SharedSweep::Close();
}

void BM_RevokeManyFromScope(benchmark::State& state) {
  RemovalFixture& f = SharedRemoval::Get();
  std::vector<std::string> members;
  for (auto _ : state) {
    state.PauseTiming();
    const vsync::ScopeID s = f.Fresh(members);
    state.ResumeTiming();
    if (!sharing::RevokeManyFromScope(*f.d.vault, members, s).ok()) state.SkipWithError("removal");
  }
}
BENCHMARK(BM_RevokeManyFromScope)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_RevokeManyFromScope_Baseline(benchmark::State& state) {
  RemovalFixture& f = SharedRemoval::Get();
  vsync::DocStore& docs = tavry::reconcile::ScopeStore::Of(*f.d.vault);
  std::vector<std::string> members;
  for (auto _ : state) {
    state.PauseTiming();
    const vsync::ScopeID s = f.Fresh(members);
    state.ResumeTiming();
    for (const vsync::NoteID& note : f.notes) benchmark::DoNotOptimize(docs.HeadsOf(note));
    if (!sharing::RotateScopeKey(*f.d.vault, s).ok()) state.SkipWithError("rotation");
  }
}
BENCHMARK(BM_RevokeManyFromScope_Baseline)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SweepUnreachable(benchmark::State& state) {
  SweepFixture& f = SharedSweep::Get();
  sharing::NoteSweep sweep(*f.d.vault);
  if (sweep.ForeignNotesHeld().size() != kForeign) state.SkipWithError("fixture");
  for (auto _ : state) sweep.SweepUnreachable();
}
BENCHMARK(BM_SweepUnreachable)->Unit(benchmark::kMillisecond);

void BM_SweepUnreachable_Baseline(benchmark::State& state) {
  SweepFixture& f = SharedSweep::Get();
  vsync::DocStore& docs = tavry::reconcile::ScopeStore::Of(*f.d.vault);
  const std::shared_ptr<const vsync::ScopeSet> set = f.d.Ring()->Scopes();
  for (auto _ : state) {
    for (const vsync::NoteID& note : f.foreign) benchmark::DoNotOptimize(docs.ChunkKeysOf(note));
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [scope, keys] : set->scopes) {
        benchmark::DoNotOptimize(docs.Load(vsync::ManifestID(scope)));
      }
    }
  }
}
BENCHMARK(BM_SweepUnreachable_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixtures)
