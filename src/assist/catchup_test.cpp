/*
 * Tests the wording of days and both ends of the catch-up task: the messages it sends and the
 * results it reads from a reply. The attribution cases feed each reply whole and then in pieces,
 * and expect the same people both ways. A result list is read as narrations closed by a summary.
 * Times are fixed UTC texts, so no case depends on the clock.
 */
#include "assist/catchup.h"

#include <gtest/gtest.h>

#include "assist/prompts.h"
#include "assist/streaming_test_util.h"

namespace tavry::assist {
namespace {

int64_t Utc(const char* rfc3339) { return base::ParseTime(base::kRFC3339, rfc3339).value(); }

// Days are counted on the calendar, not in hours: 23:50 on the 11th is only twenty minutes before
// `now` and is still yesterday. Six days back gives a weekday, but seven gives a date, as
// "Tuesday" would then also name today.
TEST(RelativeDayTest, Table) {
  // Tuesday 12 March 2024, ten past midnight.
  Now now{Utc("2024-03-12T00:10:00Z"), base::Zone::kUTC};
  struct Case {
    const char* when;  // null: time 0
    const char* want;
  } cases[] = {
      {nullptr, "at some point"},
      {"2024-03-12T00:01:00Z", "today"},
      {"2024-03-11T23:50:00Z", "yesterday"},
      {"2024-03-06T12:00:00Z", "Wednesday"},
      {"2024-03-05T00:10:00Z", "5 March"},
      {"2023-12-31T23:00:00Z", "31 December"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::RelativeDay(c.when ? Utc(c.when) : 0, now), c.want) << c.want;
  }
  // The year turns between the two times, and twenty minutes still make a yesterday.
  Now new_year{Utc("2024-01-01T00:10:00Z"), base::Zone::kUTC};
  EXPECT_EQ(internal::RelativeDay(Utc("2023-12-31T23:50:00Z"), new_year), "yesterday");
}

// Skips every result that is not a narration, so a refused reply gives an empty list.
std::vector<std::string> Who(const std::vector<Result>& results) {
  std::vector<std::string> out;
  for (const Result& r : results) {
    if (const auto* n = std::get_if<Narration>(&r)) out.push_back(n->who);
  }
  return out;
}

// Names come out in lower case, so "ALICE" gives "alice". With two people a sentence must name one
// of them; with a single person it needs no name. The summary {3, 0, false} means three sentences
// kept, none dropped, not refused.
TEST(CatchupTaskTest, AttributionTable) {
  std::vector<Edit> two = {
      {"you", 0, {"Budget raised to twelve thousand euros"}, {}},
      {"Alice", 0, {"Kickoff meeting moved to Thursday morning"}, {"Kickoff on Monday"}},
  };
  std::vector<Edit> one = {{"Bob", 0, {"Hotel booking confirmed for April"}, {}}};
  struct Case {
    const char* name;
    const std::vector<Edit>* edits;
    std::string reply;
    std::vector<std::string> who;
    Summary summary;
  } cases[] = {
      {"your, du and the other name in any case",
       &two,
       "Your budget was raised to twelve thousand euros. DU hast das Budget geändert. "
       "ALICE moved the kickoff meeting to Thursday morning.",
       {"you", "you", "alice"},
       {3, 0, false}},
      {"neither name with two people",
       &two,
       "Someone raised the budget to twelve thousand.",
       {},
       {0, 1, true}},
      {"the single person",
       &one,
       "The hotel booking is confirmed for April.",
       {"bob"},
       {1, 0, false}},
      {"a name as a prefix of a longer word",
       &one,
       "Bobby confirmed the hotel booking.",
       {"bob"},
       {1, 0, false}},
      {"stray words are dropped",
       &one,
       "Bob painted the kitchen walls bright yellow.",
       {},
       {0, 1, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatchupTask task("Plan", *c.edits, Now{});
    std::vector<Result> got = ParseAll(task, {c.reply});
    EXPECT_EQ(Who(got), c.who);
    // Stops the test here if the summary is not last, as std::get would throw.
    ASSERT_TRUE(std::holds_alternative<Summary>(got.back()));
    const Summary& s = std::get<Summary>(got.back());
    EXPECT_EQ(s.sentences, c.summary.sentences);
    EXPECT_EQ(s.dropped, c.summary.dropped);
    EXPECT_EQ(s.refused, c.summary.refused);
    // One flag gathers all the splits, so a reply that fails on many cuts is reported once.
    bool same = true;
    ForEverySplit(c.reply, [&](const std::vector<std::string_view>& pieces) {
      same = same && Who(ParseAll(task, pieces)) == c.who;
    });
    EXPECT_TRUE(same) << "fed in pieces";
  }
}

TEST(CatchupTaskTest, Messages) {
  Now now{Utc("2024-03-12T10:00:00Z"), base::Zone::kUTC};
  std::vector<Edit> english = {
      {"Alice", Utc("2024-03-12T09:00:00Z"), {"The launch is on the first of May"}, {"Old date"}}};
  // The title's outer spaces must go, and the removed text is printed before the added text
  // although the edit holds it after.
  std::vector<Message> m = CatchupTask(" Plan ", english, now).Messages();
  EXPECT_EQ(m[0].content, Prompt("catchup"));
  EXPECT_EQ(m[1].content,
            "Note: Plan\nLanguage: English\n\n## Alice (today)\n- Old date\n+ The launch is on "
            "the first of May\n");
  std::vector<Edit> polish = {{"Ola", 0, {"Spotkanie w piątek"}, {}}};
  EXPECT_EQ(CatchupTask("Plan", polish, now).Messages()[1].content,
            "Note: Plan\n\n## Ola (at some point)\n+ Spotkanie w piątek\n");
}

}  // namespace
}  // namespace tavry::assist
