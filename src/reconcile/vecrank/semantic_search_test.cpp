/*
 * Runs SemanticSearch over a real VectorCache, with an in-memory store beneath it and table-driven
 * models, and pins the labels, hits and ranges that come out. Note vectors lie along single axes,
 * so two of them match fully or not at all and the expected hits can be worked out by hand.
 * SearchHarness joins the pieces: a test installs models on the cache, writes records to the store
 * and then searches. The cache loads its records once, so notes must be in the store before the
 * first search that reads them.
 */
#include "reconcile/vecrank/semantic_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "reconcile/vecrank/vecrank_test_util.h"

namespace tavry::vecrank {
namespace {

using testing::ElementsAre;
using testing::Field;

// `at` must be below `dims`, as the write is unchecked. Two units on the same axis have dot
// product 1, on different axes 0.
std::vector<float> Unit(size_t dims, size_t at) {
  std::vector<float> v(dims, 0);
  v[at] = 1;
  return v;
}

// Keyed by the bare text, without the "query: " prefix that the keys of TableEmbedder carry. A
// text missing from the table gives an empty vector, one listed with zeros goes through Quantize;
// the tests use both.
class TableStatic : public embed::StaticEmbedder {
 public:
  explicit TableStatic(std::string id) : id_(std::move(id)) {}
  int Dims() const override { return 3; }
  std::string ModelID() const override { return id_; }
  embed::Vector Embed(std::string_view text) const override {
    // Counted before the lookup, so a miss counts too and a count of 0 proves the model was not
    // asked.
    calls++;
    auto it = table.find(std::string(text));
    return it == table.end() ? embed::Vector{} : embed::Quantize(it->second);
  }
  std::map<std::string, std::vector<float>> table;
  mutable int calls = 0;

 private:
  std::string id_;
};

// Scores a passage by its length in bytes and ignores the query. The tests hand it "passage" for
// each note, so each scores 7 and none is preferred.
class ScoreByLength : public embed::Reranker {
 public:
  std::string ModelID() const override { return "rr"; }
  base::Result<std::optional<std::vector<float>>> TryScore(
      std::string_view, const std::vector<std::string>& passages) override {
    calls++;
    std::vector<float> s;
    for (const std::string& p : passages) s.push_back(float(p.size()));
    return std::optional<std::vector<float>>(s);
  }
  int calls = 0;
};

// Member order matters: the cache keeps a reference to `store` and the search one to `cache`, so
// each is built before its user and destroyed after it. The lambdas hold `this`, so a later change
// to `settled` or `texts` takes effect at the next call.
struct SearchHarness {
  FakeVectorStore store;
  int64_t now = 5'000;
  VectorCache cache{store, [this] { return now; }};
  bool settled = true;
  int settle_checks = 0;
  std::map<NoteID, std::string> texts;
  SemanticSearch search{cache,
                        {.settled =
                             [this] {
                               settle_checks++;
                               return settled;
                             },
                         .path_for_id = [](const NoteID& id) -> std::optional<std::string> {
                           // Note 99 plays the note without a path; others are named by their last
                           // byte, so note 3 is n3.md.
                           if (id[15] == 99) return std::nullopt;
                           return "n" + std::to_string(id[15]) + ".md";
                         },
                         .indexed_text = [this](const NoteID& id) -> std::optional<std::string> {
                           auto it = texts.find(id);
                           // Long enough for the ranges TestRecord makes for up to ten chunks, as
                           // the tenth ends at 95.
                           if (it == texts.end()) return std::string(100, 'x');
                           return it->second;
                         }},
                        [this] { return now; }};
  std::shared_ptr<TableEmbedder> embedder = std::make_shared<TableEmbedder>("e", 3);

