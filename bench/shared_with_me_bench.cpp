// What was shared with this person: the list over 1,000 shared notes carried by 10 scopes of
// another vault, beside loading the same 1,000 note documents (what the list cannot do without);
// and a shared note's heading rewritten on a 1 MiB body, beside copying the body.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/crypto.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/shared_note_ops.h"
#include "sharing/shared_with_me.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace {

namespace sharing = tavry::sharing;
namespace vsync = tavry::vsync;
namespace notedoc = tavry::notedoc;

// Ten scopes of 100 notes give the 1,000 that both list benchmarks work over, so changing either
// count changes the two together.
constexpr int kScopes = 10;
constexpr int kNotesPerScope = 100;

struct Fixture {
  Fixture() {
    vsync::VaultID elsewhere{};
    elsewhere[0] = 0xee;
    const sharing::HomeMember host = sharing::NewPerson();
    for (int s = 0; s < kScopes; ++s) {
      const vsync::ScopeID scope = d.HoldScopeFoundedBy(host, elsewhere);
      d.CertifyInScope(scope, host, d.Me(scope), "writer");
      std::vector<notedoc::ScopeNoteEntry> entries;
      // This scope's ids are kept aside so that all 100 entries go into its manifest in one edit,
      // before any of the notes is created.
      std::vector<vsync::NoteID> mine;
      for (int n = 0; n < kNotesPerScope; ++n) {
        vsync::NoteID note{};
        tavry::base::RandomBytes(note);
        const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(scope, note);
        // Base and keys stay empty, as the note documents are made directly in this vault below.
        entries.push_back({.note_hex = tavry::base::Hex(note),
                           .reason = "direct",
                           .owner = {tag.begin(), tag.end()},
                           .base = {},
                           .keys = {}});
        mine.push_back(note);
      }
      (void)d.registry->EditScope(
          scope, [&](tavry::crdt::Doc& doc) { return notedoc::PutScopeNotes(doc, entries, 1500); });
      for (const vsync::NoteID& note : mine) {
        // The number is the count over all scopes so far, taken before the push, so names and
        // paths never repeat: the second scope starts at "Note 100".
        const std::string name = "Note " + std::to_string(notes.size());
        (void)d.vault->edits().CreateByID(note, "# " + name + "\n\nSome words of the note.\n",
                                          name + ".md", "");
        notes.push_back(note);
      }
    }
  }

  sharing::SharingDevice d;
  std::vector<vsync::NoteID> notes;
};

Fixture& Shared() {
  // Built on the first call and never deleted; callers fetch it before their timed loop, so the
  // setup is not measured.
  static Fixture* f = new Fixture();
  return *f;
}

void BM_SharedWithMe(benchmark::State& state) {
  Fixture& f = Shared();
  const sharing::SharedWithMe shared(*f.d.vault);
  // Checked once, untimed: an error set before the loop keeps it from running, so a short list
  // yields no timing.
  if (shared.Notes().size() != f.notes.size()) state.SkipWithError("not every note is listed");
  for (auto _ : state) benchmark::DoNotOptimize(shared.Notes());
}
BENCHMARK(BM_SharedWithMe)->Unit(benchmark::kMillisecond);

void BM_SharedWithMe_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  vsync::DocStore& docs = tavry::reconcile::ScopeStore::Of(*f.d.vault);
  for (auto _ : state) {
    // One iteration loads all the notes, to match one whole listing.
    for (const vsync::NoteID& note : f.notes) benchmark::DoNotOptimize(docs.Load(note));
  }
}
BENCHMARK(BM_SharedWithMe_Baseline)->Unit(benchmark::kMillisecond);

std::string LongBody() {
  // The loop stops at the first whole line past the limit: 12 bytes of heading and 23,302 lines of
  // 45 make 1,048,602 bytes, 26 over 1 MiB.
  std::string body = "# Old title\n";
  while (body.size() < (1 << 20)) body += "A line of the note that goes on for a while.\n";
  return body;
}

void BM_WithTitle(benchmark::State& state) {
  const std::string body = LongBody();
  for (auto _ : state) benchmark::DoNotOptimize(sharing::WithTitle(body, "New title"));
  // Counted on the input's size, as in the baseline, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_WithTitle);

void BM_WithTitle_Baseline(benchmark::State& state) {
  const std::string body = LongBody();
  for (auto _ : state) {
    // Declared inside the loop so that each pass pays for its own allocation and release.
    std::string copy = body;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_WithTitle_Baseline);

}  // namespace

BENCHMARK_MAIN();
