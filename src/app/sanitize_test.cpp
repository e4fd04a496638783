/*
 * Runs the cleaner over a table of inputs and two special cases, checking the exact text and both
 * counts. Each table row's output is cleaned a second time and must come back unchanged with zero
 * counts, so an expected text has to be one the cleaner leaves alone. The last test also captures
 * the log, because the fallback for a cleaning that does not settle writes a log line.
 */
#include "app/sanitize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"

namespace tavry::app {
namespace {

// One row of the table. A new row needs an `out` that survives a second cleaning unchanged, since
// the loop feeds it back in.
struct Case {
  const char* name;
  // Rows may hold raw bytes. The invalid byte row joins "a\xff" and "b" at run time because a hex
  // escape takes every hex digit after it, so "\xffb" would be read as one escape.
  std::string in;
  std::string out;
  // In the order hidden, resources: two dropped characters are {2, 0}, one rewritten image is {0,
  // 1}, and {} expects zero for both. A byte replaced by U+FFFD counts as neither.
  Sanitized counts;
};

TEST(SanitizeAgentText, Table) {
  // The row with the unfinished "![lo" shows two rewrites meeting. The url() is cut out and its
  // link is put after the tag; that link's "](" then closes the earlier "![", so everything
  // between becomes alternative text. Its "[" turns into "(" and its "<" into "&lt;", and the
  // count is 2: one for the url(), one for the image it completed.
  const Case cases[] = {
      {"plain text untouched", "# Plan\n\nwords", "# Plan\n\nwords", {}},
      {"override and zero-width space", "a\u202Eb\u200Bc", "abc", {2, 0}},
      {"every hidden form",
       "\u061C\u200E\u200F\u202A\u2060\u2066\u2069\uFEFF\U000E0041x",
       "x",
       {9, 0}},
      {"joiners stay", "a\u200Db\u200Cc", "a\u200Db\u200Cc", {}},
      {"invalid byte", std::string("a\xff") + "b", "a\uFFFDb", {}},
      {"markdown image",
       "see ![a [b] c](https://x.org/p.png \"t\") now",
       "see [image from x.org: a (b) c](https://x.org/p.png) now",
       {0, 1}},
      {"angle address, upper scheme",
       "![](<HTTPS://x.org:8080/p.png>)",
       "[image from x.org:8080](HTTPS://x.org:8080/p.png)",
       {0, 1}},
      {"relative and data images stay",
       "![a](img/p.png) ![b](data:image/png;base64,AA)",
       "![a](img/p.png) ![b](data:image/png;base64,AA)",
       {}},
      {"address without a host is the label",
       "![x](https:///p.png)",
       "[image from https:///p.png: x](https:///p.png)",
       {0, 1}},
      {"bad escape is the label",
       "![](https://x.org/%zz)",
       "[image from https://x.org/%zz](https://x.org/%zz)",
       {0, 1}},
      {"reference image",
       "![logo][r] and ![Logo] and ![x][]\n\n[r]: https://x.org/l.png\n[logo]: "
       "<https://y.org/a>\n[X]: https://z.org/b",
       "[image from x.org: logo](https://x.org/l.png) and [image from y.org: "
       "Logo](https://y.org/a) "
       "and [image from z.org: x](https://z.org/b)\n\n[r]: https://x.org/l.png\n[logo]: "
       "<https://y.org/a>\n[X]: https://z.org/b",
       {0, 3}},
      {"reference to a local file stays",
       "![a][r]\n\n[r]: pics/a.png",
       "![a][r]\n\n[r]: pics/a.png",
       {}},
      {"html img quoted src",
       "<img alt=\"q\" SRC = 'https://x.org/a.png'> after",
       "[image from x.org](https://x.org/a.png) after",
       {0, 1}},
      {"iframe with its end tag",
       "<iframe src=https://v.io/e></iframe>!",
       "[embed from v.io](https://v.io/e)!",
       {0, 1}},
      {"video poster",
       "<video poster=\"https://v.io/p.jpg\" controls></video>",
       "[embed from v.io](https://v.io/p.jpg)",
       {0, 1}},
      {"picture sources by srcset",
       "<picture><source srcset=\"a.webp 1x, https://c.io/b.webp 2x\"><img "
       "src=\"local.png\"></picture>",
       "<picture>[embed from c.io](https://c.io/b.webp)<img src=\"local.png\"></picture>",
       {0, 1}},
      {"img srcset",
       "<img srcset='https://c.io/a.png 2x'>",
       "[image from c.io](https://c.io/a.png)",
       {0, 1}},
      {"stylesheet link",
       "<link rel=stylesheet href=\"https://c.io/s.css\">",
       "[embed from c.io](https://c.io/s.css)",
       {0, 1}},
      {"svg image href",
       "<svg><image xlink:href=\"https://c.io/i.png\"/></svg>",
       "<svg>[image from c.io](https://c.io/i.png)</svg>",
       {0, 1}},
      {"style url",
       "<div style=\"background: url('https://c.io/bg.png')\">x</div>",
       "<div style=\"background: none\">[image from c.io](https://c.io/bg.png)x</div>",
       {0, 1}},
      {"a bang before cannot make an image again",
       "!![a](https://x.org/a) !<img src=https://x.org/b>",
       "! [image from x.org: a](https://x.org/a) ! [image from x.org](https://x.org/b)",
       {0, 2}},
      {"a plain link written for a style url cannot close an earlier image",
       "![lo<b style=\"background:url(https://c.io/bg.png)\">x",
       "[image from c.io: lo&lt;b style=\"background:none\">(image from "
       "c.io](https://c.io/bg.png)x",
       {0, 2}},
      {"a tag in an alternative text is written inert",
       "![a <img src=https://y.org/b>](https://x.org/a)",
       "[image from x.org: a &lt;img src=https://y.org/b>](https://x.org/a)",
       {0, 1}},
      {"an unquoted src holding a tag, its address the label",
       "<img src=https://x.org/%zz<iframe/src=https://y.org/e> b>",
       "[image from https://x.org/%zz&lt;iframe/src=https://y.org/e]"
       "(https://x.org/%zz%3Ciframe/src=https://y.org/e) b>",
       {0, 1}},
      {"an image address holding a tag, the address the label",
       "![](https://x.org/%zz<img/src=https://y.org/a) >",
       "[image from https://x.org/%zz&lt;img/src=https://y.org/a]"
       "(https://x.org/%zz%3Cimg/src=https://y.org/a) >",
       {0, 1}},
      {"a style url holding a tag",
       "<b style=url(https://c.io/%zz<img/src=https://y.org/a)> c>",
       "<b style=none>[image from https://c.io/%zz&lt;img/src=https://y.org/a]"
       "(https://c.io/%zz%3Cimg/src=https://y.org/a) c>",
       {0, 1}},
      {"a reference address that holds an image",
       "![x][r]\n\n[r]: https://e.org/![r]",
       "[image from e.org: x](https://e.org/!%5Br%5D)\n\n"
       "[r]: https://e.org/[image from e.org: r](https://e.org/!%5Br%5D)",
       {0, 2}},
      {"a backslash escape in an alternative text closes nothing",
       "![a\\]b](https://x.org/a) ![c\\\\](https://x.org/c)",
       "[image from x.org: a\\)b](https://x.org/a) [image from x.org: c\\\\](https://x.org/c)",
       {0, 2}},
      {"an alternative text over two lines, and a paragraph's end",
       "![a\n  b](https://x.org/a) ![c\n\nd](https://x.org/d)",
       "[image from x.org: a\n  b](https://x.org/a) ![c\n\nd](https://x.org/d)",
       {0, 1}},
      {"a reference label with an escaped bracket",
       "![a\\]b]\n\n[a\\]b]: https://x.org/l.png",
       "[image from x.org: a\\)b](https://x.org/l.png)\n\n[a\\]b]: https://x.org/l.png",
       {0, 1}},
      {"local html stays",
       "<img src=\"assets/a.png\"><a href=\"https://c.io\">c</a>",
       "<img src=\"assets/a.png\"><a href=\"https://c.io\">c</a>",
       {}},
  };
  for (const Case& c : cases) {
    auto [out, counts] = SanitizeAgentText(c.in);
    // EXPECT rather than ASSERT, so a failing row does not stop the rows after it; the row's name
    // tells which one failed.
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(counts.hidden, c.counts.hidden) << c.name;
    EXPECT_EQ(counts.resources, c.counts.resources) << c.name;
    auto [again, more] = SanitizeAgentText(out);
    EXPECT_EQ(again, out) << c.name << ": cleaning twice";
    // Equal text alone would miss a pass that counts something while writing back the same
    // characters.
    EXPECT_EQ(more, Sanitized{}) << c.name;
  }
}

// The zero-width space stands between "!" and "[", where it keeps the text from matching as an
// image. Were images looked for only before hidden characters are dropped, the drop would join the
// two and leave a live image behind.
TEST(SanitizeAgentText, HiddenCharacterInsideAnAddressCannotHideTheImage) {
  auto [out, counts] = SanitizeAgentText("!\u200B[a](https://x.org/a.png)");
  EXPECT_EQ(out, "[image from x.org: a](https://x.org/a.png)");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(counts, (Sanitized{1, 1}));
}

// Each address holds the next tag, so a cleaner that wrote an address back raw would peel one
// level a pass and run out of passes.
TEST(SanitizeAgentText, AddressesNestingTagsSettleInOnePass) {
  // Declared before the sink that captures it by reference, and so it must outlive that sink.
  std::vector<std::string> logged;
  base::SetLogSink([&](std::string_view line) { logged.emplace_back(line); });
  std::string in;
  // An unquoted address runs on to white space or ">", so the first src takes in all the tags
  // after it up to the ">" behind "/e". The bad escape %zz keeps the address from parsing, which
  // makes the whole address the label too.
  for (int i = 0; i < 20; ++i) in += "<img/src=https://x.org/%zz";
  in += "<img/src=https://x.org/e>";
  // One " >" for each of the 20 unclosed openers, so that every level would have an end if it were
  // peeled off on its own.
  for (int i = 0; i < 20; ++i) in += " >";
  auto [out, counts] = SanitizeAgentText(in);
  // Taken out before the checks, so the lambda is not called once `logged` is gone.
  base::SetLogSink(nullptr);
  // The 20 inner tags are part of the one outer address, so they add nothing to the count.
  EXPECT_EQ(counts, (Sanitized{0, 1}));
  EXPECT_TRUE(out.starts_with("[image from https://x.org/%zz&lt;img/src=")) << out;
  // The label writes "<" as "&lt;" and the address writes it as %3C, so neither copy of the nested
  // tags leaves a raw one.
  EXPECT_EQ(out.find('<'), std::string::npos) << out;
  EXPECT_TRUE(logged.empty());
}

}  // namespace
}  // namespace tavry::app
