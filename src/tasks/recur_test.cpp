/*
 * Tests recurrence values, the shifted task text and the strict date format directly, without
 * going through Parse.
 */
#include "tasks/internal/recur.h"

#include <gtest/gtest.h>

#include "tasks/internal/attrs.h"

namespace tavry::tasks::internal {
namespace {

TEST(Recurrence, ValuesAndNormalForms) {
  // An empty second string means that the value is refused.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"day", "1d"}, {"week", "1w"}, {"month", "1m"},  {"year", "1y"}, {"2w", "2w"},
      {"+3d", "3d"}, {"+01d", "1d"}, {"999y", "999y"}, {"0d", ""},     {"1h", ""},
      {"1000d", ""}, {"weekly", ""}, {"d", ""},        {"+d", ""},     {"-1d", ""},
      {"+0d", ""},   {"1 d", ""},    {"Week", ""},     {"", ""},
  };
  for (const auto& [in, want] : cases) {
    std::optional<Every> every = ParseEvery(in);
    EXPECT_EQ(every ? NormalForm(*every) : "", want) << in;
  }
}

TEST(Recurrence, NextOccurrenceMovesCountedDates) {
  // January 31 plus a month is clamped to the last day of February, the 29th in 2024; the token
  // "every:month" keeps its spelling.
  EXPECT_EQ(NextOccurrence("Pay rent due:2024-01-31 every:month"),
            "Pay rent due:2024-02-29 every:month");
  EXPECT_EQ(NextOccurrence("do:2024-12-31 every:1d"), "do:2025-01-01 every:1d");
  EXPECT_EQ(NextOccurrence("every:week"), std::nullopt);
  EXPECT_EQ(NextOccurrence("due:2024-01-01"), std::nullopt);
  // A recurrence in a code span does not count, so this text has none.
  EXPECT_EQ(NextOccurrence("due:2024-01-01 `every:week`"), std::nullopt);
}

TEST(Dates, StrictYearMonthDay) {
  EXPECT_TRUE(ParseDate("2024-02-29"));
  EXPECT_TRUE(ParseDate("0000-01-01"));
  // "2024-1-010" and "20240-1-01" are ten characters long, so a check of the length alone would
  // not refuse them.
  for (std::string_view bad : {"2023-02-29", "2024-00-10", "2024-01-00", "2024-1-010", "2024/01/01",
                               " 2024-01-01", "20240-1-01", "２０２４-01-01"}) {
    EXPECT_FALSE(ParseDate(bad)) << bad;
  }
  EXPECT_EQ(FormatDate({.year = 7, .month = 3, .day = 9}), "0007-03-09");
  // Four digits is a minimum width; a longer year is not cut.
  EXPECT_EQ(FormatDate({.year = 12345, .month = 12, .day = 31}), "12345-12-31");
}

}  // namespace
}  // namespace tavry::tasks::internal
