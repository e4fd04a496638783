/*
 * Builds small one-page indexes from rows of text and type height and checks which title comes out
 * of each. Page turns the rows into an index, and a single table of cases runs through Title, so a
 * new rule needs only a new entry; a failure prints the entry's name.
 */
#include "pageocr/title.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

namespace tavry::pageocr {
namespace {

struct Row {
  std::string text;
  double height;
};

// An index of the rows, one a line, each character of its row's height.
pagerender::Index Page(const std::vector<Row>& rows) {
  pagerender::Index ix{.box = {612, 792}, .text = {}, .boxes = {}};
  double y = 700;
  for (const Row& r : rows) {
    // Counts characters, not bytes, since the index holds one box a character: the row with the
    // dash has 9 characters in 11 bytes.
    for (size_t i = 0, n = base::RuneCount(r.text); i < n; ++i)
      ix.boxes.push_back({0, y, 5, y + r.height});
    ix.text += r.text + "\n";
    // The line break is a character too and needs its own box, here of no height, or the boxes of
    // later rows would slip.
    ix.boxes.push_back({0, y, 0, y});
    y -= 20;
  }
  return ix;
}

TEST(Title, TakesTheTallWordsNearTheTopElseTheFirstPhrase) {
  const std::string eighty =
      "Quarterly review of the northern region sales and marketing budget for next years";
  const std::string unbroken(80, 'x');
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string want;
  };
  // For the long heading, rfind from 60 lands on the blank at 59, so the wanted title ends with
  // "marketing".
  const Case cases[] = {
      {"heading twice the body",
       {{"Report number 7", 10}, {"  Annual   Summary:  ", 20}, {"body text here", 10}},
       "Annual Summary"},
      {"salutation passed over",
       {{"Dear Sir or Madam", 20}, {"body text here", 10}, {"more body", 10}},
       "body text here"},
      {"link passed over",
       {{"see www.example.org", 20}, {"body text here", 10}, {"x", 10}},
       "body text here"},
      {"cut at the last blank",
       {{eighty, 20}, {"a b", 10}, {"c d", 10}},
       eighty.substr(0, eighty.rfind(' ', 60))},
      {"cut to 30 without a blank",
       {{unbroken, 20}, {"a b", 10}, {"c d", 10}},
       std::string(30, 'x')},
      {"trailing dash dropped",
       {{"Minutes \xe2\x80\x94", 20}, {"a b", 10}, {"c d", 10}},
       "Minutes"},
      {"all numbers", {{"2024 11 03 7741", 20}, {"1234 5678", 10}, {"99 88 77", 10}}, ""},
      {"no lines", {}, ""},
      {"phrase needs two words", {{"Invoice", 10}, {"Total amount due", 10}}, "Total amount due"},
  };
  for (const Case& c : cases) EXPECT_EQ(Title(Page(c.rows)), c.want) << c.name;
}

}  // namespace
}  // namespace tavry::pageocr
