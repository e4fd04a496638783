#include "assist/question.h"

#include <gtest/gtest.h>

#include "assist/internal/words.h"

namespace tavry::assist {
namespace {

TEST(IsQuestionTest, Rules) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"budget 2024", false},
      {"budget?", true},
      {"  anything at all ?  ", true},
      {"\xc2\xbf"
       "donde",
       true},
      {"how", false},  // a single word
      {"   ", false},
      {"in:Projects is:open why late", true},
      {"in:Projects is:open what", false},  // operators are no words
      {"is:open budget plan", false},
      {"How, then", true},
      {"\"what\" happened", true},
      {"est-ce possible", true},
      {"qu'est ce", true},
      {"dov\xe2\x80\x99\xc3\xa8 il file", true},
      {"wie viel kostet", true},
      {"hur mycket kostar", true},
      {"budget wie viel", false},  // an opener counts only at the start
      {"da li", true},
      {"je li gotovo", true},
      {"onko valmis", true},
      {"tulevatko he", true},
      {"oko vrata", false},  // three letters
      {"budget van-e", true},
      {"budget a-e", false},  // three characters
      {"bu doğru mu", true},
      {"toplantı ne zaman", true},
      {"whatever comes", false},
      {"notes about travel", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsQuestion(c.text), c.want) << c.text;
}

// Capitals of any script, and texts longer than the gate's own buffer or that outgrow it as they
// are lower-cased, are judged alike.
TEST(IsQuestionTest, CapitalsAndLongTexts) {
  const std::string filler(250, 'x');
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"WARUM nicht", true},
      {"ПОЧЕМУ так", true},
      {"ÇFARË bën", true},
      {"wieso " + filler + " " + filler, true},
      {"budget " + filler + " " + filler + " mi", true},
      {"budget " + filler + " Été mi", true},
      {"budget " + filler + " Été", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsQuestion(c.text), c.want) << c.text;
}

TEST(IsQuestionTest, OneWordOfEveryLanguage) {
  const char* firsts[] = {
      "which",   "wieso",    "pourquoi", "perché",   "cuándo",  "aonde",   "quines",  "cando",
      "waarom",  "firwat",   "varför",   "hvornår",  "korleis", "hvernig", "milloin", "millal",
      "hogyan",  "dlaczego", "proč",     "prečo",    "zakaj",   "zašto",   "защо",    "зошто",
      "почему",  "навіщо",   "чаму",     "când",     "γιατί",   "çfarë",   "kodėl",   "kāpēc",
      "għaliex", "conas",    "pryd",     "zergatik", "niçin",
  };
  for (const char* w : firsts) EXPECT_TRUE(IsQuestion(std::string(w) + " x")) << w;
}

TEST(LangOfTest, TiesAndRepeats) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"the and der die", "de"},      // a tie goes to the code that sorts first
      {"the the the der und", "en"},  // every occurrence counts
      {"(Le) chat, est là.", "fr"},  {"\xc3\xa8 della casa", "it"}, {"kot siedzi na macie", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::LangOf(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tavry::assist
