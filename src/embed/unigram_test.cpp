/*
 * Checks the Unigram tokenizer on a vocabulary of seven entries whose segmentations can be scored
 * by hand. TokenizerJson writes the file, Load parses it, and the tests compare exact ids, so the
 * order and scores of kSmall are part of nearly each expectation. The text helpers that run before
 * segmentation are tested on their own first.
 */
#include "embed/unigram.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "embed/internal/unigram_text.h"

namespace tavry::embed {
namespace {

using ::testing::ElementsAre;

using Pieces = std::vector<std::pair<std::string, double>>;

// The default ids match the first three entries of kSmall; refusal tests override one of them or
// the type.
std::string TokenizerJson(const Pieces& vocab, int64_t unk = 0, int64_t bos = 1, int64_t eos = 2,
                          std::string type = "Unigram") {
  nlohmann::json v = nlohmann::json::array();
  for (const auto& [piece, score] : vocab) v.push_back({piece, score});
  nlohmann::json j = {
      {"version", "1.0"},
      {"added_tokens",
       {{{"id", bos}, {"content", "<s>"}, {"special", true}}, {{"id", eos}, {"content", "</s>"}}}},
      {"model", {{"type", type}, {"unk_id", unk}, {"vocab", v}}}};
  return j.dump();
}

// The default max_seq of 0 is below 3 and so selects 512, long enough that these short texts are
// not cut.
base::Result<XLMRTokenizer> Load(const std::string& json, int64_t max_seq = 0) {
  std::istringstream in(json);
  return LoadXLMR(in, max_seq);
}

// ids: <unk> 0, <s> 1, </s> 2, ▁ 3, a 4, b 5, ab 6.
const Pieces kSmall = {{"<unk>", 0}, {"<s>", 0}, {"</s>", 0}, {"\u2581", -1},
                       {"a", -1},    {"b", -1},  {"ab", -2}};

TEST(UnigramTextTest, NormaliseAndMetaspace) {
  EXPECT_EQ(internal::NormalizeXLMR("  a  b "), " a b ");
  EXPECT_EQ(internal::NormalizeXLMR("\uFF21\u2460\t\u3000x"), "A1 x");  // NFKC, spaces
  // A text that already begins with a space gets no second mark in front; "a" below gains one.
  EXPECT_EQ(internal::Metaspace(" a b "), "\u2581a\u2581b\u2581");
  EXPECT_EQ(internal::Metaspace("a"), "\u2581a");
  EXPECT_EQ(internal::Metaspace(""), "");
}

TEST(UnigramTest, Encode) {
  XLMRTokenizer tok = Load(TokenizerJson(kSmall)).value();
  EXPECT_THAT(tok.Encode(""), ElementsAre(1, 2));
  // ▁ a b and ▁ ab tie at -3: the piece found first, from the earlier start, keeps the place.
  EXPECT_THAT(tok.Encode("ab"), ElementsAre(1, 3, 6, 2));
  // A character no piece covers is the unknown piece, one per character.
  EXPECT_THAT(tok.Encode("zz a"), ElementsAre(1, 3, 0, 0, 3, 4, 2));
}

TEST(UnigramTest, EncodePairBudget) {
  XLMRTokenizer tok = Load(TokenizerJson(kSmall), 8).value();
  // Ten pieces of query fill the budget of 8 - 4 and leave the passage nothing.
  EXPECT_THAT(tok.EncodePair("aaaaaaaaa", "b"), ElementsAre(1, 3, 4, 4, 4, 2, 2, 2));
  // The query's ▁ a takes 2 of the 4 places, so the passage's ▁ b ▁ b is cut to ▁ b.
  EXPECT_THAT(tok.EncodePair("a", "b b"), ElementsAre(1, 3, 4, 2, 2, 3, 5, 2));
  // Ten pieces are cut to 8 - 2 = 6, and the two marks bring the count back to 8.
  EXPECT_EQ(tok.Encode("aaaaaaaaa").size(), 8u);
  XLMRTokenizer tiny = Load(TokenizerJson(kSmall), 4).value();  // a budget of at least 2
  // The query uses both places, the passage gets none, and the four marks still stand: six ids for
  // a max_seq of 4.
  EXPECT_THAT(tiny.EncodePair("a", "b"), ElementsAre(1, 3, 4, 2, 2, 2));
}

TEST(UnigramTest, DuplicatePieceKeepsItsFirstIndex) {
  Pieces vocab = kSmall;
  vocab.push_back({"a", 5});  // a better score under the later index is never used
  XLMRTokenizer tok = Load(TokenizerJson(vocab)).value();
  EXPECT_EQ(tok.VocabSize(), 8u);
  // With the score 5, ▁ a b would total -1 + 5 - 1 = 3 and beat the -3 of ▁ ab, so this result
  // shows that the later entry is ignored.
  EXPECT_THAT(tok.Encode("ab"), ElementsAre(1, 3, 6, 2));
  EXPECT_THAT(tok.Encode("a"), ElementsAre(1, 3, 4, 2));
}

TEST(UnigramTest, RefusedFiles) {
  // The other ids are in range and unk_id defaults to 0, which leaves the missing "</s>" as the
  // sole reason for refusal.
  std::string no_eos =
      R"({"added_tokens":[{"id":1,"content":"<s>"}],"model":{"type":"Unigram","vocab":[["a",-1],["<s>",0]]}})";
  struct Case {
    const char* name;
    std::string json;
  };
  const Case cases[] = {
      {"no </s>", no_eos},
      {"BPE", TokenizerJson(kSmall, 0, 1, 2, "BPE")},
      {"no vocabulary", TokenizerJson({}, 0, 0, 0)},
      {"unk_id past the vocabulary", TokenizerJson(kSmall, 7)},
      {"unk_id negative", TokenizerJson(kSmall, -1)},
      {"</s> past the vocabulary", TokenizerJson(kSmall, 0, 1, 70000)},
  };
  for (const Case& c : cases) {
    auto r = Load(c.json);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().Text(), "embed: not a Unigram tokenizer file") << c.name;
  }
  // Malformed JSON or members of the wrong shape must give the reader's error. The last three also
  // lack "<s>" and "</s>", so they show that shape is checked before ErrNotUnigram is considered.
  for (const char* bad : {"{", "[1]", R"({"model":{"type":"Unigram","vocab":[["a"]]}})",
                          R"({"model":{"type":"Unigram","vocab":[[1,2]]}})",
                          R"({"model":{"type":"Unigram","unk_id":1.5,"vocab":[["a",1]]}})"}) {
    auto r = Load(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_FALSE(base::Is(r.error(), ErrNotUnigram)) << bad;
  }
}

}  // namespace
}  // namespace tavry::embed
