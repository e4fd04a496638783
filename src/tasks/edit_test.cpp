/*
 * Runs the edits of a single task (box, text, attribute) on small notes and compares the whole
 * resulting note, so that a stray change to a neighbouring line shows up. Two helpers split the
 * successful outcomes: an edit that altered the note, and one that reports no change and must
 * return the note as it was. Further tests cover the order in which errors are reported, the
 * spelling of tokens, and notes with CRLF endings or bytes that aren't valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/quote.h"
#include "tasks/tasks.h"

namespace tavry::tasks {
namespace {

using base::Quote;
using base::Result;

// The note after a successful edit that changed it.
std::string Changed(const Result<Edit>& edit) {
  EXPECT_TRUE(edit.ok()) << (edit.ok() ? "" : edit.error().Text());
  // A failed result has no edit to read. ASSERT_TRUE can't be used for this, since it needs a
  // function returning void.
  if (!edit.ok()) return "";
  EXPECT_TRUE(edit->changed);
  return edit->text;
}

// An edit without effect is a success, not an error; it must hand back the same bytes with the
// flag off.
void ExpectUnchanged(const Result<Edit>& edit, std::string_view note) {
  ASSERT_TRUE(edit.ok()) << edit.error().Text();
  EXPECT_FALSE(edit->changed);
  EXPECT_EQ(edit->text, note);
}

// "[X]" already counts as checked, so checking it again doesn't rewrite it as "[x]". Unchecking
// works inside a quoted, numbered list item as well.
TEST(SetChecked, MarksAndUnmarks) {
  EXPECT_EQ(Changed(SetChecked("a\n- [ ] t\nb", 0, "t", true)), "a\n- [x] t\nb");
  EXPECT_EQ(Changed(SetChecked("> 1. [X] t", 0, "t", false)), "> 1. [ ] t");
  EXPECT_EQ(Changed(SetChecked("- [ ] a\n- [ ] b", 1, "b", true)), "- [ ] a\n- [x] b");
  ExpectUnchanged(SetChecked("- [X] t", 0, "t", true), "- [X] t");
  ExpectUnchanged(SetChecked("- [ ] t", 0, "t", false), "- [ ] t");
}

TEST(SetChecked, RecurringTaskGetsItsNextOccurrenceAbove) {
  struct Case {
    std::string_view note, text, want;
  };
  // A month step is cut to the length of the month: 2024-01-31 plus one month is 2024-02-29, and
  // 2024-02-29 plus one year is 2025-02-28. When a task has both dates, both move by the same
  // step, here 14 days for "2w". The second case keeps the odd spacing and the "3)" marker on the
  // new line, but its two trailing blanks stay on the old one. 9999 plus 999 years gives a
  // five-digit year.
  const Case cases[] = {
      {"- [ ] due:2024-01-31 every:1m", "due:2024-01-31 every:1m",
       "- [ ] due:2024-02-29 every:1m\n- [x] due:2024-01-31 every:1m"},
      {"x\n  >  3)  [ ]\tPay rent due:2024-01-31 every:month  \ny",
       "Pay rent due:2024-01-31 every:month",
       "x\n  >  3)  [ ]\tPay rent due:2024-02-29 every:month\n"
       "  >  3)  [x]\tPay rent due:2024-01-31 every:month  \ny"},
      {"- [ ] Water plants do:2024-03-01 due:2024-03-02 every:2w !high",
       "Water plants do:2024-03-01 due:2024-03-02 every:2w !high",
       "- [ ] Water plants do:2024-03-15 due:2024-03-16 every:2w !high\n"
       "- [x] Water plants do:2024-03-01 due:2024-03-02 every:2w !high"},
      // Only the counted tokens move; later ones of the same key and protected ones stay.
      {"- [ ] `due:2024-01-01` due:2024-02-29 due:2024-03-01 every:+1y",
       "`due:2024-01-01` due:2024-02-29 due:2024-03-01 every:+1y",
       "- [ ] `due:2024-01-01` due:2025-02-28 due:2024-03-01 every:+1y\n"
       "- [x] `due:2024-01-01` due:2024-02-29 due:2024-03-01 every:+1y"},
      {"- [ ] \xF0\x9F\x98\x80 do:9999-12-31 every:999y",
       "\xF0\x9F\x98\x80 do:9999-12-31 every:999y",
       "- [ ] \xF0\x9F\x98\x80 do:10998-12-31 every:999y\n"
       "- [x] \xF0\x9F\x98\x80 do:9999-12-31 every:999y"},
      // No date, or no recurrence: only the mark changes.
      {"- [ ] every:day", "every:day", "- [x] every:day"},
      {"- [ ] due:2024-01-01", "due:2024-01-01", "- [x] due:2024-01-01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Changed(SetChecked(c.note, 0, c.text, true)), c.want) << Quote(c.note);
  }
  // Unchecking never makes a line.
  EXPECT_EQ(
      Changed(SetChecked("- [x] due:2024-01-31 every:1m", 0, "due:2024-01-31 every:1m", false)),
      "- [ ] due:2024-01-31 every:1m");
}

TEST(Guards, OrdinalAndExpectedText) {
  // The fenced task gets no ordinal, so "a" is 0 and "b" is 1, and ordinal 2 is already past the
  // end.
  const std::string note = "- [ ] a\n```\n- [ ] hidden\n```\n- [ ] b";
  struct Case {
    int64_t ordinal;
    std::string_view expected;
    const base::Error* want;
  };
  // The expected text must match exactly: "a " fails against "a". Asking for "hidden" at ordinal 1
  // meets "b" there, so it counts as a changed task rather than a missing one.
  const Case cases[] = {
      {-1, "a", &ErrNoTask},     {2, "b", &ErrNoTask},       {INT64_MAX, "b", &ErrNoTask},
      {0, "b", &ErrTaskChanged}, {0, "a ", &ErrTaskChanged}, {1, "hidden", &ErrTaskChanged},
  };
  for (const Case& c : cases) {
    // The same table runs through all three edits, because each must refuse a wrong ordinal or
    // text in the same way.
    for (const Result<Edit>& r :
         {SetChecked(note, c.ordinal, c.expected, true), SetText(note, c.ordinal, c.expected, "z"),
          SetAttr(note, c.ordinal, c.expected, "due", "2024-01-01")}) {
      ASSERT_FALSE(r.ok()) << c.ordinal;
      EXPECT_TRUE(Is(r.error(), *c.want)) << c.ordinal << " " << r.error().Text();
    }
  }
  EXPECT_EQ(SetChecked(note, 0, "b", true).error().Text(),
            "tasks: the task changed since it was read");
  EXPECT_EQ(SetChecked(note, 5, "b", true).error().Text(), "tasks: no task at that ordinal");
}

TEST(SetText, ReplacesTheTextAndDropsTrailingBlanks) {
  struct Case {
    std::string_view note, expected, text, want;
  };
  // The placeholder reads as an empty text, so the first case expects "". White space around the
  // new text is trimmed even when it is U+3000 or U+00A0, while the two blanks between box and
  // text in the third case stay. A new text of white space only brings the placeholder back.
  const Case cases[] = {
      {"- [ ] <br />", "", "Call Bob", "- [ ] Call Bob"},
      {"- [ ] old  \t", "old", " new\r\ntext\rhere\n ", "- [ ] new text here"},
      {"a\n  - [x]  old\nb", "old", "\u3000new\u00a0", "a\n  - [x]  new\nb"},
      {"- [ ] old", "old", " \n ", "- [ ] <br />"},
      {"- [ ] old\r", "old", "new", "- [ ] new\r"},  // the CR is the line's ending and stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Changed(SetText(c.note, 0, c.expected, c.text)), c.want) << Quote(c.note);
  }
  // The new text is cleaned before the comparison, so blanks alone don't count as a change, and
  // the trailing blank that a real edit would drop is still there.
  ExpectUnchanged(SetText("- [ ] <br />", 0, "", "  "), "- [ ] <br />");
  ExpectUnchanged(SetText("- [ ] same ", 0, "same", " same\n"), "- [ ] same ");
}

TEST(SetAttr, SetsReplacesAndRemoves) {
  struct Case {
    std::string_view text, key, value, want;
  };
  // Only the first valid token of a key counts: removing it from "due:2024-01-01 due:2024-05-05"
  // leaves the second. A token in backticks is not an attribute, so setting due there appends a
  // new one. With tabs on both sides a removal leaves both, but a space before the token goes when
  // a tab follows it.
  const Case cases[] = {
      {"Call", "every", "1d", "Call every:day"},
      {"Call", "every", "week", "Call every:week"},
      {"Call", "every", "+3d", "Call every:+3d"},
      {"Call", "priority", "high", "Call !high"},
      {"Call !low", "priority", "high", "Call !high"},
      {"Call due:2024-01-01", "due", "2024-02-02", "Call due:2024-02-02"},
      {"due:2024-01-01 Call", "due", "2024-02-02", "due:2024-02-02 Call"},
      {"Call due:2024-01-01", "due", "", "Call"},
      {"a due:2024-01-01 b", "due", "", "a b"},
      {"a\tdue:2024-01-01\tb", "due", "", "a\t\tb"},
      {"a due:2024-01-01\tb", "due", "", "a\tb"},
      {"due:2024-01-01 due:2024-05-05", "due", "", "due:2024-05-05"},
      {"`due:2024-01-01` x", "due", "2024-02-02", "`due:2024-01-01` x due:2024-02-02"},
      {"x \xF0\x9F\x98\x80", "status", "done-2", "x \xF0\x9F\x98\x80 status:done-2"},
      {"x status:open", "status", "in-review", "x status:in-review"},
  };
  for (const Case& c : cases) {
    // The two blanks at the end of each note check that SetAttr leaves what follows the text in
    // place.
    const std::string note = "- [ ] " + std::string(c.text) + "  ";
    const std::string want =
        c.want.empty() ? "- [ ] <br />  " : "- [ ] " + std::string(c.want) + "  ";
    EXPECT_EQ(Changed(SetAttr(note, 0, c.text, c.key, c.value)), want)
        << Quote(c.text) << " " << c.key << "=" << c.value;
  }
  // The last attribute gone, the placeholder keeps the line a task; setting one replaces it.
  EXPECT_EQ(Changed(SetAttr("- [ ] due:2024-01-01", 0, "due:2024-01-01", "due", "")),
            "- [ ] <br />");
  EXPECT_EQ(Changed(SetAttr("- [ ] <br /> ", 0, "", "do", "2024-01-01")), "- [ ] do:2024-01-01 ");
  ExpectUnchanged(SetAttr("- [ ] Call", 0, "Call", "due", ""), "- [ ] Call");
  // "1d" is written as "every:day", which is already there, so nothing changes.
  ExpectUnchanged(SetAttr("- [ ] x every:day", 0, "x every:day", "every", "1d"),
                  "- [ ] x every:day");
}

// Ordinal 9 and the text "stale" would fail the guards as well, so getting ErrNotAttribute shows
// that key and value are checked first.
TEST(SetAttr, RejectsKeysAndValuesBeforeTheGuards) {
  struct Case {
    std::string_view key, value;
  };
  // Keys and values are case-sensitive, dates need two-digit months and days, and a count can't be
  // zero. The last row has an empty value, which would mean removal for a known key; it fails
  // because the key is unknown.
  const Case cases[] = {
      {"due", "2024-13-01"},
      {"due", "2024-1-01"},
      {"do", "x"},
      {"every", "1h"},
      {"every", "0d"},
      {"every", "weekly"},
      {"priority", "HIGH"},
      {"priority", "medium"},
      {"status", "In"},
      {"status", "a b"},
      {"Due", "2024-01-01"},
      {"tag", "x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    Result<Edit> r = SetAttr("- [ ] x", 9, "stale", c.key, c.value);
    ASSERT_FALSE(r.ok()) << c.key << "=" << c.value;
    EXPECT_TRUE(Is(r.error(), ErrNotAttribute)) << c.key << "=" << c.value;
  }
}

// Writing a token doesn't validate it: "junk" passes through, and any priority other than "high"
// comes out as "!low". A count of one turns into the unit's word, while "2w" stays.
TEST(TokenText, WritesTokens) {
  EXPECT_EQ(TokenText("every", "1w"), "every:week");
  EXPECT_EQ(TokenText("every", "month"), "every:month");
  EXPECT_EQ(TokenText("every", "1y"), "every:year");
  EXPECT_EQ(TokenText("every", "2w"), "every:2w");
  EXPECT_EQ(TokenText("every", "junk"), "every:junk");
  EXPECT_EQ(TokenText("priority", "high"), "!high");
  EXPECT_EQ(TokenText("priority", "whatever"), "!low");
  EXPECT_EQ(TokenText("due", "2024-01-01"), "due:2024-01-01");
}

TEST(Edits, KeepEveryOtherLineByteForByte) {
  // The surroundings hold what a careless rewrite could damage: a CRLF among LF endings, invalid
  // UTF-8, a fenced task and closing blank lines. The fenced task isn't counted, so the target has
  // ordinal 0.
  const std::string before = "# T\r\n\xFF\xFE\n```\n- [ ] fenced\n```\n";
  const std::string after = "\n  - [x] other\n\n";
  const std::string note = before + "\t* [ ] target due:2024-01-31 every:1m" + after;
  const std::string_view text = "target due:2024-01-31 every:1m";
  EXPECT_EQ(Changed(SetText(note, 0, text, "new")), before + "\t* [ ] new" + after);
  EXPECT_EQ(Changed(SetAttr(note, 0, text, "every", "")),
            before + "\t* [ ] target due:2024-01-31" + after);
  EXPECT_EQ(Changed(SetChecked(note, 0, text, true)),
            before +
                "\t* [ ] target due:2024-02-29 every:1m\n\t* [x] target due:2024-01-31 every:1m" +
                after);
}

TEST(Edits, KeepCrlfLineEnds) {
  // A note saved with CRLF: dates before the CR read, edits keep every line ending as it was, and
  // an added line gets the ending of the line it stands next to.
  const std::string before = "# T\r\n```\r\n- [ ] fenced\r\n```\r\n";
  // The text after the target starts with its own CRLF, so a lost or doubled CR would show in the
  // comparison.
  const std::string after = "\r\n- [ ] next\r\n";
  const std::string note = before + "- [ ] pay due:2024-01-31 every:1m" + after;
  const std::string_view text = "pay due:2024-01-31 every:1m";
  std::vector<Task> tasks = Parse(note);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].text, text);
  EXPECT_EQ(tasks[0].due, "2024-01-31");
  EXPECT_EQ(tasks[1].text, "next");  // the fence closed by "```\r" closed
  struct Case {
    Result<Edit> edit;
    std::string want;
  };
  // The added occurrence ends in CRLF like its neighbour. In the last case the note ends in a bare
  // CR; the line still counts as CRLF, so the new line gets "\r\n" and the checked one keeps its
  // blank and CR.
  const Case cases[] = {
      {SetText(note, 0, text, "new"), before + "- [ ] new" + after},
      {SetAttr(note, 0, text, "every", ""), before + "- [ ] pay due:2024-01-31" + after},
      {SetAttr(note, 0, text, "status", "open"),
       before + "- [ ] pay due:2024-01-31 every:1m status:open" + after},
      {SetChecked(note, 0, text, true),
       before + "- [ ] pay due:2024-02-29 every:1m\r\n- [x] pay due:2024-01-31 every:1m" + after},
      {SetChecked("- [ ] t due:2024-01-31 every:1m \r", 0, "t due:2024-01-31 every:1m", true),
       "- [ ] t due:2024-02-29 every:1m\r\n- [x] t due:2024-01-31 every:1m \r"},
  };
  for (const Case& c : cases) EXPECT_EQ(Changed(c.edit), c.want);
}

}  // namespace
}  // namespace tavry::tasks
