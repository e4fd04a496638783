/*
 * Pins down the validation rules and the JSON form of both reports. Small builders make reports
 * that are valid except for what a row changes, and a helper reduces a validation result to the
 * name of the broken rule, so a table row is just a report and the word expected for it. Rows with
 * several faults fix the order of the checks. The JSON tests compare exact text first, then write
 * and read back a report, and last feed the readers values of the wrong type.
 */
#include "hubreports/reports.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json_fields.h"

namespace tavry::hubreports {
namespace {

// Fills in a version and platform that pass, so a row built with it can fail only through its week
// or its features.
UsageReport Week(std::string week, std::vector<std::string> features = {}) {
  return {std::move(week), "1.4.0", "linux", std::move(features)};
}

// The version is a parameter so that a row can break it together with the list and show which is
// reported first.
ProblemReport Problems(std::vector<Problem> problems, std::string version = "1.4.0") {
  return {std::move(version), "linux", std::move(problems)};
}

// A problem that passes as it stands, with an empty stack. The default message holds angle
// brackets and a character outside ASCII, which the JSON test below relies on to check escaping.
Problem Error(std::string message = "open <vault>/…: permission denied", int64_t count = 1) {
  return {"error", "go", std::move(message), "", count};
}

// "" for a report that passes, else the text after the report error's line.
std::string Broken(const base::Result<void>& r) {
  if (r.ok()) return "";
  // Checked for every failing row, so each failure must both match ErrNotReport and begin with its
  // text. For a bad week the full text is the base's line, a line break and "week", and "week" is
  // what comes back.
  EXPECT_TRUE(base::Is(r.error(), ErrNotReport)) << r.error().Text();
  const std::string& text = r.error().Text();
  std::string head = ErrNotReport.Text() + "\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  return text.substr(head.size());
}

// The week must have exact form and a number from 01 to 53; whether the given year has a week 53
// is not asked. A feature failure carries the name, so "notes" given again at the third place
// yields "feature notes". Names are compared with case, hence "Notes" is unknown. In the last row
// week, version and platform are all wrong, and the answer "week" shows that the week is checked
// first.
TEST(UsageReportValidate, Table) {
  struct Case {
    const char* name;
    UsageReport report;
    std::string want;
  } cases[] = {
      {"week 53", Week("2025-W53"), ""},
      {"week 01", Week("2025-W01", {"notes", "search"}), ""},
      {"week 54", Week("2025-W54"), "week"},
      {"week 00", Week("2025-W00"), "week"},
      {"one digit", Week("2025-W5"), "week"},
      {"text after", Week("2025-W05x"), "week"},
      {"lower w", Week("2025-w05"), "week"},
      {"year not digits", Week("20a5-W05"), "week"},
      {"notes twice", Week("2025-W05", {"notes", "search", "notes"}), "feature notes"},
      {"unknown feature", Week("2025-W05", {"Notes"}), "feature Notes"},
      {"version", {"2025-W05", "1.4 beta", "linux", {}}, "version"},
      {"platform case", {"2025-W05", "unknown", "Linux", {}}, "platform"},
      {"week before build", {"2025-W00", "", "", {}}, "week"},
  };
  for (const Case& c : cases) EXPECT_EQ(Broken(c.report.Validate()), c.want) << c.name;
}

// The version limit is tried on both sides, 64 bytes and 65. The letter é fails because its UTF-8
// bytes lie outside the allowed ASCII set. "unknown" passes as a version, being made of letters
// only, while a platform must be on the list.
TEST(ValidBuild, VersionsAndPlatforms) {
  struct Case {
    std::string version, platform, want;
  } cases[] = {
      {"unknown", "linux", ""},          {"1.4.0+build_7-rc", "web", ""},
      {std::string(64, 'a'), "ios", ""}, {std::string(65, 'a'), "ios", "version"},
      {"", "linux", "version"},          {"1.4 beta", "linux", "version"},
      {"1.4é", "linux", "version"},      {"1.4", "", "platform"},
      {"1.4", "freebsd", "platform"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Broken(ValidBuild(c.version, c.platform)), c.want) << c.version << " " << c.platform;
  }
}

TEST(ProblemReportValidate, Table) {
  // The count of 1000000 equals kMaxCount, so this row shows that the cap itself is allowed.
  Problem crash{"crash", "frontend", "TypeError: x is undefined", "at f (app.js)", 1000000};
  Problem warning = Error();
  warning.kind = "warning";
  Problem native = Error();
  native.source = "native";
  Problem long_stack = Error();
  // One byte over the limit, 16385, with an otherwise valid problem, so that only the length can
  // be the cause.
  long_stack.stack = std::string(kMaxStackBytes + 1, 's');
  // The byte 0xff occurs nowhere in UTF-8. The space after it also matters to the compiler: a hex
  // escape runs on for as long as hex digits follow.
  Problem bad_bytes = Error("bad \xff byte");
  Problem bad_stack = Error();
  // 0xc3 opens a two-byte UTF-8 sequence, and here the second byte is missing: text cut in the
  // middle of a character must be caught as well.
  bad_stack.stack = "\xc3";
  struct Case {
    const char* name;
    ProblemReport report;
    std::string want;
  } cases[] = {
      {"one error", Problems({Error()}), ""},
      {"crash at the count cap", Problems({crash}), ""},
      {"fifty", Problems(std::vector<Problem>(50, Error())), ""},
      {"none", Problems({}), "problems"},
      {"fifty-one", Problems(std::vector<Problem>(51, Error())), "problems"},
      {"version first", Problems({}, "1 0"), "version"},
      {"kind", Problems({Error(), warning}), "kind"},
      {"source", Problems({native}), "source"},
      {"blank message", Problems({Error(" \t\n")}), "message or stack"},
      {"long message", Problems({Error(std::string(kMaxMessageBytes + 1, 'm'))}),
       "message or stack"},
      {"message at the limit", Problems({Error(std::string(kMaxMessageBytes, 'm'))}), ""},
      {"long stack", Problems({long_stack}), "message or stack"},
      {"message encoding", Problems({bad_bytes}), "encoding"},
      {"stack encoding", Problems({bad_stack}), "encoding"},
      {"count 0", Problems({Error("x", 0)}), "count"},
      {"count over the cap", Problems({Error("x", kMaxCount + 1)}), "count"},
  };
  // In the "kind" row the first problem is fine and the second is not, so the check has to go
  // through the whole list. In "version first" the list is empty and the version has a space, and
  // the version wins. The blank message holds three bytes, which shows that white space alone does
  // not count as text.
  for (const Case& c : cases) EXPECT_EQ(Broken(c.report.Validate()), c.want) << c.name;
}

TEST(ReportJson, WrittenAsTheHubReadsThem) {
  base::JsonWriter w;
  // The report is wrapped in a vector to show that a list of reports becomes a JSON array at the
  // top level, and that a week without features keeps its key with [].
  w.Value(std::vector<UsageReport>{Week("2026-W51")});
  EXPECT_EQ(*w.Finish(),
            R"([{"week":"2026-W51","version":"1.4.0","platform":"linux","features":[]}])");

  base::JsonWriter p;
  Problem crash{"crash", "go", "fatal error: <vault> & \"…\"", "thread 1:\nmain()", 3};
  p.Value(Problems({Error(), crash}));
  // The first problem has an empty stack and so no "stack" key; the second has one. The last raw
  // string needs the delimiter j because its text contains main()" and a plain raw string would
  // end at that bracket and quote.
  EXPECT_EQ(
      *p.Finish(),
      R"({"version":"1.4.0","platform":"linux","problems":[)"
      R"({"kind":"error","source":"go","message":"open \u003cvault\u003e/…: permission denied","count":1},)"
      R"j({"kind":"crash","source":"go","message":"fatal error: \u003cvault\u003e \u0026 \"…\"","stack":"thread 1:\nmain()","count":3}]})j");
}

