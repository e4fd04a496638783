/*
 * Checks which notes pass the mention, agent, comment, property and task filters. The first test
 * plugs in-memory fakes into the vault's provider slots, runs each filter over four fixed paths
 * and then swaps or clears the slots to see the answers vanish. The second writes real notes and
 * reads properties and tasks back through the vault. Order matters in both: providers, or the
 * templates folder, are set before the filters that depend on them are built.
 */
#include <gmock/gmock.h>

#include "vault/vault_test_util.h"
#include "vaultsearch/query.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;

// People: "ann" names a1, "team" names a1 and b2. Notes: n1 mentions a1, n2 mentions b2, n3 both.
// Agents edited n1 ("Helper") and n2 ("Other"); n1 has an open thread with the user, n2 a resolved
// one.
class Engine : public NoteMentions,
               public NoteAgents,
               public NoteComments,
               public NoteBodies,
               public NoteBodyChanges {
 public:
  // An unknown word such as "zed" names nobody, which must make the filter reject every note
  // rather than drop the condition.
  std::vector<std::string> MentionTargets(const std::string& word) override {
    if (word == "ann") return {"a1"};
    if (word == "bob") return {"b2"};
    return {};
  }
  std::vector<std::string> NoteMentionIDs(const std::string& path) override {
    if (path == "n1") return {"a1"};
    if (path == "n2") return {"b2"};
    if (path == "n3") return {"b2", "a1"};
    return {};
  }
  // The lambda spells out its return type because its branches return braced lists, from which
  // none can be deduced.
  std::function<std::vector<std::string>(const std::string&)> NoteAgentEdits() override {
    return [](const std::string& path) -> std::vector<std::string> {
      if (path == "n1") return {"Helper"};
      if (path == "n2") return {"Other"};
      return {};
    };
  }
  // The fields are open, resolved, mine. n3 has an open thread without the user, so it tells
  // "open" apart from "open" plus "me".
  std::function<CommentState(const std::string&)> NoteCommentStates() override {
    return [](const std::string& path) {
      if (path == "n1") return CommentState{1, 0, true};
      if (path == "n2") return CommentState{0, 1, false};
      if (path == "n3") return CommentState{1, 0, false};
      return CommentState{};
    };
  }
  // Bodies play no part here; the override lets the object fill the bodies slot, through which
  // NoteBodyChanges is reached.
  std::optional<std::string> NoteBody(const std::string&) override { return std::nullopt; }
  // The exchange returns the list and leaves an empty one, so a second call reports nothing.
  std::vector<std::string> ChangedBodies() override { return std::exchange(changed, {}); }
  std::vector<std::string> changed = {"n1"};
};

// Only mentions, without the extensions.
class PlainMentions : public NoteMentions {
 public:
  std::vector<std::string> MentionTargets(const std::string&) override { return {"a1"}; }
  std::vector<std::string> NoteMentionIDs(const std::string&) override { return {"a1"}; }
};

class NoteFiltersTest : public VaultTest {
 protected:
  // The notes among n0..n3 that pass.
  static std::vector<std::string> Passing(const std::optional<PathPredicate>& keep) {
    // n0 is unknown to the fakes, so a filter that lets everything through shows up as an extra
    // entry.
    std::vector<std::string> out;
    for (const char* n : {"n0", "n1", "n2", "n3"}) {
      // `keep` is dereferenced unchecked: pass only a filter that has a value.
      if ((*keep)(n)) out.push_back(n);
    }
    return out;
  }
};

