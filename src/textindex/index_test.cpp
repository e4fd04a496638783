/*
 * Checks the index through its public methods, from hand-computed BM25 scores to replacement,
 * removal, tie order and the 64-word limit. A three-document fixture serves the exact cases, while
 * the other tests build their own index. SearchEvery and RankAmongAll are not checked against
 * fixed answers but against what Search returns for the same words, so they rest on the tests that
 * pin Search itself. The last test runs writers and readers together and compares the final state
 * once all threads have ended.
 */
#include "textindex/index.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tavry::textindex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Keeps the order of the hits, so ElementsAre on the result checks the ranking as well as the set
// of documents.
std::vector<std::string> PathsOf(const std::vector<Hit>& hits) {
  std::vector<std::string> out;
  for (const Hit& h : hits) out.push_back(h.path);
  return out;
}

// Three documents of 3, 2 and 4 terms: N = 3, avgdl = 3.
class SmallIndex : public ::testing::Test {
 protected:
  // Expected scores depend on all three texts at once: the lengths add up to 9, giving the average
  // of 3, so changing one text moves the scores of the others.
  SmallIndex() {
    idx.Add("a.md", "apple banana apple");
    idx.Add("b.md", "banana cherry");
    idx.Add("c.md", "cherry date elder fig");
  }
  Index idx;
};

TEST_F(SmallIndex, ScoresAreBM25) {
  // apple: df 1, idf = ln(1 + 2.5/1.5); a.md tf 2, dl 3: 2.2*2*idf / (2 + 1.2*1).
  const double idf_apple = std::log(1 + 2.5 / 1.5);
  // banana and cherry: df 2, idf = ln(1 + 1.5/2.5).
  const double idf_two = std::log(1 + 1.5 / 2.5);
  // The length factor is 0.25 + 0.75 * dl / 3, which gives 1.0 for a.md, 0.75 for b.md and 1.25
  // for c.md. With idf_two near 0.470 the scores are about 0.470, 0.544 and 0.414, so a.md comes
  // before c.md when their coverage is equal.
  const double in_a = 2.2 * idf_two / (1 + 1.2 * 1.0);           // dl 3
  const double in_b = 2.2 * idf_two / (1 + 1.2 * (0.25 + 0.5));  // dl 2
  const double in_c = 2.2 * idf_two / (1 + 1.2 * (0.25 + 1.0));  // dl 4
  struct Want {
    std::string path;
    double score;
    uint64_t matched;
    int coverage;
  };
  struct Case {
    std::vector<std::string> words;
    std::vector<Want> want;
  };
  // The first case is a literal, so a mistake shared by the formulas here and the index would
  // still show. In the banana and cherry case b.md has bits 0 and 1 set (3), a.md only bit 0 (1)
  // and c.md only bit 1 (2).
  const Case cases[] = {
      {{"apple"}, {{"a.md", 1.3486399, 1, 1}}},
      {{"APPLE"}, {{"a.md", 4.4 * idf_apple / 3.2, 1, 1}}},
      {{"banana", "cherry"},
       {{"b.md", 2 * in_b, 3, 2}, {"a.md", in_a, 1, 1}, {"c.md", in_c, 2, 1}}},
      // One word of two terms scores both and counts once.
      {{"banana-cherry"}, {{"b.md", 2 * in_b, 1, 1}, {"a.md", in_a, 1, 1}, {"c.md", in_c, 1, 1}}},
      // The same word twice scores twice and sets two bits.
      {{"fig", "fig"}, {{"c.md", 2 * 2.2 * idf_apple / (1 + 1.2 * 1.25), 3, 2}}},
      {{"nothing", "..."}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Hit> hits = idx.Search(c.words);
    // Stops the test on a size mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(hits.size(), c.want.size()) << ::testing::PrintToString(c.words);
    for (size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].path, c.want[i].path);
      // The literal 1.3486399 lies about 3e-7 below 4.4 * idf_apple / 3.2, so a much tighter
      // tolerance would fail that case.
      EXPECT_NEAR(hits[i].score, c.want[i].score, 1e-6) << hits[i].path;
      EXPECT_EQ(hits[i].matched, c.want[i].matched) << hits[i].path;
      EXPECT_EQ(hits[i].coverage, c.want[i].coverage) << hits[i].path;
    }
  }
}

TEST_F(SmallIndex, PlainTextsAreKeptUntilTheTextChanges) {
  auto first = idx.Plain("a.md");
  ASSERT_NE(first, nullptr);
  // Compares pointers, not contents: the second call has to return the very object made by the
  // first.
  EXPECT_EQ(idx.Plain("a.md"), first);
  idx.Add("a.md", "# Title\n**Kiwi** pie");
  // `first` still holds the old object, so its address cannot be reused and a different pointer
  // proves that new texts were made.
  auto second = idx.Plain("a.md");
  ASSERT_NE(second, first);
  EXPECT_EQ(second->plain, "Kiwi pie");
  EXPECT_EQ(second->folded, "kiwi pie");
  EXPECT_EQ(idx.Plain("absent.md"), nullptr);
}