TEST(ReportJson, ReadBackAndRefused) {
  // One problem without a stack and one with it, so the round trip also covers a key that is left
  // out: missing on the way back must equal empty on the way in.
  ProblemReport want = Problems({Error(), {"crash", "go", "panic: x", "thread 1:", 2}});
  base::JsonWriter w;
  w.Value(want);
  auto o = base::jsonfields::Parse(*w.Finish());
  ASSERT_TRUE(o.ok());
  auto got = ReadProblemReport(*o);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  // The comparison covers every field of the report and of each problem, in list order, so a field
  // that is written but not read, or the reverse, shows up here.
  EXPECT_EQ(*got, want);

  UsageReport week = Week("2026-W01", {"graph", "notes"});
  base::JsonWriter u;
  u.Value(week);
  auto read_week = ReadUsageReport(*base::jsonfields::Parse(*u.Finish()));
  ASSERT_TRUE(read_week.ok());
  EXPECT_EQ(*read_week, week);

  // All four are well-formed JSON with one wrong type each: an object for the list, a number for a
  // problem, a text for the count and a number for the version. Missing keys are not the cause,
  // since those read as empty.
  for (const char* bad : {R"({"problems":{}})", R"({"problems":[3]})",
                          R"({"problems":[{"count":"1"}]})", R"({"version":7})"}) {
    EXPECT_FALSE(ReadProblemReport(*base::jsonfields::Parse(bad)).ok()) << bad;
  }
  // A single text is not taken as a list of one, and a list is refused if an element is not a
  // text.
  for (const char* bad : {R"({"features":"notes"})", R"({"features":[1]})"}) {
    EXPECT_FALSE(ReadUsageReport(*base::jsonfields::Parse(bad)).ok()) << bad;
  }
}

}  // namespace
}  // namespace tavry::hubreports
