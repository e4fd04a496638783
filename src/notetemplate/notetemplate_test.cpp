/*
 * Checks expansion, formatting, note building and front matter against a fixed clock and a fixed
 * time zone, so the expected texts are literal strings. The fixture sets the zone once for its
 * suite, and Fixed() supplies the clock reading that tests then extend with a title, names or a
 * language. Most tests are tables of input and expected output, and their failure messages quote
 * the input to show which row broke.
 */
#include "notetemplate/notetemplate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/quote.h"
#include "base/time_layout.h"

namespace tavry::notetemplate {
namespace {

// Central European time with its summer rule, written out so that no zone database is needed.
class NoteTemplate : public testing::Test {
 protected:
  // In a POSIX TZ string the offset counts westwards, so "CET-1" is one hour ahead of UTC. Summer
  // time runs from the last Sunday in March to the last Sunday in October. tzset() makes the C
  // library take up the new value, which localtime_r need not do by itself.
  static void SetUpTestSuite() {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }

  // Reads `text` in the zone set above, so it has to run after SetUpTestSuite. The layout is
  // written as a sample date and time, not with the tokens of this library.
  static int64_t Local(std::string_view text) {
    return base::ParseTime("2006-01-02 15:04", text, base::Zone::kLocal).value();
  }

  // A context whose clock stands at 09:05 on Monday, 3 March 2025.
  static Context Fixed() {
    Context ctx;
    ctx.now = Local("2025-03-03 09:05");
    return ctx;
  }
};

TEST_F(NoteTemplate, TokensInBothLanguages) {
  struct Case {
    std::string_view text;
    std::string_view lang;
    std::string_view date;  // "" for a note without a day of its own
    std::string_view want;
  };
  // Some rows pin edge cases. "{{date-1m}}" from 31 March lands on 28 February, the last day that
  // month has. The twenty-digit shift does not fit an int64_t, while 9999999999 does fit and is
  // refused by the date shift instead; both tokens stay as written. "W" alone is no token and is
  // copied. "{{me }}" stays because the pattern allows no space after a name. The "\xff" row shows
  // that a byte which is not valid UTF-8 passes through a format.
  const Case cases[] = {
      {"{{date}}", "en", "", "2025-03-03"},
      {"{{date:D. MMMM YYYY}}", "de-AT", "", "3. März 2025"},
      {"{{date:dddd, MMMM D}}", "en", "", "Monday, March 3"},
      {"{{date:dddd, D. MMMM}}", "de", "", "Montag, 3. März"},
      {"{{date:ddd D MMM}}", "de", "2025-10-12 12:00", "So. 12 Okt."},
      {"{{date:ddd D MMM}}", "en-GB", "2025-10-12 12:00", "Sun 12 Oct"},
      {"{{date:YY/M/D}}", "", "2009-01-05 12:00", "09/1/5"},
      {"{{date:[Day] D, [[x]] W}}", "en", "", "Day 3, [x] W"},
      {"{{date:[YYYY DD}}", "en", "", "[2025 03"},
      {"{{date:DDD}}", "en", "", "033"},
      {"{{date:GGGG-[W]WW}}", "en", "2024-12-30 12:00", "2025-W01"},
      {"{{date:GGGG-[W]WW YYYY}}", "en", "2021-01-01 12:00", "2020-W53 2021"},
      {"{{date:\xff D}}", "en", "", "\xff 3"},
      {"{{date+1d}}", "en", "2025-03-31 12:00", "2025-04-01"},
      {"{{date-1m}}", "en", "2025-03-31 12:00", "2025-02-28"},
      {"{{date:YYYY-MM-DD-1w}}", "en", "", "2025-02-24"},
      {"{{date:MMMM+2y}}", "de", "", "März"},
      {"{{date+99999999999999999999d}}", "en", "", "{{date+99999999999999999999d}}"},
      {"{{date+9999999999y}}", "en", "", "{{date+9999999999y}}"},
      {"{{date:}}", "en", "", "{{date:}}"},
      {"{{time}}", "en", "2025-06-01 12:00", "09:05"},
      {"{{time:HH.mm [Uhr]}}", "de", "", "09.05 Uhr"},
      {"{{time+1d}}", "en", "", "{{time+1d}}"},
      {"{{time:HH-1d}}", "en", "", "{{time:HH-1d}}"},
      {"{{title}}/{{folder}}/{{me}}", "en", "", "Plan/Work/Ann"},
      {"{{title:x}} {{Title}} {{weather}} {{me }}", "en", "",
       "{{title:x}} {{Title}} {{weather}} {{me }}"},
      {"{{{date}}}", "en", "", "{2025-03-03}"},
  };
  for (const Case& c : cases) {
    Context ctx = Fixed();
    ctx.title = "Plan";
    ctx.folder = "Work";
    ctx.me = "Ann";
    ctx.lang = c.lang;
    // Leaving `date` unset makes date tokens fall back to the fixed clock. The time row sets a
    // date at 12:00 and still expects 09:05.
    if (!c.date.empty()) ctx.date = Local(c.date);
    const Expansion got = Expand(c.text, ctx);
    EXPECT_EQ(got.text, c.want) << base::Quote(c.text) << " " << c.lang;
    EXPECT_EQ(got.cursor, -1) << base::Quote(c.text);
  }
}

TEST_F(NoteTemplate, FormatReadsLocalTime) {
  // 23:30 UTC on the last day of June is already July in Berlin.
  const int64_t ms = base::ParseTime(base::kRFC3339, "2025-06-30T23:30:00Z").value();
  // Summer time is two hours ahead of UTC, so the day, the month number and the month name all
  // have to move on together.
  EXPECT_EQ(Format(ms, "YYYY-MM-DD HH:mm MMMM", "de"), "2025-07-01 01:30 Juli");
}

TEST_F(NoteTemplate, CursorIsTheFirstCursorToken) {
  Context ctx = Fixed();
  ctx.title = "T";
  // Both cursor tokens vanish, but the offset stays that of the first, right after "ab".
  const Expansion two = Expand("ab{{cursor}}cd{{cursor}}ef", ctx);
  EXPECT_EQ(two.text, "abcdef");
  EXPECT_EQ(two.cursor, 2);
  // The offset counts expanded bytes, not template bytes: 1 for "T" and 10 for the date make 11.
  const Expansion after = Expand("{{title}}{{date}}{{cursor}}", ctx);
  EXPECT_EQ(after.text, "T2025-03-03");
  EXPECT_EQ(after.cursor, 11);
  // A cursor token with a rest is not a cursor token, so it stays in the text and sets no offset.
  EXPECT_EQ(Expand("{{cursor:x}}", ctx).text, "{{cursor:x}}");
  EXPECT_EQ(Expand("{{cursor:x}}", ctx).cursor, -1);
}

// Needs no fixture, as HasToken reads neither the clock nor the time zone. "{{date:}}" and
// "{{cursor+1d}}" match the token pattern and are still false, because what follows the name
// cannot be used.
TEST(HasToken, OnlyTokensThatExpand) {
  const std::pair<std::string_view, bool> cases[] = {
      {"{{date}}", true},    {"x {{cursor}}", true},   {"{{title}}", true},
      {"{{time:HH}}", true}, {"{{date:}}", false},     {"{{weather}}", false},
      {"{{Date}}", false},   {"{{cursor+1d}}", false}, {"plain {{", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(HasToken(text), want) << base::Quote(text);
}

TEST_F(NoteTemplate, TitleFor) {
  const Context ctx = Fixed();
  const std::string_view board =
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><title> Board {{date}} </title></svg>";
  // The second row combines a byte-order mark, a tab after the "#", an empty `me` and two carriage
  // returns; the blanks left around the empty value are trimmed, so only "3" remains. In "# Plain"
  // the token stands in the body, which does not count towards the title.
  const struct {
    std::string_view tmpl, title, want;
  } cases[] = {
      {"# {{date}}\nbody", "", "2025-03-03"},
      {"\xEF\xBB\xBF  #\t{{date:D}} {{me}}  \r\r\nbody", "", "3"},
      {"# Plain\nbody {{date}}", "", ""},
      {"body {{date}}", "", ""},
      {"# {{date}}", "  Given ", "Given"},
      {board, "", "Board 2025-03-03"},
      {"<svg><title>Fixed</title></svg>", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleFor(c.tmpl, c.title, ctx), c.want) << base::Quote(c.tmpl);
  }
}

TEST_F(NoteTemplate, NewNoteAndInsertion) {
  const Context ctx = Fixed();
  // In the second row `insertion` has nothing where the title stood: NewNote fills "{{title}}"
  // from its argument, while Insertion uses the context, whose title is empty here. The "# Head"
  // row shows that NewNote keeps the blank lines after the heading and Insertion drops them. A
  // template without a heading, even an empty one, gets a blank line after "# T".
  const struct {
    std::string_view tmpl;
    std::string_view note;
    int64_t cursor;
    std::string_view insertion;
    int64_t insertion_cursor;
  } cases[] = {
      {"Hello {{cursor}}", "# T\n\nHello \n", 11, "Hello ", 6},
      {"# {{date}}\n{{cursor}}x {{title}}\n", "# T\nx T\n", 4, "x \n", 0},
      {"# Heading only", "# T\n", -1, "", -1},
      {"# Head\r\n\r\n\nBody", "# T\n\r\n\nBody\n", -1, "Body", -1},
      {"", "# T\n\n", -1, "", -1},
  };
  for (const auto& c : cases) {
    const Expansion note = NewNote(c.tmpl, "T", ctx);
    EXPECT_EQ(note.text, c.note) << base::Quote(c.tmpl);
    EXPECT_EQ(note.cursor, c.cursor) << base::Quote(c.tmpl);
    const Expansion ins = Insertion(c.tmpl, ctx);
    EXPECT_EQ(ins.text, c.insertion) << base::Quote(c.tmpl);
    EXPECT_EQ(ins.cursor, c.insertion_cursor) << base::Quote(c.tmpl);
  }
}

TEST_F(NoteTemplate, PropsFillsTokensAndDropsTheId) {
  Context ctx = Fixed();
  ctx.lang = "de";
  // The entries cover the different ways through Props: an id to drop, bare and quoted values, a
  // link, a list, an unknown token that must survive, and a comment line, which has no key and is
  // expanded as raw text.
  const std::string_view tmpl =
      "---\n"
      "id: 0123456789abcdef0123456789abcdef\n"
      "day: {{date}}\n"
      "quoted: \"{{date}}\"\n"
      "name: {{title}} notes\n"
      "up: \"[[{{title}}]]\"\n"
      "tags: [plain, \"{{date:MMMM}}\"]\n"
      "keep: {{weather}}\n"
      "# made {{date:D. MMMM}}\n"
      "---\n"
      "Body\n";
  const auto [block, body] = frontmatter::Split(tmpl);
  const frontmatter::Block filled = Props(block, "Plan", ctx);
  // The list was written in brackets and comes out one item per line, because an entry whose value
  // is filled in loses its raw spelling and is written anew.
  EXPECT_EQ(filled.Emit(body),
            "---\n"
            "day: 2025-03-03\n"
            "quoted: \"2025-03-03\"\n"
            "name: Plan notes\n"
            "up: \"[[Plan]]\"\n"
            "tags:\n"
            "  - plain\n"
            "  - März\n"
            "keep: {{weather}}\n"
            "# made 3. März\n"
            "---\n"
            "Body\n");
  // `day` and `quoted` hold the same characters but differ in kind: a bare value is typed after
  // filling, while a quoted one remains text even when it looks like a date.
  EXPECT_EQ(filled.Lookup("day")->value.kind, frontmatter::Kind::kDate);
  EXPECT_EQ(filled.Lookup("quoted")->value.kind, frontmatter::Kind::kText);
  EXPECT_EQ(filled.Lookup("up")->value.kind, frontmatter::Kind::kLink);
}

TEST_F(NoteTemplate, PropsNeverTakeLinesFromTheContext) {
  Context ctx = Fixed();
  // The line break would put a second "id" line into the front matter if the value were pasted in
  // unchanged.
  ctx.me = "Ann\nid: 0123456789abcdef0123456789abcdef";
  // "{{me}}" alone reads as a flow mapping, so "who" is kept only as its line.
  const auto [block, body] =
      frontmatter::Split("---\n# by {{me}}\nwho: {{me}}\nby: by {{me}}\n---\n");
  const frontmatter::Block filled = Props(block, "T", ctx);
  // The comment and `who` are expanded as raw lines; the result no longer reads as one entry with
  // the same key, so the template's own lines are kept. `by` is a parsed text value, so its line
  // break becomes a space and the value is quoted on a single line.
  EXPECT_EQ(
      filled.Emit(body),
      "---\n# by {{me}}\nwho: {{me}}\nby: \"by Ann id: 0123456789abcdef0123456789abcdef\"\n---\n");
  EXPECT_FALSE(filled.Get("id"));
}

}  // namespace
}  // namespace tavry::notetemplate
