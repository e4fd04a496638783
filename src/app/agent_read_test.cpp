// The agent reads over a real vault folder: an agent granted the folder Shared names its notes
// loosely, reads their facts, the graph around them and what changed, and never learns of the
// notes in Private.
#include <gtest/gtest.h>

#include "app/agent_test_util.h"
#include "app/app.h"
#include "base/clock.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry::app {
namespace {

// One real vault serves each test: Open, Other and Third in Shared refer to each other, while
// Secret in Private links Open and is linked from it. The agent holds the reader role on Shared
// alone, so anything of Secret that shows up in an agent answer is a leak.
class AgentReads : public ::testing::Test {
 protected:
  AgentReads()
      : vault_({{"Shared/Open.md", "# Open\n\nSee [[Secret]] and [[Other]].\n"},
                {"Shared/Other.md",
                 "---\nabout: \"[[Open]]\"\nscore: 1.50\nlist: [a, 2]\n---\n# Other\n\nBack to "
                 "[[Open]].\n"},
                {"Shared/Third.md", "# Third\n\nLinks [[Open]] and [[Other]].\n"},
                {"Private/Secret.md", "# Secret\n\nLinks [[Open]].\n"}}),
        agent_(vault_.Agent({{"Shared", "reader"}})),
        app_(vault_.shell()) {}

  // The lookup is dereferenced unchecked, so pass only a path the vault holds an id for. The
  // folder Shared is asked for this way too.
  std::string IdOf(const std::string& path) { return *vault_.c().notes().IDForPath(path); }

  // Must stay the first member: agent_ and app_ are built from it, and members are constructed in
  // declaration order and destroyed in reverse.
  AgentVault vault_;
  Caller agent_;
  App app_;
};

TEST_F(AgentReads, ResolveNamesReadableNotesOnly) {
  // Accepted spellings of one note: the plain path, a leading slash, blanks around it, no
  // extension, and the note's id.
  const std::pair<std::string, std::string> found[] = {
      {"Shared/Open.md", "Shared/Open.md"},       {"/Shared/Open.md", "Shared/Open.md"},
      {" Shared/Open ", "Shared/Open.md"},        {"Shared/Open", "Shared/Open.md"},
      {IdOf("Shared/Open.md"), "Shared/Open.md"},
  };
  for (const auto& [ref, path] : found) {
    auto resolved = app_.ResolveNote(ref, agent_);
    ASSERT_TRUE(resolved.ok()) << ref << ": " << resolved.error().Text();
    EXPECT_EQ(*resolved, path) << ref;
  }
  // Refused references: a hidden note by name and by id, a note that does not exist, blanks only,
  // and a folder's id. The texts must be equal too, or an agent could tell a hidden note from a
  // missing one.
  for (const std::string& ref :
       {std::string("Private/Secret"), IdOf("Private/Secret.md"), std::string("Shared/Nothing"),
        std::string("  "), IdOf("Shared")}) {
    auto resolved = app_.ResolveNote(ref, agent_);
    ASSERT_FALSE(resolved.ok()) << ref;
    EXPECT_TRUE(base::Is(resolved.error(), ErrNoSuchNote)) << ref;
    EXPECT_EQ(resolved.error().Text(), "app: no such note");
  }
  // The same reference resolves for the UI caller, which shows that the grant caused the refusal
  // above and not the way the path was written.
  EXPECT_EQ(*app_.ResolveNote("Private/Secret", UICaller()), "Private/Secret.md");
}

TEST_F(AgentReads, FactsOfANote) {
  auto info = app_.NoteFacts("Shared/Open.md", agent_);
  ASSERT_TRUE(info.ok()) << info.error().Text();
  EXPECT_EQ(info->id, IdOf("Shared/Open.md"));
  EXPECT_EQ(info->title, "Open");
  EXPECT_GT(info->modified, 0);
  EXPECT_EQ(info->author, "");
  // A note outside the grant and a missing one there answer alike.
  auto secret = app_.NoteFacts("Private/Secret.md", agent_);
  auto missing = app_.NoteFacts("Private/Missing.md", agent_);
  ASSERT_FALSE(secret.ok());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(secret.error().Text(), missing.error().Text());
  // A title is the last path element without its extension. The edges matter: a trailing slash is
  // dropped first, an empty path gives "." and a path of slashes alone gives "/".
  EXPECT_EQ(TitleFromPath("a/Plan.md"), "Plan");
  EXPECT_EQ(TitleFromPath("a/b/"), "b");
  EXPECT_EQ(TitleFromPath(""), ".");
  EXPECT_EQ(TitleFromPath("//"), "/");
}

TEST_F(AgentReads, GraphAroundANote) {
  auto edges = app_.NoteGraph("Shared/Open.md", {}, agent_);
  ASSERT_TRUE(edges.ok()) << edges.error().Text();
  // Flags are set while walking the edges, so the test does not depend on their order. Each stands
  // for one way Open is tied to a note: its own link to Other, the link from Third, and the
  // "about" property in Other.
  bool link = false, backlink = false, property = false;
  for (const GraphEdge& e : edges->edges) {
    EXPECT_NE(e.path, "Private/Secret.md");
    EXPECT_FALSE(e.title.empty());
    if (e.kind == "link" && e.path == "Shared/Other.md" && e.from.empty()) link = true;
    if (e.kind == "backlink" && e.path == "Shared/Third.md") backlink = e.reason == "linked from";
    if (e.kind == "property_of" && e.path == "Shared/Other.md") {
      property = e.label == "about" && e.from.empty() && e.reason == "has it as about";
    }
  }
  EXPECT_TRUE(link);
  EXPECT_TRUE(backlink);
  EXPECT_TRUE(property);
  auto ui = app_.NoteGraph("Shared/Open.md", {}, UICaller());
  ASSERT_TRUE(ui.ok());
  // Secret is tied to Open by links, so the UI caller, who may read it, must get more edges than
  // the agent.
  EXPECT_GT(ui->edges.size(), edges->edges.size());

  GraphAsk one;
  // With room for one edge the backlink is the one kept, and `cut` tells the caller that more
  // existed. The unlimited answer above must not set it.
  one.limit = 1;
  auto first = app_.NoteGraph("Shared/Open.md", one, agent_);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->edges.size(), 1u);
  EXPECT_TRUE(first->cut);
  EXPECT_EQ(first->edges[0].kind, "backlink");
  EXPECT_FALSE(edges->cut);

