#include "vsync/docstore/chunk_graph.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vsync/blobstore/blobstore_test_util.h"

namespace tavry::vsync {
namespace {

const NoteID kNote = testing::NoteN(1);

Hash32 H(int n) {
  Hash32 h{};
  h[0] = static_cast<uint8_t>(n >> 8);
  h[1] = static_cast<uint8_t>(n);
  h[31] = 1;  // never the zero hash
  return h;
}

crdt::ChangeMeta Meta(int n, const std::vector<int>& deps) {
  crdt::ChangeMeta m;
  m.hash = ToChangeHash(H(n));
  for (int d : deps) m.deps.push_back(ToChangeHash(H(d)));
  return m;
}

// A chain of `n` changes, each on the one before, starting at change 0.
void Chain(ChunkGraph& graph, int n) {
  for (int i = 0; i < n; ++i) {
    graph.Record({kNote, H(i)}, i == 0 ? std::vector<Hash32>{} : std::vector<Hash32>{H(i - 1)});
  }
}

// The heads a long note's graph keeps between questions are those a walk of its whole history
// finds, whatever road each change was recorded by.
TEST(ChunkGraph, KeptHeadsOfALongHistoryFollowEveryRecord) {
  struct Case {
    std::string name;
    std::function<void(ChunkGraph&)> after;
  };
  const int n = 400;  // past the length from which heads are kept
  const std::vector<Case> cases = {
      {"one more change on the head",
       [](ChunkGraph& g) {
         g.Record({kNote, H(n)}, {H(n - 1)});
       }},
      {"a branch from an old change",
       [](ChunkGraph& g) {
         g.Record({kNote, H(n)}, {H(10)});
         g.Record({kNote, H(n + 1)}, {H(n)});
       }},
      {"the merge of two heads",
       [](ChunkGraph& g) {
         g.Record({kNote, H(n)}, {H(10)});
         g.RecordMeta(kNote, {Meta(n + 1, {n - 1, n})});
       }},
      {"a child recorded before its parent",
       [](ChunkGraph& g) {
         g.Record({kNote, H(n + 1)}, {H(n)});
         (void)g.HeadsOf(kNote);
         g.Record({kNote, H(n)}, {H(n - 1)});
       }},
      {"a change recorded again on other parents",
       [](ChunkGraph& g) {
         g.Record({kNote, H(n - 1)}, {H(5)});
       }},
      {"a change recorded again as it was",
       [](ChunkGraph& g) {
         g.Record({kNote, H(7)}, {H(6)});
       }},
      {"the snapshot's changes",
       [](ChunkGraph& g) {
         g.RecordCovered(kNote, {Meta(n, {n - 1}), Meta(n + 1, {n})});
       }},
      {"a change dropped by the refresh",
       [](ChunkGraph& g) { g.WithNote(kNote, [](NoteGraph& ng) { ng.deps.erase(H(n - 1)); }); }},
      {"the note forgotten and read again",
       [](ChunkGraph& g) {
         g.Forget(kNote);
         Chain(g, n / 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkGraph graph;
    Chain(graph, n);
    ASSERT_EQ(*graph.HeadsOf(kNote), Heads{H(n - 1)});
    c.after(graph);
    EXPECT_EQ(*graph.HeadsOf(kNote), graph.Copy(kNote)->CurrentHeads());
  }
}

}  // namespace
}  // namespace tavry::vsync
