/*
 * Checks HtmlEscape against a table of inputs and exact outputs, covering markup, repeated
 * escaping, UTF-8, invalid bytes and an embedded NUL.
 */
#include "base/html_escape.h"

#include <gtest/gtest.h>

#include "base/quote.h"

namespace tavry::base {
namespace {

TEST(HtmlEscape, MarkupCharactersBecomeReferencesAndTheRestIsKept) {
  struct Case {
    std::string_view in, want;
  };
  // The NUL case gives its length explicitly, because a view made from the bare literal would end
  // at the NUL.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"&", "&amp;"},
      {"&amp;", "&amp;amp;"},  // already escaped text is escaped again, not trusted
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"say \"hi\"", "say &#34;hi&#34;"},
      {"it's", "it&#39;s"},
      {"\" onload='x'", "&#34; onload=&#39;x&#39;"},
      {"Grüße — 日本 🗒", "Grüße — 日本 🗒"},
      {"\xFF<\xC2", "\xFF&lt;\xC2"},  // invalid bytes pass through untouched
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlEscape(c.in), c.want) << Quote(c.in);
}

}  // namespace
}  // namespace tavry::base
