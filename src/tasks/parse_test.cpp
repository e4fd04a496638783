/*
 * Runs Parse on short notes and compares lines, indents, texts, attributes and positions; the last
 * test feeds the results through Restore. The table tests loop over their cases and print the
 * quoted input when an expectation on it fails. Attribute cases put "- [ ] " in front of their
 * text so that it becomes one task, and the positions they expect count from the start of that
 * text, not of the line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/quote.h"
#include "tasks/tasks.h"

namespace tavry::tasks {
namespace {

using base::Quote;

// For a line that is no task, only `line` and `task` are given and the other fields are not
// compared.
TEST(Parse, TaskLines) {
  struct Case {
    std::string_view line;
    bool task;
    size_t indent = 0;
    bool checked = false;
    std::string_view text = "";
  };
  // Indent is the leading width halved, a tab counting 2: a tab and two spaces give 4 / 2 = 2,
  // three spaces give 1, and a line starting with ">" gives 0. One final CR is dropped before
  // trailing blanks are trimmed, so "a \r" reads as "a" while "a\r\r" keeps a CR. "<br />" stands
  // for empty text only when it is the whole text.
  const Case cases[] = {
      {"- [ ] Buy milk", true, 0, false, "Buy milk"},
      {"  * [x] done", true, 1, true, "done"},
      {"> 1. [X] quoted", true, 0, true, "quoted"},
      {"12) [ ]  spaced  ", true, 0, false, "spaced"},
      {"\t+ [ ] tab", true, 1, false, "tab"},
      {"\t  - [ ] six", true, 2, false, "six"},
      {"   - [ ] three", true, 1, false, "three"},
      {">>  > - [ ] deep quote", true, 0, false, "deep quote"},
      {"- \t[ ]\t\ttabs \t", true, 0, false, "tabs"},
      {"- [ ] <br />", true, 0, false, ""},
      {"- [ ] <br />  ", true, 0, false, ""},
      {"- [ ] <br /> x", true, 0, false, "<br /> x"},
      {"- [ ] a\r", true, 0, false, "a"},  // a final CR is the line's ending (CRLF)
      {"- [ ] a \r", true, 0, false, "a"},
      {"- [ ] a\rb\r", true, 0, false, "a\rb"},  // a CR inside the line is text
      {"- [ ] a\r\r", true, 0, false, "a\r"},
      {"- [ ]\r", false},
      {"- [ ] caf\xC3\xA9 \xF0\x9F\x98\x80 \xFF", true, 0, false,
       "caf\xC3\xA9 \xF0\x9F\x98\x80 \xFF"},
      {"- [ ]", false},
      {"- [ ]   ", false},
      {"-[ ] x", false},
      {"- [] x", false},
      {"- [y] x", false},
      {"[ ] x", false},
      {"- [ ]x", false},
      {"1 [ ] x", false},
      {". [ ] x", false},
      {"- - [ ] x", false},
      {"- [x]", false},
      {"", false},
      {"-", false},
      {"- [", false},
      {"- [ ", false},
  };
  for (const Case& c : cases) {
    std::vector<Task> got = Parse(c.line);
    // Stops the test on a wrong count, because got[0] is read below.
    ASSERT_EQ(got.size(), c.task ? 1u : 0u) << Quote(c.line);
    if (!c.task) continue;
    EXPECT_EQ(got[0].indent, c.indent) << Quote(c.line);
    EXPECT_EQ(got[0].checked, c.checked) << Quote(c.line);
    EXPECT_EQ(got[0].text, c.text) << Quote(c.line);
  }
}

// Reduces a note to the line numbers of its tasks, enough to show which lines a fence hid.
std::vector<size_t> TaskLines(std::string_view note) {
  std::vector<size_t> lines;
  for (const Task& t : Parse(note)) lines.push_back(t.line);
  return lines;
}

TEST(Parse, FencedCodeIsMasked) {
  struct Case {
    std::string_view note;
    std::vector<size_t> lines;
  };
  const Case cases[] = {
      {"- [ ] a\n```\n- [ ] b\n```\n- [ ] c", {0, 4}},
      {"  ~~~ info\n- [ ] b\n  ~~~  \n- [ ] c", {3}},
      // A longer closing run closes; a shorter one or other text after it does not.
      {"````\n```\n- [ ] b\n`````\n- [ ] c", {4}},
      {"```\n``` x\n- [ ] b\n```\n- [ ] c", {4}},
      // Backquotes are not closed by tildes.
      {"```\n~~~\n- [ ] b\n```\n- [ ] c", {4}},
      {"\t\t```js\n- [ ] in\n", {}},  // unclosed: masked to the end
      {"``\n- [ ] two backquotes open nothing", {1}},
      {"- [ ] a\n\n- [ ] c\n", {0, 2}},
      // The closing fence holds nothing but blanks after its run; a final CR is its line ending.
      {"```\n```\r\n- [ ] b", {2}},
      {"```\n``` \rx\n- [ ] b", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TaskLines(c.note), c.lines) << Quote(c.note);
}

TEST(Parse, AttributesAndTheirFirstOccurrence) {
  struct Case {
    std::string_view text;
    std::string due, do_, every, status;
    Priority priority = Priority::kNone;
    size_t attrs = 0;
  };
  // Columns after the text are due, do, every, status, priority and the number of counted tokens.
  // A refused token does not use up its key: of the five "every" tokens in one text only "999y" is
  // valid, and it is the one read. A status of 32 characters is accepted and one of 33 refused. In
  // "[[a [b](c ...)" the unclosed "[[" lets its second "[" open a link that hides the date.
  const Case cases[] = {
      {"`due:2024-05-01` due:2024-06-01", "2024-06-01", "", "", "", Priority::kNone, 1},
      {"see [[due:2024-05-01]]", "", "", "", "", Priority::kNone, 0},
      {"[x](due:2024-05-01)", "", "", "", "", Priority::kNone, 0},
      {"[x] due:2024-05-01 (y)", "2024-05-01", "", "", "", Priority::kNone, 1},
      {"[[x due:2024-05-01", "2024-05-01", "", "", "", Priority::kNone, 1},
      {"[[a [b](c due:2024-05-01)", "", "", "", "", Priority::kNone, 0},
      {"``x` due:2024-05-01 ``", "", "", "", "", Priority::kNone, 0},
      {"``x due:2024-05-01 `", "2024-05-01", "", "", "", Priority::kNone, 1},
      {"a`b due:2024-05-01 c`d", "", "", "", "", Priority::kNone, 0},
      {"due:2024-02-30", "", "", "", "", Priority::kNone, 0},
      {"due:2024-2-01", "", "", "", "", Priority::kNone, 0},
      {"Due:2024-02-01", "", "", "", "", Priority::kNone, 0},
      {"due:2024-02-29 do:2023-02-29", "2024-02-29", "", "", "", Priority::kNone, 1},
      {"due:0000-02-29", "0000-02-29", "", "", "", Priority::kNone, 1},
      {"due:+024-01-01 due:2024-01-0x", "", "", "", "", Priority::kNone, 0},
      {"a due:2024-01-01 due:2024-02-01", "2024-01-01", "", "", "", Priority::kNone, 1},
      {"x !high !low", "", "", "", "", Priority::kHigh, 1},
      {"x !low", "", "", "", "", Priority::kLow, 1},
      {"priority:high !HIGH", "", "", "", "", Priority::kNone, 0},
      {"status:in-review", "", "", "", "in-review", Priority::kNone, 1},
      {"status:Review status:-x", "", "", "", "", Priority::kNone, 0},
      {"status:a23456789012345678901234567890123", "", "", "", "", Priority::kNone, 0},
      {"status:a2345678901234567890123456789012", "", "", "", "a2345678901234567890123456789012",
       Priority::kNone, 1},
      {"every:week", "", "", "1w", "", Priority::kNone, 1},
      {"every:+3d do:2024-01-01", "", "2024-01-01", "3d", "", Priority::kNone, 2},
      {"every:0d every:1h every:1000d every:weekly every:999y", "", "", "999y", "", Priority::kNone,
       1},
      {"no\xC2\xA0"
       "due:2024-01-01\xC2\xA0"
       "x",
       "2024-01-01", "", "", "", Priority::kNone, 1},
      {"due:2024-01-01x", "", "", "", "", Priority::kNone, 0},
      {"plain text", "", "", "", "", Priority::kNone, 0},
  };
  for (const Case& c : cases) {
    std::vector<Task> got = Parse("- [ ] " + std::string(c.text));
    ASSERT_EQ(got.size(), 1u) << Quote(c.text);
    const Task& t = got[0];
    EXPECT_EQ(t.due, c.due) << Quote(c.text);
    EXPECT_EQ(t.do_, c.do_) << Quote(c.text);
    EXPECT_EQ(t.every, c.every) << Quote(c.text);
    EXPECT_EQ(t.status, c.status) << Quote(c.text);
    EXPECT_EQ(t.priority, c.priority) << Quote(c.text);
    // The count shows that a second token of the same key is left out, which the fields alone
    // would not.
    EXPECT_EQ(t.attrs.size(), c.attrs) << Quote(c.text);
  }
}

TEST(Parse, AttrPositionsCountUtf16Units) {
  struct Case {
    std::string_view text;
    size_t start, end;
  };
  // The first text has its token at byte 15 but at unit 11: the two-byte letters count 1 each and
  // the four-byte emoji counts 2. The end is exclusive, 11 + 14 = 25. U+00A0 is a blank of two
  // bytes but one unit, so "!low" after "a" and that blank starts at 2.
  const Case cases[] = {
      {"\xC3\x9Cn\xC3\xAF"
       "code \xF0\x9F\x98\x80 due:2024-01-01",
       11, 25},
      {"due:2024-01-01", 0, 14},
      {"e\xCC\x81 due:2024-01-01", 3, 17},     // a combining mark is its own unit
      {"\xFF\xFE due:2024-01-01", 3, 17},      // each invalid byte counts 1
      {"\xF0\x9F\x98 due:2024-01-01", 4, 18},  // a truncated emoji: three invalid bytes
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80 !high", 5, 10},
      {"a\xC2\xA0!low", 2, 6},
  };
  for (const Case& c : cases) {
    std::vector<Task> got = Parse("- [ ] " + std::string(c.text));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].attrs.size(), 1u) << Quote(c.text);
    EXPECT_EQ(got[0].attrs[0].start.value, c.start) << Quote(c.text);
    EXPECT_EQ(got[0].attrs[0].end.value, c.end) << Quote(c.text);
  }
}

TEST(Parse, AttrsListKeysAndValuesInTextOrder) {
  std::vector<Task> got =
      Parse("- [ ] Water do:2024-03-01 every:week !high status:todo due:2024-03-02");
  ASSERT_EQ(got.size(), 1u);
  std::vector<Attr> want = {
      {{6}, {19}, "do", "2024-03-01"},   {{20}, {30}, "every", "1w"},
      {{31}, {36}, "priority", "high"},  {{37}, {48}, "status", "todo"},
      {{49}, {63}, "due", "2024-03-02"},
  };
  // Spans cover the token as written, while values are normalized: "every:week" fills 20 to 30 and
  // gives "1w", and "!high" gives the key "priority" with the value "high".
  EXPECT_EQ(got[0].attrs, want);
}

TEST(Parse, LinesCountFromZeroAcrossTheNote) {
  std::vector<Task> got = Parse("# Title\n\n- [ ] one\ntext\n  - [x] two\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].line, 2u);
  EXPECT_EQ(got[1].line, 4u);
  EXPECT_EQ(got[1].indent, 1u);
  EXPECT_TRUE(Parse("").empty());
}

TEST(Parse, PathologicalBracketsAndBackquotesStayLinear) {
  // Each "[" or run without a closer used to be searched to the end of the line: quadratic.
  std::string text;
  for (int i = 0; i < 200000; i++) text += "[[ [";
  // Each run length from 1 to 399 occurs once, so no run finds a closer.
  for (int n = 1; n < 400; n++) text += std::string(n, '`') + " ";
  text += " due:2024-01-01";
  std::vector<Task> got = Parse("- [ ] " + text);
  ASSERT_EQ(got.size(), 1u);
  // The date counts because no bracket or run before it was closed.
  EXPECT_EQ(got[0].due, "2024-01-01");
}

TEST(Restore, GivesBackWhatParseGave) {
  const std::string note = "\n\n\n\t- [x] Pay due:2024-01-31 every:month\n- [ ] <br />";
  std::vector<Task> parsed = Parse(note);
  ASSERT_EQ(parsed.size(), 2u);
  std::vector<Stored> stored;
  for (const Task& t : parsed) stored.push_back({t.line, t.indent, t.checked, t.text});
  // The stored form carries no attributes, so equality shows that they were read again from the
  // text.
  EXPECT_EQ(Restore(stored), parsed);
  EXPECT_EQ(parsed[0].every, "1m");
  EXPECT_TRUE(Restore({}).empty());
}

}  // namespace
}  // namespace tavry::tasks
