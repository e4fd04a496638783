// Presence through the method table: reports of this device go to its vault's presence record,
// reports that name no note are dropped without an error, a vault without live sessions shows
// nobody beside this device, and the preferences are kept in the settings file and followed by
// every open vault.
#include <gtest/gtest.h>

#include "syncround/vault_round.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;

using PresenceMethodsTest = MethodTableTest;

TEST_F(PresenceMethodsTest, ReportsReachTheVaultsPresenceAndPreferencesFollow) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}, {"Notes.md", "# Notes\n"}}));
  RuntimePtr rt = Svc().Rt({1});
  syncround::PresenceInNotes& presence = syncround::VaultRound::Of(*rt->Coordinator())->presence();
  EXPECT_EQ(Ok("PresenceSettings", Json::array()), (Json{{"publish", true}, {"show", true}}));
  EXPECT_TRUE(presence.PublishPresence());

  Json doc = Ok("OpenDoc", {"Plan.md"});
  Ok("ReportPresence", {"Plan.md", 2, 4, doc["version"]});
  Ok("ReportCursor", {"Notes.md", 10.5, -3, {"e1"}});
  Ok("ClearCursor", Json::array());
  // Reports naming no note of this vault raise nothing.
  Ok("ReportPresence", {"Missing.md", 0, 0, ""});
  Ok("ReportPresence", {"../outside.md", 0, 0, ""});
  Ok("ReportSharedPresence", {"0123456789abcdef0123456789abcd", 0, 0, ""});
  Ok("ReportSharedCursor", {"zz", 1, 1, Json::array()});
  EXPECT_EQ(Ok("NotePresence", {"Plan.md"}), Json::array());
  EXPECT_EQ(Ok("NotePresence", {"Missing.md"}), Json());
  // Nobody else is in this vault: this person is the one row, and a missing note has none.
  Json people = Ok("NotePeople", {"Plan.md"});
  ASSERT_EQ(people.size(), 1u) << people.dump();
  EXPECT_TRUE(people[0]["me"].get<bool>());
  EXPECT_EQ(Ok("NotePeople", {"Missing.md"}), Json::array());
  EXPECT_EQ(Ok("PresencePeers", Json::array()), 0);

  // Turning publishing off reaches the vault; the choice is stored for every vault.
  Ok("SetPresenceSettings", {false, true});
  EXPECT_FALSE(presence.PublishPresence());
  EXPECT_EQ(Ok("PresenceSettings", Json::array()), (Json{{"publish", false}, {"show", true}}));
  Ok("SetPresenceSettings", {true, false});
  EXPECT_TRUE(presence.PublishPresence());
  EXPECT_EQ(Ok("PresenceSettings", Json::array()), (Json{{"publish", true}, {"show", false}}));
  Ok("LeavePresence", Json::array());
}

}  // namespace
}  // namespace tavry
