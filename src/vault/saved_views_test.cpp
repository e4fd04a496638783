/*
 * Checks saved views and navigation state through a vault on disk. Tests either write with
 * ViewStore and inspect the file, or put a hand-made file in place and read it, which reaches
 * input the setters would not write. Expected JSON is compared as exact text, so a change in key
 * order or indentation fails here.
 */
#include "vault/saved_views.h"

#include <gmock/gmock.h>

#include "base/fs.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;

class SavedViewsTest : public VaultTest {
 protected:
  std::string Read(const std::string& rel) { return base::ReadFile(root_ + "/" + rel).value(); }
};

// A writer built without an indent gives compact text, unlike the two-space files ViewStore
// writes.
template <typename T>
std::string Json(const T& v) {
  base::JsonWriter w;
  w.Value(v);
  return w.Finish().value();
}

TEST_F(SavedViewsTest, CleaningChecksInOrder) {
  // Each is one byte over its limit. Among the cases, the first view lacks both id and name and
  // must report the id; the last has a leading space that trimming removes, leaving 1001 bytes.
  std::string long_id(65, 'i'), long_name(121, 'n'), long_query(1001, 'q');
  struct Case {
    SavedView in;
    std::string error;
  } cases[] = {
      {{"", "", "", false}, "a saved view needs an id"},
      {{long_id, "name", "", false}, "a saved view needs an id"},
      {{"id", "  \t", "", false}, "a saved view needs a name"},
      {{"id", long_name, "", false}, "the name is too long"},
      {{"id", "n", " " + long_query, false}, "the query is too long"},
  };
  for (const auto& c : cases) {
    auto cleaned = CleanSavedView(c.in);
    ASSERT_FALSE(cleaned.ok()) << c.error;
    EXPECT_EQ(cleaned.error().Text(), c.error);
  }
  // `shared` passes through cleaning unchanged; it is ViewStore that clears it.
  EXPECT_EQ(*CleanSavedView({"id", "  Open tasks ", " task:open\n", true}),
            (SavedView{"id", "Open tasks", "task:open", true}));
  EXPECT_THAT(NewSavedViewID(), ::testing::MatchesRegex("[0-9a-f]{16}"));
  EXPECT_NE(NewSavedViewID(), NewSavedViewID());
}

TEST_F(SavedViewsTest, PersonalViews) {
  EXPECT_TRUE(v_->views().PersonalViews().empty());
  ASSERT_TRUE(
      v_->views()
          .SetPersonalViews(
              {{"a", " First ", "x", true}, {"b", "Second", "", false}, {"a", "Again", "", false}})
          .ok());
  // The second "a" is dropped, `shared` is gone though passed as true, and the empty query is
  // still written.
  EXPECT_EQ(Read(".tavry/savedviews.json"),
            "{\n  \"views\": [\n    {\n      \"id\": \"a\",\n      \"name\": \"First\",\n      "
            "\"query\": \"x\"\n    },\n"
            "    {\n      \"id\": \"b\",\n      \"name\": \"Second\",\n      \"query\": \"\"\n    "
            "}\n  ]\n}");
  // The valid "c" comes first, yet the failure of "d" keeps both out; the read below still finds
  // the earlier pair.
  auto bad = v_->views().SetPersonalViews({{"c", "Third", "", false}, {"d", " ", "", false}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "a saved view needs a name");
  EXPECT_THAT(v_->views().PersonalViews(), ElementsAre(SavedView{"a", "First", "x", false},
                                                       SavedView{"b", "Second", "", false}));

  // The 65-byte id drops just its own view, and both views with id "k" come back, since only
  // writing removes repeats.
  Put(".tavry/savedviews.json",
      R"({"views": [{"id": ")" + std::string(65, 'x') +
          R"(", "name": "n"}, {"id": "k", "name": " kept ", "shared": true}, {"id": "k", "name": "twin"}]})");
  EXPECT_THAT(v_->views().PersonalViews(),
              ElementsAre(SavedView{"k", "kept", "", false}, SavedView{"k", "twin", "", false}));
  Put(".tavry/savedviews.json", R"({"views": 7})");
  EXPECT_TRUE(v_->views().PersonalViews().empty());
}

