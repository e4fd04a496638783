#include "dictation/segmenter.h"

#include <gtest/gtest.h>

namespace tavry::dictation {
namespace {

constexpr size_t L = 512;

// Chunk number `id`: every sample holds the id, so an utterance shows which chunks it kept.
std::vector<float> Chunk(int id, size_t len = L) {
  return std::vector<float>(len, static_cast<float>(id));
}

// The chunk ids of an utterance of whole chunks, in order.
std::vector<int> Ids(const std::vector<float>& u) {
  std::vector<int> ids;
  for (size_t i = 0; i < u.size(); i += L) ids.push_back(static_cast<int>(u[i]));
  return ids;
}

std::vector<int> Range(int from, int to) {  // from..to inclusive
  std::vector<int> r;
  for (int i = from; i <= to; ++i) r.push_back(i);
  return r;
}

struct Fed {
  int starts = 0, ends = 0;
  std::vector<std::vector<float>> utterances;
  std::vector<int> cut_flags;  // per utterance: 1 ended, 0 forced cut
  int pushes_at_last_event = -1;
};

// Pushes chunks numbered from `first` with the given probabilities and collects the events.
void Feed(Segmenter& s, Fed& fed, int first, const std::vector<float>& probs) {
  for (size_t i = 0; i < probs.size(); ++i) {
    int id = first + static_cast<int>(i);
    for (Event& e : s.Push(Chunk(id), probs[i])) {
      fed.pushes_at_last_event = id;
      if (e.speech == true) ++fed.starts;
      if (e.speech == false) ++fed.ends;
      if (!e.utterance.empty()) {
        fed.cut_flags.push_back(e.speech.has_value() ? 1 : 0);
        fed.utterances.push_back(std::move(e.utterance));
      }
      if (e.speech == true) {
        EXPECT_TRUE(e.utterance.empty());
      }
    }
  }
}

std::vector<float> Repeat(float p, int n) { return std::vector<float>(static_cast<size_t>(n), p); }

std::vector<float> Join(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(SegmenterTest, StartsEndsAndKeepsPreRoll) {
  struct Case {
    const char* name;
    std::vector<float> probs;
    std::vector<int> want;  // the chunk ids of the one utterance
    int ended_at;
  } cases[] = {
      // 10 quiet chunks; only the last 6 open the utterance. 0.35 is not silent; 13 chunks below
      // it end the utterance with one of them kept.
      {"pre-roll of six", Join({Repeat(0.1f, 10), {0.5f}, Repeat(0.35f, 20), Repeat(0.34f, 13)}),
       Range(4, 31), 43},
      {"fewer heard", Join({Repeat(0.1f, 2), {0.9f}, Repeat(0.1f, 13)}), Range(0, 3), 15},
      {"nothing heard", Join({{0.9f, 0.9f}, Repeat(0.0f, 13)}), Range(0, 2), 14},
      {"0.4999 does not start", Join({Repeat(0.4999f, 8), {0.5f}, Repeat(0.0f, 13)}), Range(2, 9),
       21},
  };
  for (const Case& c : cases) {
    Segmenter s = DefaultSegmenter();
    Fed fed;
    Feed(s, fed, 0, c.probs);
    EXPECT_EQ(fed.starts, 1) << c.name;
    EXPECT_EQ(fed.ends, 1) << c.name;
    ASSERT_EQ(fed.utterances.size(), 1u) << c.name;
    EXPECT_EQ(Ids(fed.utterances[0]), c.want) << c.name;
    EXPECT_EQ(fed.pushes_at_last_event, c.ended_at) << c.name;
    EXPECT_FALSE(s.Active()) << c.name;
  }
}

TEST(SegmenterTest, SecondUtteranceTakesOnlyPreRollHeardSinceTheFirst) {
  Segmenter s = DefaultSegmenter();
  Fed fed;
  Feed(
      s, fed, 0,
      Join({Repeat(0.1f, 8), {0.9f}, Repeat(0.1f, 13), Repeat(0.1f, 2), {0.9f}, Repeat(0.1f, 13)}));
  ASSERT_EQ(fed.utterances.size(), 2u);
  EXPECT_EQ(Ids(fed.utterances[0]), Range(2, 9));
  EXPECT_EQ(Ids(fed.utterances[1]), Range(22, 25));
}

TEST(SegmenterTest, SilenceNeverCutsIntoPreRoll) {
  // Chunks of other lengths: the 12 chunks' worth of silence removed is counted in the last
  // chunk's length, which here exceeds all that followed the pre-roll.
  Segmenter s = DefaultSegmenter();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(s.Push(Chunk(i), 0.1f).empty());
  EXPECT_EQ(s.Push(Chunk(6, 10), 0.9f).size(), 1u);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(s.Push(Chunk(7, 10), 0.1f).empty());
  auto events = s.Push(Chunk(8), 0.1f);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].speech, false);
  EXPECT_EQ(events[0].utterance.size(), 6 * L);
  EXPECT_EQ(Ids(events[0].utterance), Range(0, 5));
}

TEST(SegmenterTest, LongSpeechIsCutAtItsQuietestRecentChunk) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, float>> dips;  // chunk number (0 = the start) and its probability
    int cut_at;                               // the chunk that opens the continuing utterance
  } cases[] = {
      {"lowest in the look-back", {{550, 0.4f}, {600, 0.6f}, {610, 0.7f}}, 600},
      {"ties: earliest", {{580, 0.6f}, {600, 0.6f}}, 580},
      {"first chunk of the look-back", {{562, 0.1f}, {563, 0.6f}}, 563},
      {"last chunk", {{624, 0.55f}}, 624},
  };
  for (const Case& c : cases) {
    std::vector<float> probs = Join({Repeat(0.1f, 2), Repeat(0.9f, 625)});
    for (auto [chunk, p] : c.dips) probs[static_cast<size_t>(2 + chunk)] = p;
    Segmenter s = DefaultSegmenter();
    Fed fed;
    Feed(s, fed, 0, probs);
    EXPECT_EQ(fed.starts, 1) << c.name;
    EXPECT_EQ(fed.ends, 0) << c.name;
    ASSERT_EQ(fed.utterances.size(), 1u) << c.name;
    EXPECT_EQ(fed.cut_flags[0], 0) << c.name;
    EXPECT_EQ(fed.pushes_at_last_event, 2 + 624) << c.name;
    // Pre-roll 0, 1, then the speech up to just before the quietest chunk.
    EXPECT_EQ(Ids(fed.utterances[0]), Range(0, 2 + c.cut_at - 1)) << c.name;
    EXPECT_TRUE(s.Active()) << c.name;
    auto rest = s.Flush();
    ASSERT_EQ(rest.size(), 1u) << c.name;
    EXPECT_EQ(rest[0].speech, false) << c.name;
    EXPECT_EQ(Ids(rest[0].utterance), Range(2 + c.cut_at, 2 + 624)) << c.name;
    EXPECT_TRUE(s.Flush().empty()) << c.name;
  }
}