  // Third links Open directly, so the path from Open is a single step, walked against the link and
  // therefore a backlink.
  GraphAsk chain;
  chain.mode = "path";
  chain.to = "Shared/Third.md";
  auto steps = app_.NoteGraph("Shared/Open.md", chain, agent_);
  ASSERT_TRUE(steps.ok()) << steps.error().Text();
  ASSERT_EQ(steps->edges.size(), 1u);
  EXPECT_EQ(steps->edges[0].kind, "backlink");
  // Open links Secret directly, yet the agent gets an error instead of a path that would confirm
  // the note exists.
  chain.to = "Private/Secret.md";
  EXPECT_FALSE(app_.NoteGraph("Shared/Open.md", chain, agent_).ok());
  chain.to = "";
  EXPECT_EQ(app_.NoteGraph("Shared/Open.md", chain, agent_).error().Text(),
            "path needs the other note");

  GraphAsk cocited;
  cocited.mode = "cocited";
  auto with = app_.NoteGraph("Shared/Open.md", cocited, agent_);
  ASSERT_TRUE(with.ok());
  for (const GraphEdge& e : with->edges) EXPECT_NE(e.path, "Private/Secret.md");

  GraphAsk bad;
  bad.mode = "nearby";
  EXPECT_EQ(app_.NoteGraph("Shared/Open.md", bad, agent_).error().Text(),
            "no graph mode \"nearby\" (neighbors, path, cocited, possible)");
}

TEST_F(AgentReads, PropertiesAsJson) {
  auto props = app_.NoteProperties("Shared/Other.md", agent_);
  ASSERT_TRUE(props.ok()) << props.error().Text();
  ASSERT_TRUE(props->has_value());
  base::JsonWriter w;
  w.BeginObject();
  // Two dereferences: the outer one opens the result, the inner one the optional that is empty for
  // a note without properties.
  for (const auto& [key, value] : **props) {
    w.Key(key);
    WriteJson(w, value);
  }
  w.EndObject();
  // The keys come out sorted, although the note has score before list, and 1.50 keeps its final
  // zero because the number is written from its text.
  EXPECT_EQ(*w.Finish(), R"({"about":"[[Open]]","list":["a",2],"score":1.50})");
  // Only the note's id in its front matter, or none at all: no properties.
  auto none = app_.NoteProperties("Shared/Open.md", agent_);
  // Having no properties is a success without a value. Only a note the agent may not read is an
  // error.
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(app_.NoteProperties("Private/Secret.md", agent_).ok());
}

TEST_F(AgentReads, ChangesSinceATime) {
  // A limit of 0 does not cut the list: all three Shared notes come back. The first entry's time
  // is the bound used at the end, so no entry may carry a later one.
  auto all = app_.ChangesSince(0, 0, agent_);
  ASSERT_TRUE(all.ok()) << all.error().Text();
  ASSERT_EQ(all->size(), 3u);
  for (const NoteInfo& info : *all) {
    EXPECT_TRUE(info.path.starts_with("Shared/")) << info.path;
    EXPECT_FALSE(info.id.empty());
    EXPECT_EQ(info.modified % 1000, 0);
  }
  // The limit counts notes the caller may read: two of the agent's three here, and all four for
  // the UI caller below, whose limit is not reached.
  EXPECT_EQ(app_.ChangesSince(0, 2, agent_)->size(), 2u);
  EXPECT_EQ(app_.ChangesSince(0, 500, UICaller())->size(), 4u);
  // A note changed exactly at the time given is not newer than it.
  EXPECT_TRUE(app_.ChangesSince((*all)[0].modified, 0, agent_)->empty());
}

}  // namespace
}  // namespace tavry::app
