// A note's home bases as the store's base checks ask for them: a home membership document that
// records 10,000 notes' bases, answered from the cache the membership refresh fills; beside the
// same answer read from a fresh load of the document.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/crypto.h"
#include "membership/vault/history_starts.h"
#include "notedoc/manifest/bases.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"

namespace {

namespace membership = tavry::membership;
namespace vsync = tavry::vsync;
namespace crdt = tavry::crdt;
namespace notedoc = tavry::notedoc;

constexpr int kNotes = 10'000;

// Writes i into the first two bytes, high byte first, so ids stay distinct up to 65,536 notes:
// 9,999 gives 0x27 and 0x0F.
vsync::NoteID NoteAt(int i) {
  vsync::NoteID note = vsync::testing::Seq<16>(3);
  note[0] = static_cast<uint8_t>(i >> 8);
  note[1] = static_cast<uint8_t>(i);
  return note;
}

// Gives every note exactly one base, a random hash with a frontier made of that hash alone, which
// is why both benchmarks expect one answer per note.
struct Fixture {
  Fixture() {
    crdt::Doc doc = crdt::Doc::New();
    notedoc::NoteBaseMap bases;
    for (int i = 0; i < kNotes; ++i) {
      vsync::Hash32 hash{};
      tavry::base::RandomBytes(hash);
      bases[vsync::NoteHex(NoteAt(i))] = {tavry::base::Hex(hash), vsync::FormatFrontier({hash})};
    }
    (void)notedoc::SetHomeBases(doc, 1, bases);
    (void)vault.store->Commit(doc, vsync::kHomeManifestID);
    // Filled from the document as loaded back from the store, so the cache and the baseline answer
    // from the same saved data.
    cache.Fill(notedoc::HomeBases(*vault.store->Load(vsync::kHomeManifestID)));
  }
  vsync::testing::Vault vault;
  membership::HomeBaseCache cache{nullptr};
};

Fixture& Shared() {
  // Built on the first call, which both benchmarks make before their loops, so the 10,000 notes
  // are never part of the timing. It is not deleted and lasts until the program exits.
  static Fixture* f = new Fixture();
  return *f;
}

void BM_HomeBasesFor(benchmark::State& state) {
  Fixture& f = Shared();
  int i = 0;
  for (auto _ : state) {
    // Steps to the next note each time and wraps after the last, so the figure isn't that of one
    // repeated look-up.
    std::vector<vsync::HomeBase> bases = f.cache.For(NoteAt(i++ % kNotes));
    if (bases.size() != 1) state.SkipWithError("no base");
    benchmark::DoNotOptimize(bases);
  }
}
BENCHMARK(BM_HomeBasesFor)->Unit(benchmark::kMicrosecond);

void BM_HomeBasesFor_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  int i = 0;
  for (auto _ : state) {
    // Every question pays for loading the document and reading its bases out again, though just
    // one note's are wanted.
    tavry::base::Result<crdt::Doc> home = f.vault.store->Load(vsync::kHomeManifestID);
    std::vector<vsync::HomeBase> bases =
        membership::HomeBasesIn(notedoc::HomeBases(*home), NoteAt(i++ % kNotes));
    if (bases.size() != 1) state.SkipWithError("no base");
    benchmark::DoNotOptimize(bases);
  }
}
BENCHMARK(BM_HomeBasesFor_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
