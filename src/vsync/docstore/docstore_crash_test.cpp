// A document store crashed at every writing step of commits, flushes, snapshots and graph saves,
// with and without a torn tail, then opened again: every change acknowledged before the crash
// (committed and flushed, or inside a stored snapshot) loads, nothing is damaged, and the chunk
// graph, also when taken from the saved graph file, agrees with what the packs hold.
#include <gtest/gtest.h>

#include "base/log.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kNotes[] = {NoteN(1), NoteN(2)};

// Runs the session until a step fails; `acked` collects what the store acknowledged.
bool Session(Vault& v, std::map<NoteID, std::set<Hash32>>& acked) {
  std::map<NoteID, crdt::Doc> docs;
  for (const NoteID& n : kNotes) docs.emplace(n, crdt::Doc::New());
  for (int round = 0; round < 6; ++round) {
    for (const NoteID& n : kNotes) {
      crdt::Doc& doc = docs.at(n);
      Heads before = ToHashes(doc.Heads());
      Edit(doc, "k" + std::to_string(round % 3), round);
      Edit(doc, "r", round);
      auto keys = round % 2 ? v.store->CommitSince(doc, before, n) : v.store->Commit(doc, n);
      if (!keys.ok()) return false;
      if (round % 2 == 1 || n == kNotes[0]) {
        if (!v.store->Flush(n).ok()) return false;
        for (const auto& m : doc.ChangeMetadata()) acked[n].insert(ToHash32(m.hash));
      }
    }
    if (round == 2 || round == 4) {
      if (!v.store->snapshots().Snapshot(kNotes[1]).ok()) return false;
      auto read = v.store->snapshots().ReadSnapshotCut(kNotes[1]);
      if (!read.ok()) return false;
      for (const auto& m : read->record.metas) acked[kNotes[1]].insert(ToHash32(m.hash));
    }
    if (round == 3 && !v.store->SaveGraph().ok()) return false;
  }
  return v.store->SaveGraph().ok();
}

void Check(Vault& v, const std::map<NoteID, std::set<Hash32>>& acked, const std::string& what) {
  v.Open();
  v.store->LoadGraph();
  for (const NoteID& n : kNotes) {
    auto heads = v.store->HeadsOf(n);
    ASSERT_TRUE(heads.ok()) << what << ": " << heads.error().Text();
    auto state = v.store->LoadState(crdt::NewActorId(), n);
    ASSERT_TRUE(state.ok()) << what << ": " << state.error().Text();
    EXPECT_TRUE(state->damage.empty()) << what;
    std::set<Hash32> loaded;
    for (const auto& m : state->metas) loaded.insert(ToHash32(m.hash));
    if (auto it = acked.find(n); it != acked.end()) {
      for (const Hash32& h : it->second) {
        EXPECT_TRUE(loaded.count(h)) << what << ": lost " << ShortHex(h);
      }
    }
    // The graph (possibly from graph.bin) names exactly the stored and covered changes.
    EXPECT_EQ(*heads, ToHashes(state->doc.Heads())) << what;
    auto g = v.store->GraphWithCovered(n);
    ASSERT_TRUE(g.ok()) << what;
    std::set<Hash32> held(g->covered);
    std::vector<ChunkKey> listed = *v.blobs->List(n);
    for (const ChunkKey& k : listed) held.insert(k.hash);
    std::set<Hash32> recorded;
    for (const auto& [h, d] : g->deps) recorded.insert(h);
    EXPECT_EQ(recorded, held) << what;
  }
  // The store takes new changes after the crash.
  crdt::Doc doc = *v.store->Load(kNotes[0]);
  Edit(doc, "after", 1);
  ASSERT_TRUE(v.store->Commit(doc, kNotes[0]).ok()) << what;
  ASSERT_TRUE(v.store->Flush(kNotes[0]).ok()) << what;
  v.Open();
  EXPECT_TRUE(v.store->Load(kNotes[0])->HasChangeHash(doc.Heads()[0])) << what;
}

TEST(DocStoreCrash, EveryStepOfCommitFlushAndSnapshot) {
  base::SetLogSink([](std::string_view) {});
  int64_t steps = 0;
  {
    Vault v;
    v.disk->CrashAtStep(0);
    std::map<NoteID, std::set<Hash32>> acked;
    ASSERT_TRUE(Session(v, acked));
    steps = v.disk->Steps();
    Check(v, acked, "no crash");
  }
  ASSERT_GT(steps, 40);
  for (int64_t step = 1; step <= steps; ++step) {
    for (bool torn : {false, true}) {
      Vault v;
      v.disk->CrashAtStep(step);
      std::map<NoteID, std::set<Hash32>> acked;
      EXPECT_FALSE(Session(v, acked)) << step;
      v.disk->Crash(torn);
      Check(v, acked, "step " + std::to_string(step) + (torn ? " torn" : ""));
      if (::testing::Test::HasFailure()) return;
    }
  }
  base::SetLogSink(nullptr);
}

}  // namespace
}  // namespace tavry::vsync