TEST_F(NoteFiltersTest, FiltersOverTheEngine) {
  // An empty word list yields no filter at all, which differs from a filter that rejects every
  // note.
  EXPECT_FALSE(v_->filters().MentionFilter({}).has_value());
  EXPECT_FALSE(v_->filters().AgentFilter({}).has_value());
  EXPECT_FALSE(v_->filters().CommentFilter({}).has_value());
  EXPECT_TRUE(Passing(v_->filters().MentionFilter({"ann"})).empty())
      << "no provider: nothing passes";
  EXPECT_TRUE(v_->providers().BodyChanges().empty());

  // One object fills three slots. Comment states have no slot of their own and come from the
  // mentions provider, as body changes come from the bodies provider.
  auto engine = std::make_shared<Engine>();
  v_->providers().SetNoteMentions(engine);
  v_->providers().SetNoteAgents(engine);
  v_->providers().SetNoteBodies(engine);
  struct Case {
    std::string name;
    std::optional<PathPredicate> keep;
    std::vector<std::string> want;
  } cases[] = {
      {"mention one", v_->filters().MentionFilter({"ann"}), {"n1", "n3"}},
      {"mention both", v_->filters().MentionFilter({"ann", "bob"}), {"n3"}},
      {"mention nobody", v_->filters().MentionFilter({"zed"}), {}},
      {"any agent", v_->filters().AgentFilter({"agents"}), {"n1", "n2"}},
      {"agent by name", v_->filters().AgentFilter({"HELPER"}), {"n1"}},
      {"open and me", v_->filters().CommentFilter({"open", "me"}), {"n1"}},
      {"resolved", v_->filters().CommentFilter({"resolved"}), {"n2"}},
      {"any thread", v_->filters().CommentFilter({"any"}), {"n1", "n2", "n3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Passing(c.keep), c.want) << c.name;
  // The first call drains the fake's list and the second finds it empty, so these two lines cannot
  // be swapped.
  EXPECT_THAT(v_->providers().BodyChanges(), ElementsAre("n1"));
  EXPECT_TRUE(v_->providers().BodyChanges().empty());

  // PlainMentions does not implement NoteComments, so replacing the engine also takes the comment
  // states away.
  v_->providers().SetNoteMentions(std::make_shared<PlainMentions>());
  v_->providers().SetNoteAgents(nullptr);
  EXPECT_TRUE(Passing(v_->filters().AgentFilter({"agents"})).empty()) << "no agents provider";
  EXPECT_TRUE(Passing(v_->filters().CommentFilter({"open"})).empty());
}

TEST_F(NoteFiltersTest, SearchReadsPropsAndTasksFromTheIndex) {
  Put("a.md", "---\nstatus: draft\n---\n# A\n- [ ] write it due:2024-05-01\n");
  Put("b.md", "---\nstatus: done\n---\n# B\n- [x] shipped\n");
  Put("T/t.md", "# Template\n- [ ] a task in a template\n");
  // Must come before the task checks: T/t.md holds an open task, so it is the folder setting that
  // keeps it out.
  ASSERT_TRUE(v_->settings().UpdateSettings([](Settings& s) { s.templates_folder = "T"; }).ok());
  EXPECT_EQ(v_->AllNoteProps().size(), 2u);
  auto props = v_->filters().PropFilterOf(vaultsearch::ParseQuery("status=draft"), 0);
  ASSERT_TRUE(props.has_value());
  EXPECT_TRUE((*props)("a.md"));
  EXPECT_FALSE((*props)("b.md"));
  // A query without a property condition gives no filter, not one that rejects everything.
  EXPECT_FALSE(v_->filters().PropFilterOf(vaultsearch::ParseQuery("plain words"), 0).has_value());

  auto open = v_->filters().TaskFilter(vaultsearch::ParseQuery("task:open"), 0);
  ASSERT_TRUE(open.has_value());
  EXPECT_TRUE((*open)("a.md"));
  EXPECT_FALSE((*open)("b.md"));
  EXPECT_FALSE((*open)("T/t.md")) << "templates never pass";

  std::vector<std::string> groups;
  // b.md is listed although its one task is ticked, so the groups are not limited to open tasks.
  for (const auto& g : v_->Tasks()) groups.push_back(g.rel_path + ":" + g.name);
  EXPECT_THAT(groups, ::testing::UnorderedElementsAre("a.md:A", "b.md:B"));
}

}  // namespace
}  // namespace tavry::vault
