/*
 * Tests the word splitter, the vocabulary loader and the tokenizer built from them. Make runs a
 * newline-separated list through LoadVocab and NewTokenizer, so a token's expected id is its line
 * position: the four special tokens take 0 to 3 and each test's own pieces start at 4. Expected
 * encodings therefore begin with 2 and end with 3.
 */
#include "embed/wordpiece.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "embed/internal/basic_tokenize.h"

namespace tavry::embed {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The default `max_len` of 0 is below 3 and so gives the limit of 256. A list without all four
// special tokens has no value to take here.
Tokenizer Make(const std::string& lines, int64_t max_len = 0) {
  std::istringstream in(lines);
  return NewTokenizer(LoadVocab(in).value(), max_len).value();
}

// ids: [PAD] 0, [UNK] 1, [CLS] 2, [SEP] 3, then the pieces from 4.
const char kSpecials[] = "[PAD]\n[UNK]\n[CLS]\n[SEP]\n";

TEST(BasicTokenizeTest, Words) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> words;
  };
  // The case with a NUL passes its length of 8 bytes, since a string built from the bare literal
  // would end at the NUL; U+FFFD takes three of the bytes.
  const Case cases[] = {
      {"accents, case, punctuation", "Héllo, World!", {"hello", ",", "world", "!"}},
      {"vertical tab is a control", "a\vb", {"ab"}},
      {"tab is white space", "a\tb", {"a", "b"}},
      {"form feed and U+0085 are controls", "a\f\u0085b", {"ab"}},
      {"format characters are dropped", "a\u200Db\uFEFF", {"ab"}},
      {"NUL, U+FFFD and invalid bytes are dropped", std::string("x\0y\uFFFDz\xFF", 8), {"xyz"}},
      {"no-break space separates", "a\u00A0b", {"a", "b"}},
      {"ideographs are words of their own", "中文ok", {"中", "文", "ok"}},
      {"ASCII symbols count as punctuation", "a$b+c", {"a", "$", "b", "+", "c"}},
      {"Unicode punctuation", "a\u2014b", {"a", "\u2014", "b"}},
      {"marks go, letters stay", "Ça ñ", {"ca", "n"}},
      {"decomposition can make punctuation", "a\u1FEFb", {"a", "`", "b"}},
      {"compatibility ideographs decompose", "\uF900x", {"\u8C48", "x"}},
      {"white space only", " \t\n ", {}},
  };
  for (const Case& c : cases) {
    // A fresh Words for each case; Pieces, which reuses one, has to clear it first.
    internal::Words words;
    internal::BasicTokenize(c.text, words);
    EXPECT_THAT(words.Views(), ElementsAreArray(c.words)) << c.name;
  }
}

TEST(WordPieceTest, Encode) {
  // Ids: "un" 4, "##aff" 5, "##able" 6, "hello" 7, "," 8, "!" 9.
  Tokenizer with_able = Make(std::string(kSpecials) + "un\n##aff\n##able\nhello\n,\n!\n");
  // Here "un" and "##aff" match before "able" fails, so the single 1 expected below also shows
  // that the ids already appended are taken back.
  Tokenizer without_able = Make(std::string(kSpecials) + "un\n##aff\n");
  struct Case {
    const char* name;
    const Tokenizer& tok;
    std::string text;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"empty text", with_able, "", {2, 3}},
      {"greedy longest pieces", with_able, "unaffable", {2, 4, 5, 6, 3}},
      {"a start without a piece makes the whole word unknown",
       without_able,
       "unaffable",
       {2, 1, 3}},
      {"words and punctuation", with_able, "Héllo, unaffable!", {2, 7, 8, 4, 5, 6, 9, 3}},
      {"101 letters are unknown", with_able, std::string(101, 'a'), {2, 1, 3}},
  };
  for (const Case& c : cases) EXPECT_THAT(c.tok.Encode(c.text), ElementsAreArray(c.ids)) << c.name;
}

