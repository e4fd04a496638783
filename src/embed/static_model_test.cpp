/*
 * Builds small tables, tokenizer files and re-rank heads in memory and checks what the loaders
 * make of them. Table and Head write the binary layouts through PutU32 and PutF32, TokenizerJson
 * supplies the matching vocabulary of six, and Load turns a table and a tokenizer into a Static.
 * Expected vectors are worked out by hand from Table's row formula and the token ids, so a change
 * to either must be carried into the Embed test.
 */
#include "embed/static_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "embed/rerank_head.h"

namespace tavry::embed {
namespace {

using ::testing::ElementsAre;

// Shifting the value puts the lowest byte first whatever the host's byte order: 6 becomes 06 00 00
// 00.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void PutF32(std::string& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutU32(out, bits);
}

// ids: [PAD] 0, [UNK] 1, [CLS] 2, [SEP] 3, garden 4, bed 5.
std::string TokenizerJson(std::string type = "WordPiece") {
  return nlohmann::json{
      {"model",
       {{"type", type},
        {"vocab",
         {{"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}, {"garden", 4}, {"bed", 5}}}}}}
      .dump();
}

// rows × 2 values: row r is (r, 10 - r) with scale 0.5, the [UNK] row (3, 4).
std::string Table(uint32_t rows, uint32_t dims = 2, std::string magic = "TAVRYST1") {
  std::string out = magic;
  PutU32(out, rows);
  PutU32(out, dims);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t k = 0; k < dims; ++k) {
      // Row 1 leaves the pattern so that [UNK] has length 5 and normalises to (0.6, 0.8). Row 4
      // comes out as (4, 6), row 5 as (5, 5).
      int v = r == 1 ? (k == 0 ? 3 : 4) : (k == 0 ? static_cast<int>(r) : 10 - static_cast<int>(r));
      out.push_back(static_cast<char>(static_cast<int8_t>(v)));
    }
  }
  // The scales are a block of their own after the last row, so Table(6) holds 16 + 12 + 24 = 52
  // bytes.
  for (uint32_t r = 0; r < rows; ++r) PutF32(out, 0.5f);
  return out;
}

base::Result<Static> Load(const std::string& table, const std::string& tokenizer) {
  std::istringstream t(table);
  std::istringstream j(tokenizer);
  return LoadStatic(t, j, "static-test");
}

TEST(StaticTest, Embed) {
  Static st = Load(Table(6), TokenizerJson()).value();
  EXPECT_EQ(st.Dims(), 2);
  EXPECT_EQ(st.ModelID(), "static-test");
  EXPECT_TRUE(st.Embed("").Zero());
  EXPECT_TRUE(st.Embed(" \t\n").Zero());
  // Row 4 times its scale is (4, 6) × 0.5 = (2, 3). The capital G must still find "garden".
  EXPECT_EQ(st.Embed("Garden"), Quantize(std::vector<float>{2, 3}));
  // The same word twice points the same way as once.
  EXPECT_EQ(st.Embed("garden garden"), st.Embed("garden"));
  // (2, 3) for garden plus (2.5, 2.5) for bed, summed before normalising.
  EXPECT_EQ(st.Embed("garden bed"), Quantize(std::vector<float>{4.5f, 5.5f}));
  // Letters the vocabulary cannot piece are the normalised [UNK] row, not nothing.
  EXPECT_EQ(st.Embed("zzz"), Quantize(std::vector<float>{3, 4}));
}

TEST(StaticTest, MoreRowsThanTheVocabularyAreFine) {
  // The vocabulary's ids end at 5, so rows 6 to 8 are simply never looked up.
  EXPECT_TRUE(Load(Table(9), TokenizerJson()).ok());
}

TEST(StaticTest, RefusedTables) {
  // With five rows, id 5 ("bed") would have none.
  auto few = Load(Table(5), TokenizerJson());
  ASSERT_FALSE(few.ok());
  EXPECT_EQ(few.error().Text(), "embed: static table has 5 rows for a vocabulary of 6");

  std::string cut_in_scales = Table(6);
  cut_in_scales.pop_back();
  std::string huge = Table(1);
  // Both numbers sit exactly at their upper limits, so the header is in range and the refusal has
  // to come from the missing data. The explicit length 8 is needed because the literal starts with
  // a zero byte.
  huge.replace(8, 8, std::string("\x00\x00\x40\x00\x00\x10\x00\x00", 8));  // 4 Mi rows × 4096
  struct Case {
    const char* name;
    std::string table;
  };
  const Case cases[] = {
      {"magic one byte off", Table(6, 2, "TAVRYST2")},
      {"dims 0", Table(6, 0)},
      {"dims 4097", Table(6, 4097)},
      {"rows 0", Table(0)},
      {"short header", Table(6).substr(0, 15)},
      {"ends inside the scales", cut_in_scales},
      {"claims 17 GiB, holds a few bytes", huge},
  };
  for (const Case& c : cases) {
    auto r = Load(c.table, TokenizerJson());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().Text(), "embed: not a static embedding table") << c.name;
  }
}

TEST(StaticTest, TokenizerFiles) {
  auto bpe = Load(Table(6), TokenizerJson("BPE"));
  ASSERT_FALSE(bpe.ok());
  EXPECT_EQ(bpe.error().Text(), "embed: tokenizer.json is \"BPE\", not WordPiece");
  auto none = Load(Table(6), R"({"model":{}})");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "embed: tokenizer.json is \"\", not WordPiece");
  auto no_pad =
      Load(Table(6), R"({"model":{"type":"WordPiece","vocab":{"[UNK]":0,"[CLS]":1,"[SEP]":2}}})");
  ASSERT_FALSE(no_pad.ok());
  EXPECT_TRUE(base::Is(no_pad.error(), ErrMissingSpecialTokens));
  for (const char* bad : {"{", R"({"model":{"type":"WordPiece","vocab":{"a":"x"}}})",
                          R"({"model":{"type":"WordPiece","vocab":{"a":4294967296}}})"}) {
    auto r = Load(Table(6), bad);
    ASSERT_FALSE(r.ok()) << bad;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(r.error().Text().rfind("json: ", 0), 0u) << r.error().Text();
  }
}

std::string Head(uint32_t dims, const std::vector<float>& values, std::string magic = "TAVRYRH1") {
  std::string out = magic;
  PutU32(out, dims);
  for (float v : values) PutF32(out, v);
  return out;
}

TEST(RerankHeadTest, ScoresAndRefusals) {
  // In file order w = 1, b = 0, outW = 2, outB = 0.5, so the score of x is 2 × tanh(x) + 0.5.
  std::istringstream one(Head(1, {1, 0, 2, 0.5f}));
  RerankHead h = LoadRerankHead(one).value();
  EXPECT_EQ(h.Dims(), 1);
  EXPECT_EQ(h.Score(std::vector<float>{0}), 0.5f);
  EXPECT_FLOAT_EQ(h.Score(std::vector<float>{1}), static_cast<float>(std::tanh(1.0) * 2 + 0.5));
  // An input of the wrong length scores minus infinity, below every finite score, instead of
  // failing.
  EXPECT_EQ(h.Score(std::vector<float>{}), -std::numeric_limits<float>::infinity());

  // dims 2: w = [[1, 0], [0, -1]], b = [0, 0.5], outW = [1, 1], outB = 0.
  std::istringstream two(Head(2, {1, 0, 0, -1, 0, 0.5f, 1, 1, 0}));
  RerankHead h2 = LoadRerankHead(two).value();
  // The second output is -1 × 0.5 + 0.5 = 0, so a bias left out or a sign lost would show.
  EXPECT_FLOAT_EQ(h2.Score(std::vector<float>{0.25f, 0.5f}),
                  static_cast<float>(std::tanh(0.25) + std::tanh(0.0)));
  EXPECT_EQ(h2.Score(std::vector<float>{1}), -std::numeric_limits<float>::infinity());

  // In turn: one float short, another magic, dims below and above the range, and a file ending
  // after the magic.
  for (const std::string& bad : {Head(1, {1, 0, 2}), Head(1, {1, 0, 2, 0.5f}, "TAVRYRH2"),
                                 Head(0, {}), Head(4097, {1, 2, 3}), std::string("TAVRYRH1")}) {
    std::istringstream in(bad);
    auto r = LoadRerankHead(in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), "embed: not a reranker head");
  }
}

}  // namespace
}  // namespace tavry::embed
