// Who a note is shared with and what people are called, through the page's methods over a real
// vault opened as a person, with scopes founded on this device.
#include <gtest/gtest.h>

#include <string>

#include "base/crypto.h"
#include "base/fs.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "sharing/note_sharing.h"
#include "tavry/config/app_config.h"
#include "tavry/host/errors.h"
#include "tavry/service/scope_methods_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry {
namespace {

using appshell::Json;

using testing::kOther;
using testing::ScopeMethodsTest;

// Drives the scope methods by name through Ok, ErrorOf and Call, comparing JSON answers and exact
// error texts. Three of the tests start from OpenShared, which founds Trip and then Crew, puts a
// second member into both and shares Plan.md into Trip, so Loose.md stays behind as the unshared
// case. Changes are made either by a page method or by Edit, which commits straight into a scope's
// document, and the next read has to show them. The last test opens a vault without a coordinator
// and checks the answers in that state.
TEST_F(ScopeMethodsTest, ScopesAudiencesAndCandidates) {
  ASSERT_NO_FATAL_FAILURE(OpenShared());
  const Json scopes = Ok("Scopes", Json::array());
  ASSERT_EQ(scopes.size(), 2u);
  // OpenShared founds Trip first, yet Crew is expected at index 0: the list does not follow the
  // order of founding.
  EXPECT_EQ(scopes[0]["name"], "Crew");
  EXPECT_EQ(scopes[1]["name"], "Trip");
  EXPECT_EQ(scopes[1]["id"], base::Hex(trip_));
  EXPECT_EQ(scopes[1]["notes"], 1);
  // One fewer than the two people NoteAudience lists below for the same scope.
  EXPECT_EQ(scopes[1]["members"], 1);
  EXPECT_EQ(scopes[1]["mine"], true);

  const Json plan = Ok("NoteAudience", {"Plan.md"});
  EXPECT_EQ(plan["scope"], base::Hex(trip_));
  ASSERT_EQ(plan["scopes"].size(), 1u);
  EXPECT_EQ(plan["inherited"], false);
  EXPECT_EQ(plan["invites"], Json::array());
  ASSERT_EQ(plan["people"].size(), 2u);
  for (const Json& p : plan["people"]) {
    EXPECT_EQ(p["scope"], base::Hex(trip_));
    // Comparing with a bool checks both people in one loop: only the other member can be named
    // from here, and only the remaining entry is this person.
    EXPECT_EQ(p["canName"], p["id"] == kOther) << p.dump();
    EXPECT_EQ(p["me"], p["id"] != kOther) << p.dump();
  }
  const Json empty = {{"scope", ""},
                      {"scopes", Json::array()},
                      {"people", Json::array()},
                      {"invites", Json::array()},
                      {"inherited", false}};
  // An unshared note still answers with every key present. "Elsewhere" was never created, but the
  // folder methods pass the path on without looking up a note, so it gives the same empty answer
  // where a missing note is an error.
  EXPECT_EQ(Ok("NoteAudience", {"Loose.md"}), empty);
  EXPECT_EQ(Ok("FolderAudience", {"Elsewhere"}), empty);
  EXPECT_EQ(Ok("FolderScopes", {"Elsewhere"}), Json::array());

  // The candidates leave out the scope that carries the note, and this person everywhere.
  const Json candidates = Ok("NoteShareCandidates", {"Plan.md"});
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0]["scope"], base::Hex(crew_));
  EXPECT_EQ(candidates[0]["name"], "Crew");
  ASSERT_EQ(candidates[0]["people"].size(), 1u);
  EXPECT_EQ(candidates[0]["people"][0]["id"], kOther);
  // No scope carries this folder, so none is left out and both Trip and Crew offer candidates.
  EXPECT_EQ(Ok("FolderShareCandidates", {"Elsewhere"}).size(), 2u);

  // A folder granted into Crew: Crew shares it, and only Trip's people are candidates.
  ASSERT_TRUE(base::MakeDirs(root_dir_ + "/Work", 0755).ok());
  // The directory was made directly on disk, so the coordinator is told of it here; the next line
  // dereferences the id for "Work" unchecked and needs it to exist.
  ASSERT_TRUE(c_->folders().FolderCreated("Work").ok());
  const std::string work = *c_->notes().IDForPath("Work");
  // The grant is recorded under the folder's id, not its path.
  Edit(crew_, [&](crdt::Doc& doc) { ASSERT_TRUE(notedoc::AddScopeFolder(doc, work, 300).ok()); });
  const Json granted = Ok("FolderScopes", {"Work"});
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_EQ(granted[0]["id"], base::Hex(crew_));
  const Json folder = Ok("FolderAudience", {"Work"});
  EXPECT_EQ(folder["scope"], base::Hex(crew_));
  EXPECT_EQ(folder["people"].size(), 2u);
  EXPECT_EQ(folder["inherited"], false);
  const Json beside = Ok("FolderShareCandidates", {"Work"});
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_EQ(beside[0]["scope"], base::Hex(trip_));

  EXPECT_EQ(ErrorOf("NoteAudience", {"Missing.md"}), "no such note: Missing.md");
  EXPECT_EQ(ErrorOf("NoteShareCandidates", {"Missing.md"}), "no such note: Missing.md");
  // The path is index 0 in the argument list; messages count from one.
  EXPECT_EQ(ErrorOf("NoteAudience", Json::array()), "argument 1 is not text");
}