// Ids for the notes that still exist.
class Ids : public NoteIdentity {
 public:
  std::optional<std::string> IDForPath(const std::string& path) override {
    if (path == "B.md" || path == "D.md") return "id-" + path;
    return std::nullopt;
  }
  std::optional<std::string> PathForID(const std::string& id) override {
    // Cuts off the "id-" prefix, so "id-B.md" gives "B.md"; ids such as "gone-A" find no path.
    if (id == "id-B.md" || id == "id-D.md") return id.substr(3);
    return std::nullopt;
  }
};

TEST_F(SavedViewsTest, ViewStateDefaultsAndRoundTrip) {
  EXPECT_EQ(Json(v_->views().CurrentViewState()),
            R"({"allNotesExpanded":true,"history":[],"historyIndex":-1})");
  ViewState s;
  s.all_notes_expanded = false;
  // The search and daily entries have no path and must stay; the scroll of -3 shows that negative
  // values are kept.
  s.history = {{"note", "a.md", "", "", 12},
               {"search", "", "", "q1", 0},
               {"daily", "", "2024-05-01", "", -3}};
  s.history_index = 1;
  s.tasks_collapsed = {"a.md", ""};
  s.tasks_by_date = true;
  ASSERT_TRUE(v_->views().SetViewState(s).ok());
  EXPECT_EQ(base::Lstat(root_ + "/.tavry/viewstate.json")->st_mode & 0777, 0600u);
  // The empty path does not survive the round trip.
  s.tasks_collapsed = {"a.md"};
  EXPECT_EQ(v_->views().CurrentViewState(), s);
  EXPECT_EQ(Json(s.history[1]), R"({"kind":"search","id":"q1","scroll":0})");
}

TEST_F(SavedViewsTest, HistoryDropsWhatNoLongerResolves) {
  v_->settings().SetNoteIdentity(std::make_shared<Ids>());
  auto history = [](int index) {
    return R"({"history": [{"kind": "note", "rel": {"id": "gone-A"}}, {"kind": "note", "rel": {"id": "id-B.md"}},
        {"kind": "note", "rel": {"id": "gone-C"}}, {"kind": "note", "rel": {"id": "id-D.md"}},
        {"kind": "tag", "rel": {"id": "gone-E"}, "scroll": 120.5}], "historyIndex": )" +
           std::to_string(index) + "}";
  };
  // 9 falls to 8 and then 7 as two notes are dropped, and is capped at 2, the last of three kept
  // entries. 0 falls to -1 with the first note.
  struct Case {
    int stored, want;
  } cases[] = {{3, 1}, {2, 1}, {0, -1}, {9, 2}};
  for (const auto& c : cases) {
    Put(".tavry/viewstate.json", history(c.stored));
    ViewState got = v_->views().CurrentViewState();
    EXPECT_EQ(got.history_index, c.want) << c.stored;
    EXPECT_EQ(got.all_notes_expanded, false) << "a key missing from the file reads as false";
    ASSERT_EQ(got.history.size(), 3u);
    EXPECT_EQ(got.history[0].rel, "B.md");
    EXPECT_EQ(got.history[1].rel, "D.md");
    EXPECT_EQ(got.history[2], (HistoryEntry{"tag", "", "", "", 121}))
        << "other kinds stay, rounded";
  }
  // Each has one wrong type and gives the struct's defaults, not the values used for missing keys.
  // A fraction is accepted for scroll but not for historyIndex.
  for (const char* bad :
       {R"({"history": [{"kind": "note", "scroll": "12"}]})", R"({"historyIndex": 1.5})", "[]"}) {
    Put(".tavry/viewstate.json", bad);
    EXPECT_EQ(v_->views().CurrentViewState(), ViewState{}) << bad;
  }
}

}  // namespace
}  // namespace tavry::vault
