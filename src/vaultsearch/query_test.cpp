/*
 * Checks the query language from typed text to verdict. Parsed queries are flattened to one line
 * by Describe and compared with expected strings, while the filter methods run on fixed paths,
 * times and tasks. Cases that depend on the local day use a fixture that pins the time zone and
 * one instant, so the machine's own clock and zone do not matter. The table loops print the input
 * of a failing row, which is how to find it.
 */
#include "vaultsearch/query.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fmt/format.h"
#include "fmt/ranges.h"

namespace tavry::vaultsearch {
namespace {

// The non-empty fields of a parsed query, one "name=value" each, in field order.
std::string Describe(const ParsedQuery& q) {
  std::vector<std::string> parts;
  auto list = [&](const char* name, const std::vector<std::string>& v) {
    // An empty list adds no part, so an operator that was ignored shows up by its absence from the
    // line.
    if (!v.empty()) parts.push_back(fmt::format("{}={}", name, fmt::join(v, "|")));
  };
  auto due = [&](const char* name, const std::optional<DueFilter>& d) {
    // The kind is printed as its enum number: `due:<2w` reads "due=2/14", that is kWithin and 14
    // days. Renumbering DueKind would break the expected strings. The planned flag is not printed;
    // "do" just names the field the filter was found in.
    if (d) parts.push_back(fmt::format("{}={}/{}", name, static_cast<int>(d->kind), d->days));
  };
  list("terms", q.terms);
  list("words", q.words);
  list("phrases", q.phrases);
  if (q.exact) parts.push_back("exact");
  // The brackets make a root entry visible, since it is an empty string: "in=[my folder||a]" has
  // the root in the middle, and the root alone would print as "in=[]".
  if (!q.in.empty()) parts.push_back(fmt::format("in=[{}]", fmt::join(q.in, "|")));
  if (q.kind != KindFilter::kAny) parts.push_back(fmt::format("kind={}", static_cast<int>(q.kind)));
  // Spans are shown in hours, the smallest unit that ParseUpdated reads. Three months come out as
  // 3 * 30 * 24 = 2160h.
  if (q.updated)
    parts.push_back(
        fmt::format("updated={}{}h", q.updated->within ? "<" : ">", q.updated->dur_ms / 3'600'000));
  list("mentions", q.mentions);
  list("comments", q.comments);
  list("by", q.by);
  list("tasks", q.tasks);
  due("due", q.due);
  due("do", q.planned);
  // An orphan operator has no targets and prints as "orphan()".
  for (const GraphOp& g : q.graph)
    parts.push_back(fmt::format("{}({})", g.op, fmt::join(g.targets, "|")));
  // A "has" filter has an empty value, which leaves a blank before the closing bracket, as in
  // "prop(draft has )". The expected strings must keep it.
  for (const PropFilter& p : q.props)
    parts.push_back(fmt::format("{}prop({} {} {})", p.neg ? "-" : "", p.key, p.op, p.val));
  return fmt::format("{}", fmt::join(parts, " "));
}

TEST(ParseQueryTest, Table) {
  struct Case {
    std::string text, want;
  };
  // Expected parts follow the order of Describe, not of the query, so terms come first even when a
  // filter was typed before them. Several rows pair a good value with bad ones to show that the
  // bad ones change nothing: in `due:3d due:0d due:-3d due:later` the first survives. Where two
  // good values compete for a single field, as in `is:NOTES is:whiteboard`, the later one wins.
  const Case cases[] = {
      {"", ""},
      {"   \t ", ""},
      {"Hello, World!", "terms=hello|world words=Hello,|World!"},
      {"¿Qué (tal)?", "terms=qué|tal words=¿Qué|(tal)?"},
      {"Straße", "terms=strasse words=Straße"},
      // Quotes and phrases.
      {"\"Launch Plan\" x", "terms=launch|plan|x words=Launch|Plan|x phrases=launch plan exact"},
      {"\"single\"", "terms=single words=single exact"},
      {"\"IN:Projects\"", "terms=in:projects words=IN:Projects exact"},
      {"\"unclosed quote",
       "terms=unclosed|quote words=unclosed|quote phrases=unclosed quote exact"},
      {"\"\" a", "terms=a words=a"},
      // Folders and kinds.
      {"IN:Projects", "in=[projects]"},
      {"in:\"My Folder/\" in:/ in:/a/ in:", "in=[my folder||a]"},
      {"is:NOTES is:whiteboard", "kind=2"},
      {"is:md is:bogus", "kind=1"},
      {"is:orphans is:verwaist", "orphan() orphan()"},
      {"updated:3m", "updated=<2160h"},
      {"updated:>1w", "updated=>168h"},
      {"updated:<2h updated:3D updated:0d updated:x", "updated=<2h"},
      // People, comments, agents, tasks.
      {"mentions:@ana mentions:@", "mentions=ana"},
      {"comments: comments:ICH comments:offen comments:erledigt comments:nope",
       "comments=any|me|open|resolved"},
      {"by:claude durch:agents by:", "by=claude|agents"},
      {"task:offen task:done task:erledigt task:alle task:later", "tasks=open|done|done|any"},
      // Due and do.
      {"due:today", "due=1/0"},
      {"due:Heute due:morgen", "due=1/1"},
      {"due:überfällig", "due=0/0"},
      {"due:<2w", "due=2/14"},
      {"due:3d due:0d due:-3d due:later", "due=2/3"},
      {"do:tomorrow", "do=1/1"},
      {"do:later", "terms=do:later words=do:later"},
      // Graph operators, English and German.
      {"links:[[My Note]]", "links(My Note)"},
      {"verlinkt:[[A]],[[B|b]] von:x,y nahe:[[C#h]] nahe2:D",
       "links(A|B) from(x|y) near(C) near2(D)"},
      {"zwischen:A,B between:A between:A,B,C ähnlich:[[Big, Note]]",
       "between(A|B) related(Big, Note)"},
      {"links: links:[[]]", ""},
      // Property filters.
      {"status=open -prop:draft prop:due<=today",
       "prop(status = open) -prop(draft has ) prop(due <= today)"},
      {"rating>9 a!=b a!b", "terms=a!b words=a!b prop(rating > 9) prop(a != b)"},
      {"status= status::", "terms=status= words=status= prop(status has )"},
      {"\"project::Big Idea\" -\"x::y\"", "prop(project = Big Idea) -prop(x = y)"},
      // An operator key wins over the KEY::VALUE form.
      {"deadline::>=2024-05 due::x -word", "terms=-word words=-word prop(deadline >= 2024-05)"},
      {"PROP:Status x:y", "terms=x:y words=x:y prop(Status has )"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(ParseQuery(c.text)), c.want) << c.text;
}

TEST(ScanTokensTest, QuotesAndWikiLinks) {
  // The flags are quoted, then opened. The folder token is quoted but not opened, because its
  // quote comes after "in:".
  std::vector<Token> want = {{"links:[[My Note]]", false, false},
                             {"in:My Folder", true, false},
                             {"a b", true, true},
                             {"tail", false, false}};
  // The two blanks and the tab check that a run of separators makes no empty token.
  EXPECT_EQ(ScanTokens("links:[[My Note]]  in:\"My Folder\"\t\"a b\" tail"), want);
  EXPECT_EQ(Split(want[1])->key, "in");
  EXPECT_FALSE(Split(want[2]));
  // A colon in first place leaves no key, so this is not a key and value pair.
  EXPECT_FALSE(Split(Token{":x", false, false}));
}

TEST(ParseQueryTest, LongQueriesAreCut) {
  std::string text;
  // The text is 390 bytes long, far below the byte limit, so it is the token limit that cuts it.
  // Counting from w0, the 64th token is w63.
  for (int i = 0; i < 100; ++i) text += fmt::format("w{} ", i);
  ParsedQuery q = ParseQuery(text);
  EXPECT_EQ(q.terms.size(), kMaxQueryTokens);
  EXPECT_EQ(q.terms.back(), "w63");
  ParsedQuery long_phrase = ParseQuery("\"a " + std::string(10'000, 'b') + "\"");
  ASSERT_EQ(long_phrase.phrases.size(), 1u);
  // The cut keeps 4096 bytes, of which the opening quote is one and is not part of the text. The
  // closing quote is cut off, so the phrase runs to the end with 4095 bytes: "a", a blank and 4093
  // times "b".
  EXPECT_EQ(long_phrase.phrases[0].size(), kMaxQueryBytes - 1);
}

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    // localtime_r need not look at TZ by itself, so each change of the variable is followed by
    // tzset. Without it LocalDay could go on using the zone read before.
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  // 2024-05-03 10:00 in Berlin (08:00 UTC).
  static constexpr int64_t kNow = 1714723200000;
};

TEST_F(LocalTimeTest, LocalDayAndDueWindows) {
  EXPECT_EQ(LocalDay(kNow, 0), "2024-05-03");
  // Going back three days from 3 May crosses into April, so the day count must respect month
  // lengths.
  EXPECT_EQ(LocalDay(kNow, -3), "2024-04-30");
  EXPECT_EQ(LocalDay(kNow, 14), "2024-05-17");
  // The extreme shifts check the clamping: the sign of the shift decides which end of the calendar
  // is returned.
  EXPECT_EQ(LocalDay(kNow, INT64_MAX), "9999-12-31");
  EXPECT_EQ(LocalDay(kNow, INT64_MIN), "0001-01-01");
  EXPECT_EQ(LocalDay(1714770000000, 0), "2024-05-03");  // 23:00 Berlin, 21:00 UTC

  // The helper leaves do_ at its default, which the last check of this test relies on.
  auto task = [](std::string due, bool checked = false) {
    tasks::Task t;
    t.due = std::move(due);
    t.checked = checked;
    return t;
  };
  struct Case {
    std::string op;
    std::string due;
    bool checked, want;
  };
  // With today at 2024-05-03, "<2w" has its edge at 2024-05-17: that day is admitted and the next
  // is not. A date in 2020 is admitted too, because the window has no lower bound. A checked task
  // fails even on the right day, and so does one without a date.
  const Case cases[] = {
      {"today", "2024-05-03", false, true},    {"today", "2024-05-02", false, false},
      {"today", "2024-05-03", true, false},    {"overdue", "2024-05-02", false, true},
      {"overdue", "2024-05-03", false, false}, {"<2w", "2024-05-17", false, true},
      {"<2w", "2024-05-18", false, false},     {"<2w", "2020-01-01", false, true},
      {"tomorrow", "2024-05-04", false, true}, {"<1d", "", false, false},
  };
  for (const Case& c : cases) {
    // The result of ParseDue is used without a test, so each `op` in the table must be a value it
    // can read.
    DueWindow w = ParseDue(c.op)->At(kNow);
    EXPECT_EQ(w.Admits(task(c.due, c.checked)), c.want) << c.op << " " << c.due;
  }
  DueFilter planned = *ParseDue("today");
  // ParseDue does not set this flag; ApplyFilter does so for "do", and here it is set by hand. At
  // copies the filter into the window, so Admits sees it.
  planned.planned = true;
  EXPECT_FALSE(planned.At(kNow).Admits(task("2024-05-03")));  // a due date is no do date
}

TEST_F(LocalTimeTest, Keep) {
  const int64_t hour = 3'600'000;
  struct Case {
    std::string query, path;
    bool folder;
    std::optional<int64_t> modified;
    bool want;
  };
  // The updated rows sit on the boundary: exactly two hours passes, one millisecond more fails,
  // and the ">" form gives the opposite answer at the same age. INT64_MIN makes the age overflow
  // and must count as very old, while an absent time fails. The row "ab/x.md" shows that a folder
  // name has to match as a whole.
  const Case cases[] = {
      {"is:notes", "a/b.md", false, kNow, true},
      {"is:notes", "a/b.SVG", false, kNow, false},
      {"is:whiteboards", "a/b.SVG", false, kNow, true},
      {"is:notes", "a", true, kNow, false},
      {"in:/", "root.md", false, kNow, true},
      {"in:/", "a/b.md", false, kNow, false},
      {"in:a/", "A/x.md", false, kNow, true},
      {"in:a", "ab/x.md", false, kNow, false},
      {"in:straße", "STRASSE/x.md", false, kNow, true},
      {"in:x in:a", "a/deep/x.md", false, kNow, true},
      {"updated:2h", "n.md", false, kNow - 2 * hour, true},
      {"updated:2h", "n.md", false, kNow - 2 * hour - 1, false},
      {"updated:>2h", "n.md", false, kNow - 2 * hour, false},
      {"updated:>2h", "n.md", false, std::nullopt, false},
      {"updated:>2h", "n.md", false, INT64_MIN, true},
      {"", "anything", true, std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseQuery(c.query).Keep(c.path, c.folder, c.modified, kNow), c.want)
        << c.query << " " << c.path;
  }
}

TEST(ParsedQueryTest, AsksForAndPhrases) {
  // Both phrases must be found, but not in the same place. The second folds to "grösse x", which
  // matches the body once the bold markers are gone and its capitals are folded.
  ParsedQuery q = ParseQuery("in:Templates/Daily \"big plan\" \"Größe x\"");
  EXPECT_TRUE(q.AsksFor("templates"));
  EXPECT_TRUE(q.AsksFor("Templates/Daily"));
  // "Temp" is a prefix of the folder's name but is not followed by "/", so it is not a parent.
  EXPECT_FALSE(q.AsksFor("Temp"));
  EXPECT_FALSE(q.AsksFor(""));
  EXPECT_TRUE(q.HasPhrases("The Big plan", "# Title\nwith **GRÖSSE** x"));  // one in the name
  EXPECT_FALSE(q.HasPhrases("The Big", "plan with Größe x"));  // the name ends in a line feed
  // One phrase is present and the other missing, which is enough to fail.
  EXPECT_FALSE(q.HasPhrases("", "big plan only"));
  EXPECT_TRUE(ParseQuery("no phrases").HasPhrases("", ""));
}

}  // namespace
}  // namespace tavry::vaultsearch