TEST(SegmenterTest, SilenceCountCarriesOverACut) {
  std::vector<float> probs = Join({{0.9f}, Repeat(0.9f, 619), Repeat(0.1f, 5)});
  Segmenter s = DefaultSegmenter();
  Fed fed;
  Feed(s, fed, 0, probs);
  ASSERT_EQ(fed.utterances.size(), 1u);
  EXPECT_EQ(Ids(fed.utterances[0]), Range(0, 619));
  // Five quiet chunks came over with the cut: eight more end the utterance.
  Feed(s, fed, 625, Repeat(0.1f, 7));
  EXPECT_EQ(fed.ends, 0);
  Feed(s, fed, 632, Repeat(0.1f, 1));
  EXPECT_EQ(fed.ends, 1);
  ASSERT_EQ(fed.utterances.size(), 2u);
  EXPECT_EQ(Ids(fed.utterances[1]), Range(620, 620));
}

TEST(SegmenterTest, CloseDropsTheUtteranceSilently) {
  Segmenter s = DefaultSegmenter();
  EXPECT_TRUE(s.Flush().empty());
  EXPECT_EQ(s.Push(Chunk(1), 0.9f).size(), 1u);
  EXPECT_TRUE(s.Active());
  s.Close();
  EXPECT_FALSE(s.Active());
  EXPECT_TRUE(s.Flush().empty());
  // A new start after it carries nothing of the dropped utterance.
  EXPECT_EQ(s.Push(Chunk(2), 0.9f).size(), 1u);
  auto ev = s.Flush();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(Ids(ev[0].utterance), Range(2, 2));
}

}  // namespace
}  // namespace tavry::dictation
