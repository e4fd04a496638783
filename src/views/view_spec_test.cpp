/*
 * Feeds the parser a table of view texts and compares the remaining query and the whole spec, so a
 * field changed by mistake fails its row as well. A second test checks the token cutting alone.
 */
#include "views/view_spec.h"

#include <gtest/gtest.h>

namespace tavry::views {
namespace {

TEST(ViewSpecTest, Directives) {
  struct Case {
    const char* text;
    const char* query;
    ViewSpec want;
  };
  // Starts from a default spec, so a row names only the fields it expects to differ.
  auto spec = [](auto&& edit) {
    ViewSpec s;
    edit(s);
    return s;
  };
  const Case cases[] = {
      {"sort:title as:table limit:5", "", spec([](ViewSpec& s) {
         s.sort = "title";
         s.shape = "table";
         s.limit = 5;
       })},
      {"SORT:Title- groceries", "groceries", spec([](ViewSpec& s) {
         s.sort = "title";
         s.reverse = true;
       })},
      {"sort:due- sort:size", "", spec([](ViewSpec& s) {
         // size is no sort key, so the earlier due and its reversal both stay.
         s.sort = "due";
         s.reverse = true;
       })},
      {"sort:prop:rating-", "", spec([](ViewSpec& s) {
         s.sort = "prop";
         s.sort_prop = "rating";
         s.reverse = true;
       })},
      {"sort:\"prop:due date\" group:prop:Owner", "", spec([](ViewSpec& s) {
         // The quotes let the property hold a blank, and Owner is expected in lower case.
         s.sort = "prop";
         s.sort_prop = "due date";
         s.group = "prop";
         s.group_prop = "owner";
       })},
      {"\"sort:title\" x", "\"sort:title\" x", ViewSpec{}},
      {"limit:500", "", spec([](ViewSpec& s) { s.limit = 200; })},
      {"limit:99999999999999999999999", "", spec([](ViewSpec& s) { s.limit = 200; })},
      {"limit:0 limit:ten limit:-3", "", ViewSpec{}},
      {"columns:next,doing,Done,next", "", spec([](ViewSpec& s) {
         // Done is lowered, and the second next is dropped while the first keeps its place.
         s.columns = {"next", "doing", "done"};
       })},
      {"columns:a_b,9x,ok,\"x y\"", "", spec([](ViewSpec& s) { s.columns = {"ok"}; })},
      {"group:due- as:sheet", "", ViewSpec{}},
      {"group:status as:board", "", spec([](ViewSpec& s) {
         s.group = "status";
         s.shape = "board";
       })},
      {"in:Projects\n= Price: 2 * 3\n=Tax:price*19%\nTOTAL: sum(Price)\ntotal: count\ntask:open",
       "in:Projects task:open", spec([](ViewSpec& s) {
         // Formulas keep their case and inner blanks, unlike directive values, and the later total
         // line wins.
         s.formulas = {"Price: 2 * 3", "Tax:price*19%"};
         s.total = "count";
       })},
      {"[[My Note]] \"two words\" tag:x", "[[My Note]] \"two words\" tag:x", ViewSpec{}},
      {"total:", "", ViewSpec{}},
      {"a \"open\n\nsort:title", "a \"open  sort:title", ViewSpec{}},
  };
  for (const Case& c : cases) {
    const ParsedView got = ParseView(c.text);
    EXPECT_EQ(got.query, c.query) << c.text;
    EXPECT_EQ(got.spec, c.want) << c.text;
  }
}

TEST(ViewSpecTest, RawTokensKeepQuotesAndLinks) {
  // Quotes hold a token together from its middle too, and an open one runs to the end.
  const std::vector<std::string_view> want = {"a", "\"b c\"", "[[d e]]", "f\"g h\"", "\"open end"};
  EXPECT_EQ(RawTokens("  a \"b c\"\t[[d e]]  f\"g h\" \"open end"), want);
  EXPECT_TRUE(RawTokens(" \t ").empty());
}

}  // namespace
}  // namespace tavry::views