TEST_F(SmallIndex, ReplaceAndRemove) {
  idx.Add("a.md", "kiwi");
  EXPECT_EQ(idx.Len(), 3u);
  EXPECT_EQ(*idx.Text("a.md"), "kiwi");
  EXPECT_THAT(idx.Search({"apple"}), IsEmpty());
  // With a.md replaced, banana is left in b.md alone, so both words have df 1. The lengths are now
  // 1 and 2, and the shorter a.md scores higher.
  EXPECT_THAT(PathsOf(idx.Search({"kiwi", "banana"})), ElementsAre("a.md", "b.md"));

  idx.Remove("absent.md");
  EXPECT_EQ(idx.Len(), 3u);
  idx.Remove("b.md");
  EXPECT_FALSE(idx.Has("b.md"));
  EXPECT_EQ(idx.Text("b.md"), nullptr);
  // b.md was the last document with banana, whereas cherry is still held by c.md.
  EXPECT_EQ(idx.DocFreq("banana"), 0u);
  EXPECT_EQ(idx.DocFreq("cherry"), 1u);
  EXPECT_THAT(idx.Paths(), UnorderedElementsAre("a.md", "c.md"));
  // The freed slot is taken again and the term list of the new text is complete.
  idx.Add("d.md", "banana banana");
  // Document frequency counts documents, not occurrences, so the repeated word still gives 1.
  EXPECT_EQ(idx.DocFreq("banana"), 1u);
  EXPECT_THAT(PathsOf(idx.Search({"banana"})), ElementsAre("d.md"));
}

// Covers an index without documents, then one whose documents have no terms. In the second the
// average length is zero, so Search has to return before dividing by it.
TEST(IndexTest, EmptyDocumentsAreLiveButNeverFound) {
  Index idx;
  EXPECT_THAT(idx.Search({"x"}), IsEmpty());
  idx.Add("empty.md", "");
  idx.Add("dots.md", "... !!");
  EXPECT_TRUE(idx.Has("empty.md"));
  EXPECT_EQ(idx.Len(), 2u);
  EXPECT_THAT(idx.Search({"x", ""}), IsEmpty());
}

TEST(IndexTest, EqualScoresComeInPathOrder) {
  Index idx;
  // Added out of path order, so neither insertion order nor its reverse passes for the path order
  // expected below.
  for (const char* p : {"c.md", "a.md", "b.md"}) idx.Add(p, "same words");
  idx.Add("z.md", "other");
  EXPECT_THAT(PathsOf(idx.Search({"same"})), ElementsAre("a.md", "b.md", "c.md"));
}

TEST(IndexTest, WordsPastTheSixtyFourthAreIgnored) {
  Index idx;
  idx.Add("a.md", "alpha omega");
  // Fills positions 0 to 63 with a word the document lacks, which puts omega at index 64, the
  // first ignored position.
  std::vector<std::string> words(64, "filler");
  words.push_back("omega");
  EXPECT_THAT(idx.Search(words), IsEmpty());
  words[63] = "alpha";
  std::vector<Hit> hits = idx.Search(words);
  ASSERT_EQ(hits.size(), 1u);
  // The last counted word owns the top bit. The one is made 64 bits wide before the shift, since
  // shifting a 32-bit int by 63 is undefined. Coverage stays 1 although the document also holds
  // omega.
  EXPECT_EQ(hits[0].matched, uint64_t{1} << 63);
  EXPECT_EQ(hits[0].coverage, 1);
}

TEST(IndexTest, StemmedAnalyzerMatchesWordForms) {
  Index idx(Stemmed);
  idx.Add("a.md", "Walking through my notes");
  EXPECT_THAT(PathsOf(idx.Search({"walked", "note"})), ElementsAre("a.md"));
  // The path alone would be found with one matching word; coverage 2 shows that both word forms
  // matched.
  EXPECT_EQ(idx.Search({"walked", "note"})[0].coverage, 2);
}

