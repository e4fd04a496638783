// Agents' property edits over a real vault folder: values typed as front matter holds them, one
// line of the file changed, the refusals leaving the file as it was.
#include <gtest/gtest.h>

#include "app/agent_test_util.h"
#include "app/app.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_history.h"

namespace tavry::app {
namespace {

using nlohmann::json;

// A vault with a plain note, a whiteboard, a template and a private note. The writer has roles on
// Shared and Templates but none on Private, which lets the tests tell a protected folder from an
// unreadable one.
class AgentProps : public ::testing::Test {
 protected:
  AgentProps()
      : vault_({{"Shared/Plan.md", "---\nstatus: draft\n---\n\n# Plan\n"},
                {"Shared/Board.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n"},
                {"Templates/Daily.md", "# Daily\n"},
                {"Private/Secret.md", "# Secret\n"}}),
        writer_(vault_.Agent({{"Shared", "writer"}, {"Templates", "writer"}})),
        app_(vault_.shell()) {
    (void)vault_.v().settings().UpdateSettings(
        [](vault::Settings& s) { s.templates_folder = "Templates"; });
  }
  // Must be declared before the caller and the app, as both are built from it and members are
  // initialised in order of declaration.
  AgentVault vault_;
  Caller writer_;
  App app_;
};

// Sets values of each type one after another on the same note, so later cases run on a file that
// already holds the earlier properties.
TEST_F(AgentProps, ValuesAreTypedWrittenAsOneLineAndMarkedAsTheAgents) {
  // Each line is a fragment the file must contain. For the list only the line of its key is given,
  // and for null there is no line end, so the test doesn't fix how the rest is laid out.
  const struct {
    const char* key;
    json value;
    const char* line;  // in the file
  } cases[] = {
      {"due", "2024-05-01", "due: 2024-05-01\n"},
      {" done ", "true", "done: true\n"},
      {"score", 1.5, "score: 1.5\n"},
      {"big", 1e21, "big: 1000000000000000000000\n"},
      {"about", "two\nlines", "about: two lines\n"},
      {"tags", json::array({"a", 2}), "tags:\n"},
      {"status", nullptr, "status:"},
  };
  for (const auto& c : cases) {
    // The note is named without its extension, and the answer must still carry the full path.
    auto w = app_.SetProperty("Shared/Plan", c.key, c.value, writer_);
    ASSERT_TRUE(w.ok()) << c.key << ": " << w.error().Text();
    EXPECT_EQ(w->path, "Shared/Plan.md");
    EXPECT_EQ(w->id.size(), 32u);
    EXPECT_FALSE(w->unchanged) << c.key;
    EXPECT_NE(w->before, w->version) << c.key;
    EXPECT_NE(vault_.Disk("Shared/Plan.md").find(c.line), std::string::npos)
        << c.key << "\n"
        << vault_.Disk("Shared/Plan.md");
  }
  auto props = app_.NoteProperties("Shared/Plan.md", writer_);
  ASSERT_TRUE(props.ok() && props->has_value());
  // The string "true" was sent and a bool comes back: the type follows from how front matter reads
  // the text, not from the JSON type.
  EXPECT_EQ((**props).at("done").kind, JsonReady::Kind::kBool);
  EXPECT_EQ((**props).at("score").text, "1.5");
  EXPECT_EQ((**props).at("tags").items.size(), 2u);
  EXPECT_EQ((**props).at("status").kind, JsonReady::Kind::kNull);
  // Whatever happened to the properties, the body below the closing marker must be as it was.
  EXPECT_TRUE(vault_.Disk("Shared/Plan.md").ends_with("---\n\n# Plan\n"));

  // The value holds one zero-width space, which must be removed from the file and counted once as
  // hidden.
  auto cleaned = app_.SetProperty("Shared/Plan.md", "owner", "A\u200Bna", writer_);
  ASSERT_TRUE(cleaned.ok());
  EXPECT_EQ(cleaned->sanitized.hidden, 1);
  EXPECT_NE(vault_.Disk("Shared/Plan.md").find("owner: Ana\n"), std::string::npos);

  // The newest version in the history must name the client and run of the agent, which shows that
  // the edit ran under its provenance.
  auto history = vault_.c().history().History("Shared/Plan.md");
  ASSERT_TRUE(history.ok());
  ASSERT_FALSE(history->empty());
  EXPECT_EQ(history->back().prov.client, "claude");
  EXPECT_EQ(history->back().prov.run, "run-1");
}

// Writing "draft" over the fixture's "draft" and removing a missing key both succeed without
// making a new version.
TEST_F(AgentProps, SameValuesAndAbsentKeysAnswerUnchanged) {
  auto same = app_.SetProperty("Shared/Plan", "status", "draft", writer_);
  ASSERT_TRUE(same.ok()) << same.error().Text();
  EXPECT_TRUE(same->unchanged);
  EXPECT_EQ(same->version, same->before);
  auto absent = app_.RemoveProperty("Shared/Plan", "nothing", writer_);
  ASSERT_TRUE(absent.ok());
  EXPECT_TRUE(absent->unchanged);
  // The spaces around the key are trimmed before the lookup, so this removes the real property and
  // does count as a change.
  auto removed = app_.RemoveProperty("Shared/Plan", " status ", writer_);
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(removed->unchanged);
  EXPECT_EQ(vault_.Disk("Shared/Plan.md").find("status"), std::string::npos);
}

// Runs each refusal and then compares the files with the copies taken at the start, so a write
// hidden behind a returned error would show.
TEST_F(AgentProps, RefusalsWriteNothing) {
  const std::string before = vault_.Disk("Shared/Plan.md");
  const std::string board = vault_.Disk("Shared/Board.svg");
  // The same folder with a lesser role. This caller may read the note, so the refusal is
  // ErrNotPermitted, while the private note is reported to the writer as missing.
  Caller reader = vault_.Agent({{"Shared", "reader"}});
  const struct {
    const char* note;
    const char* key;
    json value;
    // Held by reference, so both callers must outlive the table; one is a local of the test and
    // the other belongs to the fixture.
    const Caller& caller;
    base::Error want;
  } cases[] = {
      {"Shared/Plan", "id", "x", writer_, ErrProperty},
      {"Shared/Plan", "", "x", writer_, ErrProperty},
      {"Shared/Plan", "a:b", "x", writer_, ErrProperty},
      {"Shared/Plan", "k", json::object({{"a", 1}}), writer_, ErrProperty},
      {"Shared/Plan", "k", json::array({json::array({1})}), writer_, ErrProperty},
      {"Shared/Plan", "k", "x", reader, ErrNotPermitted},
      {"Private/Secret", "k", "x", writer_, ErrNoSuchNote},
      {"Templates/Daily", "k", "x", writer_, ErrTemplatesFolder},
  };
  for (const auto& c : cases) {
    auto w = app_.SetProperty(c.note, c.key, c.value, c.caller);
    ASSERT_FALSE(w.ok()) << c.note << " " << c.key;
    EXPECT_TRUE(base::Is(w.error(), c.want)) << c.note << " " << c.key << ": " << w.error().Text();
  }
  // " id " must be refused like "id", which holds only if the key is trimmed before it is
  // compared.
  for (const char* key : {"id", " id ", ""}) {
    auto w = app_.RemoveProperty("Shared/Plan", key, writer_);
    ASSERT_FALSE(w.ok()) << key;
    EXPECT_TRUE(base::Is(w.error(), ErrProperty)) << w.error().Text();
  }
  EXPECT_TRUE(
      base::Is(app_.RemoveProperty("Shared/Plan", "status", reader).error(), ErrNotPermitted));
  EXPECT_EQ(vault_.Disk("Shared/Plan.md"), before);
  EXPECT_EQ(vault_.Disk("Shared/Board.svg"), board);
}

// A whiteboard has no Markdown front matter, so its properties are kept in a metadata element of
// the SVG. They are written and read through the same two methods as those of a note.
TEST_F(AgentProps, AWhiteboardsPropertiesLiveInItsSvg) {
  auto w = app_.SetProperty("Shared/Board.svg", "status", "draft", writer_);
  ASSERT_TRUE(w.ok()) << w.error().Text();
  EXPECT_FALSE(w->unchanged);
  // The file is compared only after this flush, so that pending projections have reached the disk.
  vault_.c().live().FlushProjections();
  const std::string disk = vault_.Disk("Shared/Board.svg");
  EXPECT_NE(disk.find("<metadata data-tavry=\"properties\"><![CDATA[\nstatus: draft\n"),
            std::string::npos)
      << disk;
  auto props = app_.NoteProperties("Shared/Board.svg", writer_);
  ASSERT_TRUE(props.ok() && props->has_value()) << disk;
  EXPECT_EQ((**props).at("status").text, "draft");
}

}  // namespace
}  // namespace tavry::app
