// Searches, saves, deletes and model changes at once, and a re-ranker that holds on while the
// cache goes on taking records. Meant for the thread sanitizer as much as for plain runs.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "reconcile/vecrank/semantic_search.h"
#include "reconcile/vecrank/vecrank_test_util.h"

namespace tavry::vecrank {
namespace {

// Holds inside TryScore until released.
class HeldReranker : public embed::Reranker {
 public:
  std::string ModelID() const override { return "held"; }
  base::Result<std::optional<std::vector<float>>> TryScore(
      std::string_view, const std::vector<std::string>& passages) override {
    entered.count_down();
    release.wait();
    return std::optional<std::vector<float>>(std::vector<float>(passages.size(), 1.0f));
  }
  // `entered` reports that a search has reached TryScore, and `release` lets it go on. Both
  // latches count down from 1 and cannot be reset, so one object serves a single TryScore call.
  std::latch entered{1};
  std::latch release{1};
};

// Field order matters: the cache is built on the store and the clock, the search on the cache, and
// destruction runs in reverse. The lambdas capture `this`, so a World has to stay where it was
// built.
struct World {
  FakeVectorStore store;
  std::atomic<int64_t> now{1};
  VectorCache cache{store, [this] { return now.load(); }};
  SemanticSearch search{
      cache,
      {.settled = [] { return true; },
       .path_for_id =
           [](const NoteID& id) {
             return std::optional<std::string>("n" + std::to_string(id[15]) + ".md");
           },
       .indexed_text = [](const NoteID&) { return std::optional<std::string>("some text"); }},
      [this] { return now.load(); }};
};

TEST(VectorCacheConcurrencyTest, EightTasksSearchSaveDeleteAndSwapModels) {
  World w;
  auto a = std::make_shared<TableEmbedder>("a", 2);
  auto b = std::make_shared<TableEmbedder>("b", 2);
  for (uint8_t n = 0; n < 20; ++n) w.store.PutSlot(TestID(n), TestRecord("a", {{1, float(n)}}));
  w.cache.SetEmbedder(a);
  std::vector<std::thread> tasks;
  for (int t = 0; t < 8; ++t) {
    tasks.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Threads meet on the same notes with different operations: thread 0 at step 7 removes
        // note 7, which thread 1 puts at step 0. Over 200 steps each thread runs each of the five
        // cases 40 times.
        const uint8_t n = uint8_t((t * 7 + i) % 20);
        switch ((t + i) % 5) {
          case 0:
            w.search.SearchVectors("query text", 10);
            break;
          case 1:
            w.cache.Put(TestID(n), TestRecord("a", {{float(i), 1}}));
            break;
          case 2:
            w.cache.Remove(TestID(n));
            break;
          case 3:
            w.now += 61'000;
            w.cache.Save();
            break;
          default:
            w.cache.SetEmbedder(i % 2 ? a : b);
            w.search.NoteNeighbors(TestID(n), 5);
        }
      }
    });
  }
  for (std::thread& t : tasks) t.join();
  // Whichever thread ran last decided the model, so it is set again for a known end state. Only
  // `answered` is checked, since the surviving records depend on the interleaving.
  w.cache.SetEmbedder(a);
  EXPECT_TRUE(w.search.SearchVectors("query text", 0).answered);
}

TEST(VectorCacheConcurrencyTest, AHeldRerankerBlocksNoSave) {
  World w;
  auto e = std::make_shared<TableEmbedder>("a", 2);
  auto rr = std::make_shared<HeldReranker>();
  w.store.PutSlot(TestID(1), TestRecord("a", {{1, 1}}));
  w.cache.SetEmbedder(e);
  w.cache.SetReranker(rr);
  w.cache.SetPassageTexts([](const std::vector<vault::PassageRef>& refs) {
    return std::vector<std::string>(refs.size(), "text");
  });
  std::thread searching([&] { w.search.SearchVectors("query text", 10); });
  // From here the search is known to be held inside the re-ranker.
  rr->entered.wait();
  w.cache.Put(TestID(2), TestRecord("a", {{1, 0}}));
  // A save that waited for the held search would hang the test here, because the release comes
  // only later.
  w.cache.Save();
  EXPECT_EQ(w.store.writes, 1);
  w.cache.SetEmbedder(std::make_shared<TableEmbedder>("b", 2));
  // Must come before the join, which would otherwise wait forever.
  rr->release.count_down();
  searching.join();
}

}  // namespace
}  // namespace tavry::vecrank