// SearchEvery is Search kept to the documents holding every word, bit for bit, and says whether
// Search found others; RankAmongAll gives the asked-for documents' hits and competition ranks in
// Search's list. Over a fixed table and random indexes of a small vocabulary (so words meet
// often), stemmed forms, repeated and unknown words and removed documents included.
TEST(IndexTest, SearchEveryIsSearchKeptToFullCoverage) {
  auto check = [](const Index& idx, const std::vector<std::string>& words) {
    // Full coverage is measured against the counted words, repeats included: {"dog", "dog"} needs
    // coverage 2, and a list of 70 words needs 64.
    size_t n = std::min<size_t>(words.size(), 64);
    std::vector<Hit> want;
    bool others = false;
    for (const Hit& h : idx.Search(words)) {
      if (static_cast<size_t>(h.coverage) == n) {
        want.push_back(h);
      } else {
        others = true;
      }
    }
    // Starts as true so that a call which leaves the flag unset is caught whenever no partial
    // match exists.
    bool got_others = true;
    // Hit equality compares the double scores exactly. Adding the same term scores in another
    // order can change the last bits, so both searches have to sum alike.
    EXPECT_EQ(idx.SearchEvery(words, &got_others), want) << fmt::format("{}", words);
    EXPECT_EQ(got_others, others) << fmt::format("{}", words);

    std::vector<Hit> all = idx.Search(words);
    std::map<std::string, RankedHit> ranks;
    for (size_t i = 0; i < all.size(); ++i) {
      // A tie takes the rank of the hit before it, already stored in the map, and the next
      // distinct hit takes its position plus one. Two equal hits followed by a lower one therefore
      // rank 1, 1, 3.
      bool tied =
          i > 0 && all[i - 1].coverage == all[i].coverage && all[i - 1].score == all[i].score;
      ranks[all[i].path] = {all[i], tied ? ranks[all[i - 1].path].rank : static_cast<int>(i) + 1};
    }
    // Asks for every live path and one that is not indexed. The size check below then shows that
    // absent and unmatched documents are left out of the result.
    std::vector<std::string> asked = idx.Paths();
    asked.push_back("absent.md");
    std::vector<RankedHit> got = idx.RankAmongAll(asked, words);
    ASSERT_EQ(got.size(), all.size()) << fmt::format("{}", words);
    for (const RankedHit& r : got) {
      // If a returned path was not among Search's hits, operator[] inserts an empty Hit here and
      // the comparison fails.
      EXPECT_EQ(r.hit, ranks[r.hit.path].hit);
      EXPECT_EQ(r.rank, ranks[r.hit.path].rank) << r.hit.path << fmt::format(" {}", words);
    }
  };
  Index fixed(Stemmed);
  fixed.Add("a.md", "walking the dog");
  fixed.Add("b.md", "the dog walked home, walking");
  fixed.Add("c.md", "a cat");
  // The unknown word stands both first and last, so the result cannot hinge on which word is
  // looked up first. A word of punctuation alone has no terms and rules out full coverage.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"walk", "dog"},
                                             {"dog", "walk", "home"},
                                             {"cat", "dog"},
                                             {"dog", "dog"},
                                             {"unknown", "dog"},
                                             {"dog", "unknown"},
                                             {"the", "!!"},
                                             {"cat"}}) {
    check(fixed, words);
  }

  // The seed is fixed and the standard defines the generator's output, so a failing round repeats.
  // Taking remainders keeps that true across libraries, which distribution classes do not promise.
  std::mt19937 rng(43);
  const std::vector<std::string> vocab = {"alpha", "beta", "gamma", "delta", "eps", "zeta"};
  for (int round = 0; round < 200; ++round) {
    Index idx;
    int docs = 1 + static_cast<int>(rng() % 30);
    for (int d = 0; d < docs; ++d) {
      std::string text;
      // Draws 0 to 11 words, so some documents are live without any terms.
      for (int w = static_cast<int>(rng() % 12); w > 0; --w) text += vocab[rng() % 6] + " ";
      idx.Add(fmt::format("n{}.md", d), text);
    }
    // Removes n0, n5, n10 and so on, which leaves freed slots behind; with a single document the
    // index ends up empty.
    for (int d = 0; d < docs; d += 5) idx.Remove(fmt::format("n{}.md", d));
    for (int q = 0; q < 10; ++q) {
      std::vector<std::string> words;
      for (int w = 1 + static_cast<int>(rng() % 4); w > 0; --w) words.push_back(vocab[rng() % 6]);
      // About one query in eight gets a word that no document holds, so SearchEvery must find
      // nothing while `others` may still be true.
      if (rng() % 8 == 0) words.push_back("absent");
      check(idx, words);
    }
  }
}

// Writers re-index and remove notes while readers search; every search sees whole documents.
TEST(IndexTest, ConcurrentWritersAndReaders) {
  Index idx;
  std::vector<std::jthread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&idx, w] {
      for (int i = 0; i < 300; ++i) {
        // Both writers cycle through the same 20 paths, one step apart, so they add, replace and
        // remove each other's documents.
        std::string path = fmt::format("n{}.md", (i + w) % 20);
        if (i % 7 == 0) {
          idx.Remove(path);
        } else {
          // Every text contains "shared"; the final count relies on that to equal the number of
          // live documents.
          idx.Add(path, "shared word" + std::string(i % 3 == 0 ? " rare" : ""));
        }
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&idx] {
      for (int i = 0; i < 300; ++i) {
        for (const Hit& h : idx.Search({"shared", "rare"})) ASSERT_GE(h.coverage, 1);
      }
    });
  }
  // Destroying a jthread joins it, so writers and readers have finished before the final check.
  threads.clear();
  EXPECT_EQ(idx.Search({"shared"}).size(), idx.Len());
}

}  // namespace
}  // namespace tavry::textindex
