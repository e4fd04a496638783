/*
 * Table tests run literal texts and hunks through the two public functions and compare the whole
 * list of names, so a missing, extra or misplaced flag fails the row.
 */
#include "reconcile/coordinator/suggestion_flags.h"

#include <gtest/gtest.h>

namespace tavry::reconcile {
namespace {

using Flags = std::vector<std::string>;

TEST(SuggestionFlags, TextFlags) {
  const struct {
    const char* text;
    Flags want;
  } cases[] = {
      {"plain words", {}},
      {"see HTTPS://example.org", {"url"}},
      {"(ftp://host/x)", {"url"}},
      {"go to www.example.org", {"url"}},
      {"nowww.example.org and xhttp://a", {}},  // not where a word begins
      {"http:/ half", {}},
      {"![a cat](cat.png)", {"image"}},
      {"![[Other note]]", {"embed"}},
      {"![[a]] and ![b](b.png) at https://x", {"url", "image", "embed"}},
      {"ends with ![", {}},
      {"zero\u200bwidth", {"hidden"}},
      {"mark\u200e and \u061c and soft\u00adhyphen", {"hidden"}},
      {"invisible\u2062times", {"hidden"}},
      {"tag \U000E0041 char", {"hidden"}},
      {"bidi \u202e override", {"hidden"}},
      {"bom \ufeff", {"hidden"}},
      {"accents éà and 漢字 are visible", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TextFlags(c.text), c.want) << c.text;
}

TEST(SuggestionFlags, DeletedTextTakesBackAllButHidden) {
  using H = notedoc::Hunk;
  const struct {
    const char* name;
    std::vector<H> hunks;
    Flags want;
  } cases[] = {
      {"no hunks", {}, {}},
      {"a link replaced by a link", {{0, "see http://a.org", "see http://b.org"}}, {}},
      {"a link added where none was", {{0, "see it", "see http://b.org"}}, {"url"}},
      {"the link deleted in another hunk", {{0, "", "http://b"}, {40, "www.a.org", ""}}, {}},
      {"hidden stays", {{0, "a\u200bb", "c\u200bd"}}, {"hidden"}},
      {"an embed and an image", {{0, "", "![[x]]"}, {9, "", "![y](y.png)"}}, {"image", "embed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SuggestionFlags(c.hunks), c.want) << c.name;
}

}  // namespace
}  // namespace tavry::reconcile
