#include "dictation/bias.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "dictation/internal/bpe.h"

namespace tavry::dictation {
namespace {

using internal::BiasTrie;

#define WS "\xe2\x96\x81"

Tokens Load(const std::string& text) {
  std::istringstream in(text);
  return *LoadTokens(in);
}

// Pieces with rising ids in the order the merges should happen.
Tokens Alphabet() {
  return Load("<unk> 0\n" WS " 1\na 2\nb 3\n" WS "a 4\nab 5\n" WS "ab 6\nc 7\n" WS
              "c 8\nd 9\n"
              "<blk> 10\n");
}

TEST(BPETest, MergesByLowestIdAndRefusesUnknownCharacters) {
  internal::Vocab vocab = internal::PieceIndex(Alphabet());
  EXPECT_FALSE(vocab.contains("<unk>"));
  // ▁ and a merge first (id 4, below ab's 5), then ▁a with b.
  EXPECT_EQ(internal::TokenizeBPE(vocab, "ab"), (std::vector<int32_t>{6}));
  EXPECT_EQ(internal::TokenizeBPE(vocab, " ab\u3000cd "), (std::vector<int32_t>{6, 8, 9}));
  EXPECT_EQ(internal::TokenizeBPE(vocab, "ba"), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_EQ(internal::TokenizeBPE(vocab, "ab ax"), std::nullopt);  // x drops the whole text
  EXPECT_EQ(internal::TokenizeBPE(vocab, ""), (std::vector<int32_t>{}));
}

TEST(BPETest, AnInvalidByteReadsAsTheReplacementCharacter) {
  internal::Vocab vocab = internal::PieceIndex(Load(WS " 0\na 1\n\xef\xbf\xbd 2\n<blk> 3\n"));
  EXPECT_EQ(internal::TokenizeBPE(vocab, "a\xff"), (std::vector<int32_t>{0, 1, 2}));
}

TEST(BPETest, EqualPiecesIndexTheHigherId) {
  internal::Vocab vocab = internal::PieceIndex(Load("a 0\nb 1\na 2\n<blk> 3\n"));
  EXPECT_EQ(vocab.at("a"), 2);
}

TEST(BiasTest, TitlesTooShortOrOutsideTheVocabularyAddNothing) {
  Tokens t = Alphabet();
  EXPECT_TRUE(Bias().Empty());
  EXPECT_TRUE(NewBias(t, {}).Empty());
  EXPECT_TRUE(NewBias(t, {"ab", "  cd  ", "abx", "abcd\xff"}).Empty());
  EXPECT_FALSE(NewBias(t, {"abc"}).Empty());
  EXPECT_FALSE(NewBias(t, {" ab cd "}).Empty());
}

// Every score but the children's keeps its log-probability; children gain the bonus.
TEST(BiasTest, ApplyBoostsTheChildrenOfThePosition) {
  BiasTrie trie({{1, 2}, {3}});
  std::vector<float> s{0, 0, 0, 0};
  trie.Apply(BiasTrie::kRoot, s);
  const float lp = -std::log(4.0f);
  EXPECT_FLOAT_EQ(s[0], lp);
  EXPECT_FLOAT_EQ(s[1], lp + 4);
  EXPECT_FLOAT_EQ(s[2], lp);
  EXPECT_FLOAT_EQ(s[3], lp + 4);  // a one-token title is boosted at the root

  std::vector<float> short_scores{0, 0};  // ids past the scores are left alone
  trie.Apply(BiasTrie::kRoot, short_scores);
  EXPECT_FLOAT_EQ(short_scores[1], -std::log(2.0f) + 4);
}

TEST(BiasTest, Walk) {
  BiasTrie trie({
      {6, 7, 8},
      {1, 2, 3},
      {5},     // one token
      {1, 2},  // ends where another continues
      {},
      {1, 2},
  });
  const auto root = BiasTrie::kRoot;
  auto in1 = trie.Advance(root, 1);
  EXPECT_NE(in1, root);
  EXPECT_EQ(trie.Advance(in1, 2), root);   // followed only to the shorter title's end
  EXPECT_EQ(trie.Advance(root, 5), root);  // never entered
  EXPECT_EQ(trie.Advance(root, 9), root);
  // Breaking off one title may start another at once.
  auto in6 = trie.Advance(in1, 6);
  EXPECT_EQ(in6, trie.Advance(root, 6));
  EXPECT_NE(in6, root);
  EXPECT_EQ(trie.Advance(in1, 5), root);  // a one-token title is not entered from inside either
  auto in7 = trie.Advance(in6, 7);
  EXPECT_NE(in7, root);
  EXPECT_EQ(trie.Advance(in7, 8), root);

  std::vector<float> s(9, 0.0f);
  trie.Apply(in6, s);
  EXPECT_GT(s[7], s[6]);
  EXPECT_FLOAT_EQ(s[1], s[6]);  // the root's children get nothing inside a title
}

TEST(BiasTest, LogSoftmax) {
  std::vector<float> x{1, 2, 3, 1000};
  internal::LogSoftmax(x);
  EXPECT_FLOAT_EQ(x[3], 0);
  EXPECT_FLOAT_EQ(x[2], -997);
  std::vector<float> y{0.5f, -1.5f};
  internal::LogSoftmax(y);
  EXPECT_NEAR(std::exp(y[0]) + std::exp(y[1]), 1.0, 1e-6);
  std::vector<float> none;
  internal::LogSoftmax(none);
}

}  // namespace
}  // namespace tavry::dictation
