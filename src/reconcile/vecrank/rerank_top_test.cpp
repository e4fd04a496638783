/*
 * Runs RerankTop against a fake re-ranker and a fake vault whose passage texts carry their own
 * scores. Harness answers the path and text callbacks, records the passages asked for, and writes
 * each text as path@end:start; FakeReranker then reads the number after the colon as the score. A
 * passage further into a note therefore scores higher, so the expected winner can be read from the
 * ranges.
 */
#include "reconcile/vecrank/rerank_top.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavry::vecrank {
namespace {

// Scores each passage by the number in its text; `short_by` drops scores off the end.
class FakeReranker : public embed::Reranker {
 public:
  std::string ModelID() const override { return "fake-rr"; }
  base::Result<std::optional<std::vector<float>>> TryScore(
      std::string_view query, const std::vector<std::string>& passages) override {
    last_query = std::string(query);
    seen = passages;
    // An ok result with no value stands for a re-ranker that did not run, as distinct from an
    // error.
    if (busy) return std::optional<std::vector<float>>();
    std::vector<float> scores;
    for (const std::string& p : passages) scores.push_back(std::stof(p.substr(p.find(':') + 1)));
    // The min keeps the subtraction from wrapping when short_by exceeds the number of scores.
    scores.resize(scores.size() - std::min(scores.size(), short_by));
    return std::optional<std::vector<float>>(std::move(scores));
  }
  bool busy = false;
  size_t short_by = 0;
  std::string last_query;
  std::vector<std::string> seen;
};

NoteScore Note(uint8_t n, float e5, std::vector<ChunkScore> chunks) {
  NoteScore s;
  s.id[15] = n;
  s.e5 = e5;
  s.chunks = std::move(chunks);
  // The first chunk acts as the representative passage, whatever its e5 is.
  s.start = s.chunks.empty() ? 0 : s.chunks[0].start;
  s.end = s.chunks.empty() ? 0 : s.chunks[0].end;
  return s;
}

struct Harness {
  FakeReranker rr;
  std::vector<vault::PassageRef> asked;
  // A passage's text names its path and range, then the score the fake gives it (its start).
  RerankModels Models(uint8_t pathless = 255) {
    // The reader callback holds this, so the Harness must outlive the models it hands out. The
    // default 255 matches no note number used here.
    return {.reranker = &rr,
            .passage_texts =
                [this](const std::vector<vault::PassageRef>& refs) {
                  asked = refs;
                  std::vector<std::string> out;
                  for (const auto& r : refs) {
                    // A start of 999 gives an empty text, which RerankTop drops before scoring.
                    out.push_back(r.start == 999 ? ""
                                                 : r.rel_path + "@" + std::to_string(r.end) + ":" +
                                                       std::to_string(r.start));
                  }
                  return out;
                },
            .path_for_id = [pathless](const NoteID& id) -> std::optional<std::string> {
              if (id[15] == pathless) return std::nullopt;
              return "n" + std::to_string(id[15]) + ".md";
            }};
  }
};

TEST(RerankTopTest, SmallVaultOffersFurtherChunksByE5AndKeepsEachNotesBest) {
  Harness h;
  std::vector<NoteScore> cands = {
      Note(1, 0.9f, {{10, 20, 0.9f, 0.1f}, {30, 40, 0.5f, 0.2f}, {50, 60, 0.7f, 0.9f}}),
      Note(2, 0.8f, {{5, 8, 0.8f}, {999, 1000, 0.95f}}),  // its second passage reads empty
      Note(3, 0.85f, {{1, 2, 0.85f}}),                    // no path: skipped, not replaced
  };
  // Offers come as 10..20 and 5..8 for the two notes with a path, then by chunk e5: 999..1000
  // (0.95), 50..60 (0.7), 30..40 (0.5). The first of these three reads empty, leaving four texts.
  ASSERT_TRUE(RerankTop("the query", cands, h.Models(3)));
  EXPECT_EQ(h.rr.last_query, "the query");
  EXPECT_THAT(h.rr.seen,
              testing::ElementsAre("n1.md@20:10", "n2.md@8:5", "n1.md@60:50", "n1.md@40:30"));
  EXPECT_TRUE(cands[0].reranked);
  // The best of 10, 50 and 30.
  EXPECT_FLOAT_EQ(cands[0].rerank, 50.0f);
  EXPECT_FLOAT_EQ(cands[1].rerank, 5.0f);
  EXPECT_FALSE(cands[2].reranked);
  // Note 1 had three reads; 50..60, first on static and rr though third on e5, fuses best.
  EXPECT_EQ(cands[0].start, 50);
  EXPECT_EQ(cands[0].end, 60);
}

TEST(RerankTopTest, TwentyCandidatesOfferOnlyTheirBestPassages) {
  Harness h;
  std::vector<NoteScore> cands;
  for (uint8_t i = 0; i < 25; ++i) {
    // The e5 of 0.01 * i makes note 24 best, and 24 down to 5 are the twenty kept. The 0.9 chunk
    // at 100..200 is not offered, since with 20 or more candidates only representative passages
    // are.
    cands.push_back(Note(i, 0.01f * i, {{i + 1, i + 2, 0.5f}, {100, 200, 0.9f}}));
  }
  ASSERT_TRUE(RerankTop("q", cands, h.Models()));
  ASSERT_EQ(h.asked.size(), kRerankNotes);
  EXPECT_EQ(h.asked.front().rel_path, "n24.md");  // best e5 first
  EXPECT_EQ(h.asked.back().rel_path, "n5.md");
  for (uint8_t i = 0; i < 5; ++i) EXPECT_FALSE(cands[i].reranked);
}

TEST(RerankTopTest, ABusyShortOrMissingRerankerLeavesTheCandidatesAlone) {
  const std::vector<NoteScore> before = {Note(1, 0.9f, {{10, 20, 0.9f}, {30, 40, 0.5f}})};
  {
    Harness h;
    // Two passages get one score, and a count that does not match discards them all.
    h.rr.short_by = 1;
    std::vector<NoteScore> cands = before;
    EXPECT_FALSE(RerankTop("q", cands, h.Models()));
    EXPECT_FALSE(cands[0].reranked);
    EXPECT_EQ(cands[0].start, 10);
  }
  {
    Harness h;
    h.rr.busy = true;
    std::vector<NoteScore> cands = before;
    EXPECT_FALSE(RerankTop("q", cands, h.Models()));
    EXPECT_FALSE(cands[0].reranked);
  }
  {
    Harness h;
    RerankModels m = h.Models();
    m.reranker = nullptr;
    std::vector<NoteScore> cands = before;
    EXPECT_FALSE(RerankTop("q", cands, m));
    std::vector<NoteScore> none;
    EXPECT_FALSE(RerankTop("q", none, h.Models()));
    // Every note without a path: nothing to read.
    std::vector<NoteScore> pathless = before;
    EXPECT_FALSE(RerankTop("q", pathless, h.Models(1)));
  }
}

TEST(RerankTopTest, AtMostFortyPassages) {
  Harness h;
  std::vector<NoteScore> cands;
  for (uint8_t i = 0; i < 3; ++i) {
    std::vector<ChunkScore> chunks;
    for (int c = 0; c < 30; ++c) chunks.push_back({c * 10 + 1, c * 10 + 5, 0.5f});
    cands.push_back(Note(i, 0.5f, chunks));
  }
  // Three representatives and 37 of the 87 further chunks make 40.
  ASSERT_TRUE(RerankTop("q", cands, h.Models()));
  EXPECT_EQ(h.asked.size(), kRerankPassages);
}

}  // namespace
}  // namespace tavry::vecrank