TEST_F(ScopeMethodsTest, SelfNameAndNamesGivenInAShare) {
  ASSERT_NO_FATAL_FAILURE(OpenShared());
  // Read once before the names are given: what the audience keeps gives way to them.
  const Json unnamed = Ok("NoteAudience", {"Plan.md"});
  for (const Json& p : unnamed["people"]) EXPECT_EQ(p["name"], "");
  // Spaces and the line break around the name are trimmed before it is kept.
  ASSERT_TRUE(Call("SetSelfName", {"  Ann \n"}).ok());
  EXPECT_EQ(Ok("SelfName", Json::array()), "Ann");
  EXPECT_TRUE(events_.WaitFor("vault:changed"));
  ASSERT_TRUE(Call("NameShareMember", {base::Hex(trip_), kOther, " Bob "}).ok());
  const Json named = Ok("NoteAudience", {"Plan.md"});
  // A name given to somebody else comes back as "name", while the name this person chose comes
  // back as "selfName".
  for (const Json& p : named["people"]) {
    if (p["id"] == kOther) {
      EXPECT_EQ(p["name"], "Bob");
    } else {
      EXPECT_EQ(p["selfName"], "Ann");
    }
  }
  // At most 64 code points, trimmed again after the cut.
  ASSERT_TRUE(Call("SetSelfName", {std::string(63, 'a') + " " + std::string(6, 'b')}).ok());
  // 63 + 1 + 6 makes 70 code points. The cut at 64 keeps the 63 letters and the space, and the
  // second trim drops that space.
  EXPECT_EQ(Ok("SelfName", Json::array()), std::string(63, 'a'));
  ASSERT_TRUE(Call("SetSelfName", {std::string(35, 'x') + "\xc3\xa9" + std::string(34, 'y')}).ok());
  // The accented letter is two bytes but one code point, so 35 + 1 + 28 makes 64. A cut counted in
  // bytes would keep only 27 of the last letters.
  EXPECT_EQ(Ok("SelfName", Json::array()),
            std::string(35, 'x') + "\xc3\xa9" + std::string(28, 'y'));

  const std::string trip = base::Hex(trip_);
  // Each row spoils one argument only, so the expected text belongs to that check alone.
  const struct {
    Json args;
    std::string error;
  } refusals[] = {
      {{"xyz", kOther, "Bob"}, "not a scope id: \"xyz\""},
      {{trip, "", "Bob"}, "there is nobody to name"},
      {{trip, kOther, " \t"}, "a name given to somebody can be changed but not removed"},
      {{trip, "0d000000000000000000000000000099", "Bob"},
       "this share has no such person and no invitation waiting for one"},
      {{trip, kOther}, "argument 3 is not text"},
  };
  for (const auto& r : refusals) EXPECT_EQ(ErrorOf("NameShareMember", r.args), r.error) << r.args;
}

TEST_F(ScopeMethodsTest, AccessChangesAndStoppingAShare) {
  ASSERT_NO_FATAL_FAILURE(OpenShared());
  // Flags left out of a change read as false, so this asks for reading only. The id belongs to
  // nobody here and is refused even though the call is a preview.
  const Json nobody = Json::array({Json{{"id", "0123456789abcdef"}, {"read", true}}});
  EXPECT_EQ(ErrorOf("ApplyAccess", {"Loose.md", false, nobody, true}), "nobody here is 0123 4567");
  // With nothing to change, a preview succeeds with no steps and reports that nothing was applied.
  EXPECT_EQ(Ok("ApplyAccess", {"Loose.md", false, Json::array(), true}),
            (Json{{"steps", Json::array()}, {"applied", false}}));
  EXPECT_EQ(ErrorOf("ApplyAccess", {"Loose.md", false, "x", true}),
            "argument 3 is not a list of access changes");
  // The empty list passes as argument 3, so the missing preview flag is what fails.
  EXPECT_EQ(ErrorOf("ApplyAccess", {"Loose.md", false, Json::array()}),
            "argument 4 is not true or false");

  ASSERT_TRUE(Call("StopSharing", {"Plan.md", false}).ok());
  EXPECT_EQ(Ok("NoteAudience", {"Plan.md"})["scopes"], Json::array());
  EXPECT_EQ(ErrorOf("StopSharing", {"Plan.md"}), "argument 2 is not true or false");
}

// A vault whose coordinator did not open: the lists are empty, the rest refuse, and the self name
// is still kept for the next vault.
TEST_F(ScopeMethodsTest, WithoutACoordinator) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"Plan.md", "# Plan\n"}}));
  EXPECT_EQ(Ok("Scopes", Json::array()), Json::array());
  for (const char* method :
       {"NoteAudience", "FolderScopes", "FolderAudience", "NoteShareCandidates",
        "FolderShareCandidates", "ApplyAccess", "StopSharing"}) {
    // ApplyAccess and StopSharing get too few arguments here, yet the missing coordinator is
    // reported, because it is looked up before the flags are read.
    EXPECT_EQ(ErrorOf(method, {"Plan.md"}), kSyncNotAvailable) << method;
  }
  EXPECT_EQ(ErrorOf("NameShareMember", {std::string(32, 'a'), kOther, "Bob"}), kSyncNotAvailable);
  ASSERT_TRUE(Call("SetSelfName", {"Ann"}).ok());
  EXPECT_EQ(Ok("SelfName", Json::array()), "Ann");
  // The name is read back from the app's configuration, which does not depend on this vault's
  // coordinator.
  EXPECT_EQ(LoadAppConfig().person_name, "Ann");
}

}  // namespace
}  // namespace tavry
