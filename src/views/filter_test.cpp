/*
 * Checks FilteredNotes against a fake vault of six notes: a table pairs query texts with the paths
 * that must survive, in snapshot order. The table test builds the vault afresh for each case, so
 * the front matter load count it reads belongs to that one run. A second test covers how empty
 * names are filled in and when titles are loaded at all.
 */
#include "views/filter.h"

#include <gtest/gtest.h>

#include "views/vault_test_util.h"

namespace tavry::views {
namespace {

using testing::FakeVault;

// 2024-03-15 12:00 UTC.
constexpr formula::Moment kNow = {1710504000000, 0};
// In milliseconds, like the update times set back from kNow: 1 and 3 hours fall under
// `updated:<1d`, 48 and 240 hours under `updated:>1d`.
constexpr int64_t kHour = 3'600'000;

tasks::Task Task(bool checked, std::string due = "") {
  tasks::Task t;
  t.checked = checked;
  t.due = std::move(due);
  return t;
}

// The template note carries an open task, so its absence from the `task:open` result comes from
// its folder and not from missing data.
FakeVault Vault() {
  FakeVault v;
  v.now = kNow;
  v.templates = "Templates";
  v.notes = {
      {"Templates/t.md", "", kNow.unix_ms - kHour},        {"Work/a.md", "", kNow.unix_ms - kHour},
      {"Work/b.svg", "Board", kNow.unix_ms - 240 * kHour}, {"c.md", "", 0},
      {"Home/d.md", "", kNow.unix_ms - 48 * kHour},        {"m.md", "", kNow.unix_ms - 3 * kHour}};
  v.lists["Templates/t.md"] = {Task(false)};
  v.lists["Work/a.md"] = {Task(false, "2024-03-15"), Task(false, "2024-03-10")};
  // Checked, though due on the same day as a task in Work/a.md: `due:today` must leave this note
  // out while `task:done` finds it.
  v.lists["Home/d.md"] = {Task(true, "2024-03-15")};
  // Capitalized here and lower case in the next note, yet `rating>3` must find this one.
  v.props["c.md"] = frontmatter::ParseInner("Rating: 5").value();
  v.props["m.md"] = frontmatter::ParseInner("rating: 2").value();
  // An empty title counts as none, so c.md must end up with its file name, "c".
  v.titles = {{"Work/a.md", "Alpha"}, {"c.md", ""}};
  v.mentioned = {"m.md"};
  return v;
}

std::vector<std::string> Paths(const std::vector<NoteAt>& notes) {
  std::vector<std::string> out;
  for (const NoteAt& n : notes) out.push_back(n.rel);
  return out;
}

TEST(FilterTest, EveryOperatorFilters) {
  const testing::UtcZone utc;
  using P = std::vector<std::string>;
  const struct {
    const char* query;
    P want;
  } cases[] = {
      {"", {"Work/a.md", "Work/b.svg", "c.md", "Home/d.md", "m.md"}},
      {"in:templates", {"Templates/t.md"}},
      {"in:Templates task:open", {}},  // templates never pass the task filter
      {"in:work", {"Work/a.md", "Work/b.svg"}},
      {"in:/", {"c.md", "m.md"}},
      {"is:whiteboard", {"Work/b.svg"}},
      {"updated:<1d", {"Work/a.md", "m.md"}},  // no update time fails every age filter
      {"updated:>1d", {"Work/b.svg", "Home/d.md"}},
      {"mentions:@ann", {"m.md"}},
      {"comments:open by:agent", {"m.md"}},
      {"links:m", {"m.md"}},
      {"rating>3", {"c.md"}},
      {"-prop:rating", {"Work/a.md", "Work/b.svg", "Home/d.md"}},
      {"task:open", {"Work/a.md"}},
      {"task:done", {"Home/d.md"}},
      {"due:today", {"Work/a.md"}},
      {"due:overdue in:home", {}},
      {"rating<3 in:work", {}},
  };
  for (const auto& c : cases) {
    FakeVault v = Vault();
    ViewSource source = v.Snapshot();
    EXPECT_EQ(Paths(FilteredNotes(v, source, vaultsearch::ParseQuery(c.query))), c.want) << c.query;
    // Front matter is loaded only for property filters.
    EXPECT_EQ(v.props_loads, std::string_view(c.query).find("rating") != std::string_view::npos)
        << c.query;
  }
}

TEST(FilterTest, NotesWithoutNameTakeTheirTitleOrFileName) {
  FakeVault v = Vault();
  ViewSource source = v.Snapshot();
  const std::vector<NoteAt> got = FilteredNotes(v, source, vaultsearch::ParseQuery("in:work"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "Alpha");
  EXPECT_EQ(got[1].name, "Board");
  EXPECT_EQ(FilteredNotes(v, source, vaultsearch::ParseQuery("rating>3"))[0].name, "c");
  EXPECT_EQ(v.titles_loads, 2);  // once per run that meets an unnamed note

  // The one note that passes already has the name "Board"; unnamed notes that were filtered out
  // must not cause a load.
  FakeVault named = Vault();
  ViewSource only_named = named.Snapshot();
  FilteredNotes(named, only_named, vaultsearch::ParseQuery("is:whiteboard"));
  EXPECT_EQ(named.titles_loads, 0);
}

}  // namespace
}  // namespace tavry::views