  // Note n: one chunk along axis n%3 of model "e", static vectors of "s" along the same axis.
  void AddNote(uint8_t n, std::string model = "e", size_t dims = 3) {
    // This axis follows `dims`, while the static vector stays at three: note 15 with four dims
    // lies on axis 3, its static vector on axis 0.
    embed::NoteVectors nv = TestRecord(model, {Unit(dims, n % dims)});
    nv.static_id = "s";
    nv.static_dims = 3;
    nv.chunks[0].svec = embed::Quantize(Unit(3, n % 3));
    // Goes to the store and not to the cache, so a cache that has already loaded does not see the
    // note.
    store.PutSlot(TestID(n), nv);
  }
};

TEST(SearchVectorsTest, LabelsOfTheWaysOut) {
  {
    SearchHarness h;
    h.settled = false;
    SearchAnswer a = h.search.SearchVectors("anything", 10);
    EXPECT_EQ(a.label, "no model on this device");
    EXPECT_FALSE(a.answered);
    EXPECT_EQ(h.settle_checks, 0);  // decided before the settle check
    h.cache.SetEmbedder(h.embedder);
    EXPECT_EQ(h.search.SearchVectors("anything", 10).label, "the vault has not settled");
  }
  {
    SearchHarness h;
    h.cache.SetEmbedder(h.embedder);
    EXPECT_EQ(h.search.SearchVectors("anything", 10).label, "nothing embedded yet");
    // The store is still empty, yet the busy label wins: the query is embedded before the lack of
    // records is reported.
    h.embedder->busy = true;
    SearchAnswer a = h.search.SearchVectors("anything", 10);
    EXPECT_EQ(a.label, "the model is busy with the backfill");
    EXPECT_FALSE(a.answered);
  }
  {
    SearchHarness h;
    auto st = std::make_shared<TableStatic>("s");
    st->table["stove"] = Unit(3, 1);
    h.cache.SetStatic(st);
    h.AddNote(1);
    h.AddNote(2);
    SearchAnswer a = h.search.SearchVectors("stove", 10);
    EXPECT_EQ(a.label, "answered (static only)");
    EXPECT_TRUE(a.answered);
    EXPECT_THAT(a.hits, ElementsAre(Field(&vault::VectorHit::rel_path, "n1.md")));
    // The table has no such word, so the static model returns an empty vector and, with no
    // embedder installed, nothing is left to score by.
    EXPECT_EQ(h.search.SearchVectors("unknown", 10).label,
              "the query has no word the static model reads");
  }
}

// Searches the same six notes with a query of two characters and one of four. The call counters
// show that the short one reaches neither the static model nor the re-ranker, although both are
// installed.
TEST(SearchVectorsTest, ShortQueriesUseTheEmbedderAloneAndLongerOnesEverySignal) {
  SearchHarness h;
  auto st = std::make_shared<TableStatic>("s");
  st->table["wood"] = Unit(3, 0);
  auto rr = std::make_shared<ScoreByLength>();
  h.cache.SetEmbedder(h.embedder);
  h.cache.SetStatic(st);
  h.cache.SetReranker(rr);
  h.cache.SetPassageTexts([](const std::vector<vault::PassageRef>& refs) {
    return std::vector<std::string>(refs.size(), "passage");
  });
  // The embedder gets the query with its prefix, so the keys need it too. A missing key would not
  // fail: the text would embed as 0.1 on every axis and be equally near to all six notes.
  h.embedder->table["query: ab"] = Unit(3, 0);
  h.embedder->table["query: wood"] = Unit(3, 0);
  // Notes 0 and 3 land on axis 0, the axis of both queries; 1 and 4 on axis 1, 2 and 5 on axis 2.
  for (uint8_t n = 0; n < 6; ++n) h.AddNote(n);

  SearchAnswer a = h.search.SearchVectors("ab", 10);
  EXPECT_EQ(a.label, "answered (e5)");
  EXPECT_EQ(st->calls, 0);
  EXPECT_EQ(rr->calls, 0);
  EXPECT_THAT(a.hits, ElementsAre(Field(&vault::VectorHit::rel_path, "n0.md"),
                                  Field(&vault::VectorHit::rel_path, "n3.md")));

  a = h.search.SearchVectors("wood", 10);
  EXPECT_EQ(a.label, "answered (e5+static+rerank)");
  EXPECT_EQ(rr->calls, 1);
  // Every note was re-ranked at -3 or above, so two extras join the two above the floor.
  EXPECT_EQ(a.hits.size(), 4u);
  EXPECT_GE(a.hits[0].score, a.hits[1].score);
}

// Both tables know the word, but as zeros, which give no direction to compare. The search has to
// stop there, because a re-ranker that gives every passage 7 could otherwise bring in notes as
// extras.
TEST(SearchVectorsTest, AQueryOfNoKnownWordFindsNothingThoughTheReRankerWouldVouch) {
  SearchHarness h;
  auto st = std::make_shared<TableStatic>("s");
  st->table["xylophonist"] = {0, 0, 0};
  auto rr = std::make_shared<ScoreByLength>();
  h.cache.SetStatic(st);
  h.cache.SetReranker(rr);
  h.cache.SetPassageTexts([](const std::vector<vault::PassageRef>& refs) {
    return std::vector<std::string>(refs.size(), "passage");
  });
  for (uint8_t n = 0; n < 6; ++n) h.AddNote(n);
  // The static model alone, then beside the embedder: both read the word as zeros.
  SearchAnswer a = h.search.SearchVectors("xylophonist", 10);
  EXPECT_EQ(a.label, "the query has no word the static model reads");
  EXPECT_TRUE(a.hits.empty());
  // No embedder came before this one, so installing it does not drop the cached records.
  h.cache.SetEmbedder(h.embedder);
  h.embedder->table["query: xylophonist"] = {0, 0, 0};
  a = h.search.SearchVectors("xylophonist", 10);
  EXPECT_EQ(a.label, "the query's vector is empty");
  EXPECT_FALSE(a.answered);
  EXPECT_TRUE(a.hits.empty());
  EXPECT_EQ(rr->calls, 0);
}

// Notes 12 and 99 lie on the query's axis like the four expected ones, so only the model id and
// the missing path keep them out.
TEST(SearchVectorsTest, OnlyNotesOfTheModelAndWidthAndLimitZeroGivesAll) {
  SearchHarness h;
  h.cache.SetEmbedder(h.embedder);
  h.embedder->table["query: q"] = Unit(3, 0);
  for (uint8_t n : {0, 3, 6, 9}) h.AddNote(n);
  h.AddNote(12, "other");
  h.AddNote(15, "e", 4);  // another width
  h.AddNote(99);          // no path: dropped
  SearchAnswer a = h.search.SearchVectors("q", 0);
  EXPECT_EQ(a.hits.size(), 4u);
  // Notes 0, 3, 6, 9 and 99 tie, and the cut comes before notes without a path are dropped, so two
  // hits also mean that 99 was not ranked among the first two.
  EXPECT_EQ(h.search.SearchVectors("q", 2).hits.size(), 2u);
  // A cache of another model only: answered with no hits.
  SearchHarness other;
  other.cache.SetEmbedder(other.embedder);
  other.AddNote(1, "other");
  // This embedder has no entry for the query, so it returns the non-zero fallback vector and the
  // search gets past the empty-vector way out.
  a = other.search.SearchVectors("q", 10);
  EXPECT_TRUE(a.answered);
  EXPECT_TRUE(a.hits.empty());
  EXPECT_EQ(a.label, "answered (e5)");
}

// Each of the 2000 characters takes two bytes in UTF-8, so a cap counted in bytes would keep half
// as many. The capped query is 1024 characters or 2048 bytes, which the prefix makes 2055.
TEST(SearchVectorsTest, LongQueriesEmbedTheirFirst1024CharactersAndRangesStayInTheText) {
  SearchHarness h;
  h.cache.SetEmbedder(h.embedder);
  embed::NoteVectors nv = TestRecord("e", {Unit(3, 0), Unit(3, 0)});
  nv.chunks[0].start = 5;
  nv.chunks[0].end = 2000;  // past the text another device indexed
  nv.chunks[1].start = 3000;
  nv.chunks[1].end = 4000;
  h.store.PutSlot(TestID(1), nv);
  // `nv` is reused, so the second chunk keeps 3000 to 4000 and note 2 has no chunk that starts
  // within its ten characters.
  nv.chunks[0].start = 4000;
  nv.chunks[0].end = 5000;
  h.store.PutSlot(TestID(2), nv);
  h.texts[TestID(1)] = std::string(10, 'a');
  h.texts[TestID(2)] = std::string(10, 'a');

  std::string query;
  for (int i = 0; i < 2000; ++i) query += "\u00e9";
  // substr counts bytes, hence twice the number of characters.
  h.embedder->table["query: " + query.substr(0, 2 * kMostQueryChars)] = Unit(3, 0);
  SearchAnswer a = h.search.SearchVectors(query, 10);
  const std::vector<std::string> seen = h.embedder->Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size(), std::string("query: ").size() + 2 * kMostQueryChars);
  ASSERT_EQ(a.hits.size(), 2u);
  // All chunks hold the same vector, so the checks also pin the ties: note 1 comes before note 2,
  // and its range comes from its first chunk, 5 to 2000 clamped to 5 to 10.
  EXPECT_EQ(a.hits[0].start, 5);
  EXPECT_EQ(a.hits[0].end, 10);
  EXPECT_EQ(a.hits[1].start, 0);  // nothing of it lies in the text: the title passage
  EXPECT_EQ(a.hits[1].end, 0);
}

// Chunk i of the target and note i share axis i, so the path of a hit tells which chunk was
// compared.
TEST(NoteNeighborsTest, ATenChunkTargetComparesChunks0369) {
  SearchHarness h;
  std::vector<std::vector<float>> ten;
  for (size_t i = 0; i < 10; ++i) ten.push_back(Unit(10, i));
  h.store.PutSlot(TestID(100), TestRecord("e", ten));
  for (uint8_t i = 0; i < 10; ++i) h.store.PutSlot(TestID(i), TestRecord("e", {Unit(10, i)}));
  h.store.PutSlot(TestID(50), TestRecord("f", {Unit(10, 0)}));  // another model: never compared
  // No model installed: the stored vectors are still compared.
  auto hits = h.search.NoteNeighbors(TestID(100), 0);
  ASSERT_TRUE(hits);
  std::vector<std::string> paths;
  for (const auto& hit : *hits) paths.push_back(hit.rel_path);
  // The four tie at full similarity. The target is not its own neighbour, and note 50 would appear
  // as n50.md if model ids were ignored.
  EXPECT_THAT(paths, ElementsAre("n0.md", "n3.md", "n6.md", "n9.md"));
  EXPECT_FALSE(h.search.NoteNeighbors(TestID(77), 0));  // no record
}

// All three records have identical "e" vectors, so only the static vectors can tell note 2 from
// note 3.
TEST(NoteNeighborsTest, TitleChunksNeverCountStaticallyAndAnotherStaticIdGivesNothing) {
  SearchHarness h;
  auto make = [](std::vector<float> title_s, std::vector<float> body_s) {
    embed::NoteVectors nv = TestRecord("e", {Unit(3, 0), Unit(3, 1)});
    // An empty range at 0 is what marks a chunk as the title.
    nv.chunks[1].start = nv.chunks[1].end = 0;  // the title chunk, last
    nv.static_id = "s";
    nv.static_dims = 3;
    nv.chunks[0].svec = embed::Quantize(body_s);
    nv.chunks[1].svec = embed::Quantize(title_s);
    return nv;
  };
  h.store.PutSlot(TestID(1), make(Unit(3, 2), Unit(3, 0)));
  h.store.PutSlot(TestID(2), make(Unit(3, 2), Unit(3, 1)));  // only the titles agree
  h.store.PutSlot(TestID(3), make(Unit(3, 1), Unit(3, 0)));  // the bodies agree
  // An empty table will do, since stored vectors are compared and no text is embedded.
  h.cache.SetStatic(std::make_shared<TableStatic>("s"));
  auto hits = h.search.NoteNeighbors(TestID(1), 0);
  ASSERT_TRUE(hits);
  EXPECT_THAT(*hits, ElementsAre(Field(&vault::VectorHit::rel_path, "n3.md")));
  EXPECT_FLOAT_EQ((*hits)[0].score, 1.0f);

  // The records carry "s", so their static vectors no longer count. The result is present but
  // empty, and the matching "e" vectors are not used in their place.
  h.cache.SetStatic(std::make_shared<TableStatic>("s2"));
  hits = h.search.NoteNeighbors(TestID(1), 0);
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty());
}

}  // namespace
}  // namespace tavry::vecrank
