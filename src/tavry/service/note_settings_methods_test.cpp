// The vault's settings record and navigation view state through the method table, over real
// vault folders: pins in their order and across renames, the daily folder in the vault's shared
// record, the view state's history, and the lookups beside them.
#include <gtest/gtest.h>

#include "reconcile/coordinator/records/vault_records.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;
namespace fs = std::filesystem;

using NoteSettingsTest = MethodTableTest;

TEST_F(NoteSettingsTest, PinsKeepTheirOrderAndFollowRenames) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"a.md", "# a\n"}, {"b.md", "# b\n"}, {"c.md", "# c\n"}}));
  for (const char* p : {"a.md", "b.md", "c.md"}) Ok("Pin", {p});
  Json s = Ok("Pin", {"a.md"});
  EXPECT_EQ(s["pinned"], Json({"a.md", "b.md", "c.md"})) << "pinning again changes nothing";
  EXPECT_EQ(Ok("Unpin", {"x.md"})["pinned"], Json({"a.md", "b.md", "c.md"}));
  EXPECT_EQ(Ok("SetPinOrder", Json::array({Json({"c.md", "a.md", "x.md"})}))["pinned"],
            Json({"c.md", "a.md", "b.md"}));
  EXPECT_EQ(Ok("SetPinOrder", Json::array({Json::array()}))["pinned"],
            Json({"c.md", "a.md", "b.md"}));

  Ok("SetLastOpenNote", {"b.md"});
  Ok("SetDailyScrollDate", {"2026-12-01"});
  EXPECT_EQ(Ok("RenameNote", {"b.md", "Bee"}), "Bee.md");
  s = Ok("GetSettings", Json::array());
  EXPECT_EQ(s["pinned"], Json({"c.md", "a.md", "Bee.md"})) << s.dump();
  EXPECT_EQ(s["dailyScrollDate"], "2026-12-01");
  EXPECT_EQ(Ok("Unpin", {"a.md"})["pinned"], Json({"c.md", "Bee.md"}));

  // The last open note is kept by its id, so the next opening finds it under its new name.
  Restart();
  BindMethodTable(b_, Svc());
  ASSERT_TRUE(Svc().opening().OpenPath({1}, root_dir_).ok());
  ASSERT_NE(Svc().CoordinatorWait({1}, std::chrono::seconds(30)).coord, nullptr);
  s = Ok("GetSettings", Json::array());
  EXPECT_EQ(s["lastOpenNote"], "Bee.md") << s.dump();
  EXPECT_EQ(s["pinned"], Json({"c.md", "Bee.md"}));

  auto bad = Call("SetPinOrder", Json::array({Json({"a.md", "../x.md"})}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "not a path in this vault: \"../x.md\"");
}

// Within the session as well as at the next opening: a rename, a move into a folder and a rename
// of that folder each leave it naming the note, and another setting saved meanwhile keeps it.
TEST_F(NoteSettingsTest, TheLastOpenNoteFollowsItsNote) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"b.md", "# b\n"}, {"Work/keep.md", "# keep\n"}}));
  auto last_open = [&] { return Ok("GetSettings", Json::array())["lastOpenNote"]; };
  Ok("SetLastOpenNote", {"b.md"});
  EXPECT_EQ(Ok("RenameNote", {"b.md", "Bee"}), "Bee.md");
  EXPECT_EQ(last_open(), "Bee.md");
  Ok("SetDailyScrollDate", {"2026-12-01"});
  EXPECT_EQ(Ok("Move", {"Bee.md", "Work"}), "Work/Bee.md");
  EXPECT_EQ(last_open(), "Work/Bee.md");
  EXPECT_EQ(Ok("RenameFolder", {"Work", "Desk"}), "Desk");
  EXPECT_EQ(last_open(), "Desk/Bee.md");
  Ok("SetDailyScrollDate", {"2026-12-02"});

  Restart();
  BindMethodTable(b_, Svc());
  ASSERT_TRUE(Svc().opening().OpenPath({1}, root_dir_).ok());
  ASSERT_NE(Svc().CoordinatorWait({1}, std::chrono::seconds(30)).coord, nullptr);
  EXPECT_EQ(last_open(), "Desk/Bee.md");
  EXPECT_EQ(Ok("GetSettings", Json::array())["dailyScrollDate"], "2026-12-02");
}

TEST_F(NoteSettingsTest, TheDailyFolderGoesIntoTheVaultsSharedRecord) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  EXPECT_EQ(Ok("GetSettings", Json::array())["dailyNotesFolder"], "Daily Notes");
  EXPECT_EQ(Ok("SetDailyFolder", {"Journal"})["dailyNotesFolder"], "Journal");
  auto c = Svc().CoordinatorOf({1});
  ASSERT_NE(c, nullptr);
  // With no folder of its own a device takes the vault's.
  EXPECT_EQ(c->records().AdoptDailyFolder("").first, "Journal");

  // A new device reads the folder back from the settings file.
  Restart();
  BindMethodTable(b_, Svc());
  ASSERT_TRUE(Svc().opening().OpenPath({1}, root_dir_).ok());
  EXPECT_EQ(Ok("GetSettings", Json::array())["dailyNotesFolder"], "Journal");
}

