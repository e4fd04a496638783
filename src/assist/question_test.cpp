#include "assist/question.h"

#include <gtest/gtest.h>

namespace tavry::assist {
namespace {

TEST(IsQuestionTest, Table) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"budget 2024", false},
      {"budget?", true},
      {"\xc2\xbf"
       "donde",
       true},
      {"How do I export", true},
      {"in:Projects why late", true},
      {"is:open updated:week what", true},
      {"is:open budget", false},
      {"wieso geht das nicht", true},
      {"tell me about plans", true},
      {"tell", false},
      {"whatever", false},
      {"   ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsQuestion(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tavry::assist
