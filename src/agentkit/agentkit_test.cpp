// The kit texts hold what agents are told to look for, in the order they are told it.
#include "agentkit/agentkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavry::agentkit {
namespace {

// Looks for each part from the end of the match before it, so parts cannot overlap and a repeated
// part needs a second occurrence. In "a b a" the parts a, b, a are found at 0, 2 and 4, while b,
// a, b fails at the last b. Taking the earliest match leaves the most text for the parts that
// follow.
void ExpectInOrder(std::string_view text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& p : parts) {
    size_t found = text.find(p, at);
    // ASSERT_NE leaves this helper at the first missing part, because `found` would then be npos
    // and give no place to search on from.
    ASSERT_NE(found, std::string_view::npos) << p << " missing or out of order";
    at = found + p.size();
  }
}

TEST(AgentKit, SkillHoldsItsSectionsAndNamesInOrder) {
  // The front matter has to begin at the very first character, so this is a prefix check and not a
  // search.
  EXPECT_TRUE(Skill().starts_with("---\nname: tavry\ndescription: "));
  ExpectInOrder(Skill(), {"## At the start of a session",
                          "`tavry_memory`",
                          "`Memory.md`",
                          "`recent_changes`",
                          "## Looking things up",
                          "`search`",
                          "in:",
                          "updated:",
                          "by:",
                          "::",
                          "`read_note`",
                          "`note_graph`",
                          "`path`",
                          "`cocited`",
                          "`possible`",
                          "links:",
                          "from:",
                          "near:",
                          "`ask`",
                          "## Changing notes",
                          "`version`",
                          "`propose_edit`",
                          "`edit_note`",
                          "`append_to_note`",
                          "`create_note`",
                          "`rename_note`",
                          "`move_note`",
                          "`trash_note`",
                          "`properties`",
                          "`set_property`",
                          "`remove_property`",
                          "## Remembering",
                          "\"Log\"",
                          "## Tidying your memory",
                          "## When something fails",
                          "not found",
                          "paused",
                          "expired",
                          "Preferences under Agents"});
}

TEST(AgentKit, MemoryHoldsItsRulesInOrder) {
  // `edit_note` stands between "6. " and "7. ", so it must turn up after the sixth number and
  // still be followed by a seventh.
  ExpectInOrder(Memory(), {"`Memory.md`", "---\ntype:", "owner:", "related:", "## Summary",
                           "## Log", " · ", "1. ", "2. ", "3. ", "4. ", "5. ", "6. ", "`edit_note`",
                           "7. ", "## Tidying", "one run", "## The person's own notes"});
}

}  // namespace
}  // namespace tavry::agentkit
