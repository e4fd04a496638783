// Presence through the method table: reports recorded for this device, reports that name no
// note dropped without an error, and the preferences kept in the settings file and followed by
// every open vault.
#include <gtest/gtest.h>

#include "reconcile/coordinator/inside_test_util.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;

using PresenceMethodsTest = MethodTableTest;

TEST_F(PresenceMethodsTest, ReportsAreKeptForThisDeviceAndPreferencesFollow) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}, {"Notes.md", "# Notes\n"}}));
  RuntimePtr rt = Svc().Rt({1});
  EXPECT_EQ(Ok("PresenceSettings", Json::array()), (Json{{"publish", true}, {"show", true}}));

  Json doc = Ok("OpenDoc", {"Plan.md"});
  Ok("ReportPresence", {"Plan.md", 2, 4, doc["version"]});
  PresenceState s = rt->Presence().State();
  EXPECT_TRUE(s.present);
  EXPECT_EQ(s.note, *Inside(*rt->Coordinator()).index().IDForPath("Plan.md"));
  EXPECT_EQ(s.anchor, 2);
  EXPECT_EQ(s.head, 4);
  EXPECT_FALSE(rt->Presence().ReportCaret(s.note, 2, 4, doc["version"]));  // the same again

  Ok("ReportCursor", {"Notes.md", 10.5, -3, {"e1"}});
  s = rt->Presence().State();
  EXPECT_TRUE(s.pointer);
  EXPECT_EQ(s.selection, std::vector<std::string>{"e1"});
  Ok("ClearCursor", Json::array());
  EXPECT_FALSE(rt->Presence().State().pointer);

  // Reports naming no note of this vault change nothing and raise nothing.
  const PresenceState before = rt->Presence().State();
  Ok("ReportPresence", {"Missing.md", 0, 0, ""});
  Ok("ReportPresence", {"../outside.md", 0, 0, ""});
  Ok("ReportSharedPresence", {"0123456789abcdef0123456789abcd", 0, 0, ""});
  Ok("ReportSharedCursor", {"zz", 1, 1, Json::array()});
  EXPECT_EQ(rt->Presence().State(), before);
  EXPECT_EQ(Ok("NotePresence", {"Plan.md"}), Json::array());
  EXPECT_EQ(Ok("NotePresence", {"Missing.md"}), Json());
  EXPECT_EQ(Ok("NotePeople", {"Plan.md"}), Json::array());
  EXPECT_EQ(Ok("PresencePeers", Json::array()), 0);

  // Turning publishing off leaves the note; the choice is stored for every vault.
  Ok("SetPresenceSettings", {false, true});
  EXPECT_FALSE(rt->Presence().State().present);
  EXPECT_FALSE(rt->Presence().State().publish);
  EXPECT_EQ(Ok("PresenceSettings", Json::array()), (Json{{"publish", false}, {"show", true}}));
  Ok("SetPresenceSettings", {true, false});
  EXPECT_EQ(Ok("PresenceSettings", Json::array()), (Json{{"publish", true}, {"show", false}}));
  Ok("LeavePresence", Json::array());
}

}  // namespace
}  // namespace tavry
