/*
 * Runs TitleFor over a table of metadata titles and file names, covering the choice of title, the
 * cutting of the stem and the fixed fallback.
 */
#include "pagerender/title.h"

#include <gtest/gtest.h>

namespace tavry::pagerender {
namespace {

TEST(TitleFor, PrefersAPlausibleMetaTitleThenTheFileStem) {
  struct Case {
    const char* meta;
    const char* file;
    const char* want;
  };
  // Length counts runes, not bytes: "abc" has three and is refused, "Über" has four and passes. "
  // .pdf" has its dot at index 1, so its stem is a lone space, which trims to nothing.
  const Case cases[] = {
      {"  Annual Report  ", "x.pdf", "Annual Report"},
      {"report.pdf", "C:\\scans\\Invoice 2024.pdf", "Invoice 2024"},
      {"Notes.DOCX", "a/b/minutes.final.pdf", "minutes.final"},
      {"UnTitled", "plan.pdf", "plan"},
      {"Untitled Document", "plan", "plan"},
      {"abc", "plan.pdf", "plan"},
      {"a/b title", "plan.pdf", "plan"},
      {"a\\b title", "plan.pdf", "plan"},
      {"Über", "plan.pdf", "Über"},
      {"", ".pdf", ".pdf"},
      {"", "dir/", "dir"},
      {"", "", "Untitled document"},
      {"none", "/", "Untitled document"},
      {"", " .pdf", "Untitled document"},
      {"", "a/.", "Untitled document"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TitleFor(c.meta, c.file), c.want) << c.meta << " | " << c.file;
  }
}

}  // namespace
}  // namespace tavry::pagerender