TEST_F(NoteSettingsTest, ViewStateHistoryDropsDeletedNotes) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"a.md", "# a\n"}, {"b.md", "# b\n"}, {"Work/c.md", "c\n"}}));
  Json fresh = Ok("GetViewState", Json::array());
  EXPECT_EQ(fresh,
            (Json{{"allNotesExpanded", true}, {"history", Json::array()}, {"historyIndex", -1}}));

  Json state = {{"allNotesExpanded", false},
                {"history",
                 {{{"kind", "note"}, {"rel", "a.md"}, {"scroll", 10.5}},
                  {{"kind", "folder"}, {"rel", "Work"}, {"scroll", -10.5}},
                  {{"kind", "note"}, {"rel", "b.md"}},
                  {{"kind", "daily"}, {"date", "2026-12-19"}}}},
                {"historyIndex", 3},
                {"tasksCollapsed", {"Work/c.md"}},
                {"tasksHideDone", true}};
  Ok("SetViewState", Json::array({state}));
  Json back = Ok("GetViewState", Json::array());
  ASSERT_EQ(back["history"].size(), 4u) << back.dump();
  EXPECT_EQ(back["history"][0]["scroll"], 11);
  EXPECT_EQ(back["history"][1]["scroll"], -11);
  EXPECT_EQ(back["history"][3]["date"], "2026-12-19");
  EXPECT_EQ(back["tasksCollapsed"], Json({"Work/c.md"}));
  EXPECT_TRUE(back["tasksHideDone"].get<bool>());
  EXPECT_FALSE(back.contains("tasksMine"));
  EXPECT_FALSE(back["allNotesExpanded"].get<bool>());

  // A note entry whose note is gone drops out, and the index still points at the same entry.
  Ok("MoveToTrash", {"b.md"});
  back = Ok("GetViewState", Json::array());
  ASSERT_EQ(back["history"].size(), 3u) << back.dump();
  EXPECT_EQ(back["historyIndex"], 2);
  EXPECT_EQ(back["history"][2]["kind"], "daily");

  auto hostile = Call("SetViewState",
                      Json::array({{{"history", {{{"kind", "note"}, {"rel", "/etc/passwd"}}}}}}));
  ASSERT_FALSE(hostile.ok());
  EXPECT_EQ(hostile.error().Text(), "not a path in this vault: \"/etc/passwd\"");
}

TEST_F(NoteSettingsTest, LookupsBesideTheSettings) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"a.md", "# a\n"}, {"b.md", "# b\n"}}));
  std::string id = Ok("NoteIdentity", {"a.md"}).get<std::string>();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(Ok("NoteIdentity", {"none.md"}), "");

  Ok("SaveNote", {"b.md", "# b\n\nlater\n"});
  Json recent = Ok("RecentNotes", {0});
  ASSERT_GE(recent.size(), 2u) << recent.dump();
  EXPECT_EQ(recent[0]["relPath"], "b.md");
  EXPECT_EQ(Ok("RecentNotes", {-1}).size(), recent.size()) << "a negative limit answers all";
  EXPECT_EQ(Ok("RecentNotes", {1}).size(), 1u);

  EXPECT_EQ(Ok("MissingNoteFiles", Json::array()), Json::array());
  EXPECT_EQ(Ok("ResolveMissingNoteFiles", {true}), 0);
}

// Only what trashed notes alone show counts: a picture a live note shows too stays.
TEST_F(NoteSettingsTest, TheTrashReclaimsWhatOnlyTrashedNotesShow) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"a.md", "# a\n"}, {"b.md", "# b\n"}, {"c.md", "# c\n"}}));
  auto reclaim = [&] { return Ok("TrashReclaimable", Json::array()); };
  EXPECT_EQ(reclaim(), (Json{{"attachments", 0}, {"bytes", 0}, {"sure", true}}));
  const std::string own = Ok("SaveAsset", {"own.png", "b3du"}).get<std::string>();  // "own"
  const std::string both = Ok("SaveAsset", {"both.png", "Ym90aA=="}).get<std::string>();
  Ok("SaveNote", {"a.md", "# a\n\n![](" + own + ")\n![](" + both + ")\n"});
  Ok("SaveNote", {"b.md", "# b\n\n![](" + both + ")\n"});
  Ok("MoveToTrash", {"a.md"});
  EXPECT_EQ(reclaim(), (Json{{"attachments", 1}, {"bytes", 3}, {"sure", true}}));
  Ok("MoveToTrash", {"b.md"});
  EXPECT_EQ(reclaim(), (Json{{"attachments", 2}, {"bytes", 7}, {"sure", true}}));
}

TEST_F(NoteSettingsTest, WithoutAVault) {
  BindMethodTable(b_, Svc());
  for (const char* name : {"GetSettings", "Pin", "SetDailyFolder", "SetViewState", "RecentNotes",
                           "ResolveMissingNoteFiles", "TrashReclaimable"}) {
    auto r = Call(name, Json::array({true}));
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().Text(), app::kNoVaultOpen) << name;
  }
  EXPECT_EQ(Ok("NoteIdentity", {"a.md"}), "");
  EXPECT_EQ(Ok("MissingNoteFiles", Json::array()), Json::array());
}

}  // namespace
}  // namespace tavry
