/*
 * Checks the Markdown reduction and the wiki link labels with small tables of inputs and exact
 * results.
 */
#include "textindex/plain_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavry::textindex {
namespace {

TEST(PlainTextTest, Table) {
  struct Case {
    std::string in, want;
  };
  // Only the ends of a line are trimmed, so removing the comment between two blanks leaves both.
  // "![[Embed]]" keeps its "!" because the image pattern needs a parenthesized target, and only
  // the wiki link part is replaced.
  const Case cases[] = {
      {"", ""},
      {"# Title\nbody", "body"},
      {"intro\n## Later heading", "intro\nLater heading"},
      {"#hashtag first", "#hashtag first"},  // no blank after #: no heading
      {"a\n```go\n  x := 1  \n```\nb", "a\nx := 1\nb"},
      {"a\n~~~\nunclosed\n  fence", "a\nunclosed\nfence"},
      {"- [x] done\n> - quoted item\n12. numbered\n* [ ] open",
       "done\nquoted item\nnumbered\nopen"},
      {"text\n\n  \nmore", "text\n\n\nmore"},
      {"see [[Target|the label]] and [[Plain#Part]]", "see the label and Plain#Part"},
      {"![alt text](img.png) then ![[Embed]]", "alt text then !Embed"},
      {"[label](https://x.org) <b>bold</b> <!-- gone --> end", "label bold  end"},
      {"**strong** __u__ ~~del~~ *em* `code`", "strong u del em code"},
      {"a < b and c > d", "a < b and c > d"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainText(c.in), c.want) << c.in;
}

TEST(WikilinkLabelTest, Table) {
  EXPECT_EQ(WikilinkLabel(" Note "), "Note");
  EXPECT_EQ(WikilinkLabel("Note#Heading"), "Note#Heading");
  // Only the first bar separates target from label; a later one stays in the label.
  EXPECT_EQ(WikilinkLabel("Note| shown | more"), "shown | more");
}

}  // namespace
}  // namespace tavry::textindex
