/*
 * Checks FormatTime and ParseTime against tables of layouts, texts and zones, with many expected
 * instants given relative to one shared constant. The fixture pins the process's time zone before
 * each test and restores the earlier state afterwards, so local results do not depend on the
 * machine. Failures of ParseTime are compared by their whole message.
 */
#include "base/time_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tavry::base {
namespace {

// Local time is Berlin's for every test here: an offset of +01:00 in winter and +02:00 in summer.
class TimeLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Copied before setenv runs, because the pointer from getenv may not survive a change to the
    // environment.
    if (old != nullptr) old_tz_ = old;
    had_tz_ = old != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    // localtime_r need not look at TZ again by itself, so the change is applied here.
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_tz_;
  // Tells an unset TZ from one set to an empty string, which old_tz_ alone could not.
  bool had_tz_ = false;
};

constexpr int64_t kMarch9 = 1709978400500;  // 2024-03-09T10:00:00.5Z

TEST_F(TimeLayoutTest, FormatsEachLayout) {
  // The last case lies before the epoch: -1 ms has to split into second -1 and 999 ms, since
  // rounding toward zero would give second 0 with a negative fraction.
  struct Case {
    std::string_view layout;
    int64_t ms;
    Zone zone;
    std::string want;
  } cases[] = {
      {kRFC3339, kMarch9, Zone::kUTC, "2024-03-09T10:00:00Z"},
      {kRFC3339Nano, kMarch9, Zone::kUTC, "2024-03-09T10:00:00.5Z"},
      {kRFC3339Nano, kMarch9 - 500, Zone::kUTC, "2024-03-09T10:00:00Z"},
      {kRFC3339Nano, kMarch9, Zone::kLocal, "2024-03-09T11:00:00.5+01:00"},
      {kRFC3339, 1720000000000, Zone::kLocal, "2024-07-03T11:46:40+02:00"},
      {"15:04:05.000", kMarch9 + 20, Zone::kUTC, "10:00:00.520"},
      {kDateOnly, kMarch9, Zone::kLocal, "2024-03-09"},
      {kShortDate, kMarch9, Zone::kLocal, "Mar 9, 2024"},
      {kLogPrefix, kMarch9, Zone::kLocal, "2024/03/09 11:00:00"},
      {kRFC3339Nano, -1, Zone::kUTC, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTime(c.layout, c.ms, c.zone), c.want) << c.layout;
  }
}

TEST_F(TimeLayoutTest, ParsesEachLayout) {
  // An offset in the text wins over the zone: 05:30 at -04:30 is 10:00 UTC. Without one the zone
  // decides, so Berlin's midnight comes 3600000 ms before the UTC one.
  struct Case {
    std::string_view layout, text;
    Zone zone;
    int64_t want;
  } cases[] = {
      {kRFC3339, "2024-03-09T10:00:00.5Z", Zone::kUTC, kMarch9},
      {kRFC3339, "2024-03-09T11:00:00.500999+01:00", Zone::kLocal, kMarch9},
      {kRFC3339Nano, "2024-03-09T05:30:00-04:30", Zone::kUTC, kMarch9 - 500},
      {kRFC3339Nano, "2024-03-09T10:00:00.5Z", Zone::kUTC, kMarch9},
      {kDateOnly, "2024-03-09", Zone::kUTC, 1709942400000},
      {kDateOnly, "2024-03-09", Zone::kLocal, 1709938800000},
      {kShortDate, "mar 9, 2024", Zone::kLocal, 1709938800000},
      {kLogPrefix, "2024/03/09 11:00:00", Zone::kLocal, kMarch9 - 500},
  };
  for (const auto& c : cases) {
    auto got = ParseTime(c.layout, c.text, c.zone);
    // Ends the test on a failed parse, so the value below is read only when there is one.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST_F(TimeLayoutTest, RejectsWithTheMessagesOfTheFormats) {
  // The quoted rest starts at the element that failed, not at the offending character: "3-09" for
  // a month lacking its zero. 2023 is no leap year, hence its February 29 is out of range.
  struct Case {
    std::string_view layout, text, want;
  } cases[] = {
      {kDateOnly, "2024-3-09",
       R"(parsing time "2024-3-09" as "2006-01-02": cannot parse "3-09" as "01")"},
      {kDateOnly, "2024-13-01", R"(parsing time "2024-13-01": month out of range)"},
      {kDateOnly, "2023-02-29", R"(parsing time "2023-02-29": day out of range)"},
      {kDateOnly, "2024-03-09x", R"(parsing time "2024-03-09x": extra text: "x")"},
      {kDateOnly, "2024/03/09",
       R"(parsing time "2024/03/09" as "2006-01-02": cannot parse "/03/09" as "-")"},
      {kRFC3339, "2024-03-09T10:00:00",
       R"(parsing time "2024-03-09T10:00:00" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
      {"15:04:05.000", "10:00:00.5",
       R"(parsing time "10:00:00.5" as "15:04:05.000": cannot parse ".5" as ".000")"},
  };
  for (const auto& c : cases) {
    auto got = ParseTime(c.layout, c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

}  // namespace
}  // namespace tavry::base