TEST(WordPieceTest, HundredCodePointsStillPiece) {
  std::string word(100, 'a');
  Tokenizer tok = Make(std::string(kSpecials) + word + "\n" + std::string(99, 'b') + "\n");
  EXPECT_THAT(tok.Encode(word), ElementsAre(2, 4, 3));
  // 99 two-byte letters plus one: 100 code points, 200 bytes.
  std::string wide;
  // Each letter is two bytes in UTF-8, so a limit counted in bytes would refuse this word.
  for (int i = 0; i < 100; ++i) wide += "\u00DF";
  Tokenizer wide_tok = Make(std::string(kSpecials) + wide + "\n");
  EXPECT_THAT(wide_tok.Encode(wide), ElementsAre(2, 4, 3));
  // One letter more makes 101 code points, which is over the limit.
  EXPECT_THAT(wide_tok.Encode(wide + "\u00DF"), ElementsAre(2, 1, 3));
}

TEST(WordPieceTest, TruncatesToMaxLen) {
  Tokenizer tok = Make(std::string(kSpecials) + "a\n", 4);
  // A limit of 4 leaves room for two of the five pieces between the markers.
  EXPECT_THAT(tok.Encode("a a a a a"), ElementsAre(2, 4, 4, 3));
  Tokenizer deflt = Make(std::string(kSpecials) + "a\n", 2);  // below 3 means 256
  std::string many;
  for (int i = 0; i < 300; ++i) many += "a ";
  // 254 of the 300 pieces plus the two markers.
  EXPECT_EQ(deflt.Encode(many).size(), 256u);
}

TEST(LoadVocabTest, LinesAndSpecialTokens) {
  // Seven lines, ids 0 to 6: the empty line takes 2, and the last line counts without a newline.
  // "[UNK]" appears twice, which leaves six entries.
  std::istringstream crlf("[PAD]\r\n[UNK]\r\n\n[CLS]\n[SEP]\nx\n[UNK]");
  Vocab v = LoadVocab(crlf).value();
  EXPECT_EQ(v.at(""), 2);
  EXPECT_EQ(v.at("[UNK]"), 6);  // a repeated token keeps its last line
  EXPECT_EQ(v.at("x"), 5);
  EXPECT_EQ(v.size(), 6u);

  // LoadVocab insists on "[PAD]", although NewTokenizer does not ask for it.
  std::istringstream no_pad("[UNK]\n[CLS]\n[SEP]\n");
  auto missing = LoadVocab(no_pad);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "embed: vocabulary is missing its special tokens");

  // One byte over the limit fails; exactly 1 MiB, below, is accepted.
  std::istringstream long_line(std::string(kSpecials) + std::string((1 << 20) + 1, 'x') + "\n");
  EXPECT_FALSE(LoadVocab(long_line).ok());
  std::istringstream longest(std::string(kSpecials) + std::string(1 << 20, 'x'));
  EXPECT_TRUE(LoadVocab(longest).ok());
}

TEST(NewTokenizerTest, NeedsUnkClsSep) {
  // An empty vocabulary, then lists lacking "[SEP]", "[UNK]" and "[CLS]" in turn.
  for (const char* lines : {"", "[UNK]\n[CLS]\n", "[CLS]\n[SEP]\n", "[UNK]\n[SEP]\n"}) {
    Vocab v;
    std::istringstream in(lines);
    // Fills the map directly, because LoadVocab would refuse these lists before NewTokenizer saw
    // them.
    for (std::string line; std::getline(in, line);) v.emplace(line, static_cast<int32_t>(v.size()));
    auto t = NewTokenizer(std::move(v), 0);
    ASSERT_FALSE(t.ok()) << lines;
    EXPECT_TRUE(base::Is(t.error(), ErrMissingSpecialTokens));
  }
}

}  // namespace
}  // namespace tavry::embed
