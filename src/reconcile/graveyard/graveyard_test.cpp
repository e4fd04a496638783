/*
 * Takes one Graveyard through replacing, sorting, removing and resetting in a single sequence, so
 * each check rests on the calls before it.
 */
#include "reconcile/graveyard/graveyard.h"

#include <gtest/gtest.h>

namespace tavry::reconcile {
namespace {

TEST(Graveyard, ListsNewestFirstThenByPath) {
  Graveyard g;
  g.Set({vsync::NoteID{1}, "b.md", "B", 10});
  g.Set({vsync::NoteID{2}, "a.md", "A", 10});
  g.Set({vsync::NoteID{3}, "c.md", "C", 20});
  g.Set({vsync::NoteID{1}, "z.md", "B", 10});  // replaces the first entry
  std::vector<std::string> paths;
  for (const TrashedNote& t : g.List()) paths.push_back(t.path);
  // Time 20 comes first; the two at time 10 follow by path, "a.md" before "z.md".
  EXPECT_EQ(paths, (std::vector<std::string>{"c.md", "a.md", "z.md"}));
  g.Remove(vsync::NoteID{3});
  EXPECT_FALSE(g.Get(vsync::NoteID{3}));
  EXPECT_EQ(g.Get(vsync::NoteID{2})->title, "A");
  EXPECT_EQ(g.IDs().size(), 2u);
  g.Reset({});
  EXPECT_TRUE(g.List().empty());
}

}  // namespace
}  // namespace tavry::reconcile
