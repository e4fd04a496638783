// Who may do what, through the page's methods over a real vault opened as its founder: folder
// rules, agent ceilings, the folder plan, members' roles and removal, a provisional member
// confirmed, the editor's questions about the copy; and every one of them without a coordinator.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "membership/manifest_read.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "tavry/host/errors.h"
#include "tavry/service/method_table_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry {
namespace {

using appshell::Json;

inline const std::string kNewcomer = "0e000000000000000000000000000001";

class MemberMethodsTest : public testing::MethodTableTest {
 protected:
  void OpenAsFounder() {
    WriteIdentity();
    ASSERT_NO_FATAL_FAILURE(OpenWith({{"Projects/Plan.md", "# Plan\n"}}));
    c_ = Svc().CoordinatorOf({1});
    ASSERT_NE(c_, nullptr);
  }
  std::string ErrorOf(const std::string& name, Json args) {
    auto r = Call(name, std::move(args));
    return r.ok() ? "<ok>" : r.error().Text();
  }
  vsync::DocStore& Store() { return reconcile::ScopeStore::Of(*c_); }
  notedoc::MemberMap HomeMembers() {
    return notedoc::Members(Store().Load(vsync::kHomeManifestID).value());
  }
  std::string Me() {
    const Json people = Ok("VaultPeople", Json::array());
    for (const Json& m : people["members"]) {
      if (m["isSelf"] == true) return m["id"];
    }
    return "";
  }

  // How often window 1 was told its vault changed since the events were last cleared.
  int Changed() {
    const std::vector<std::string> names = events_.Names(1);
    return static_cast<int>(std::count(names.begin(), names.end(), "vault:changed"));
  }

  std::shared_ptr<reconcile::Coordinator> c_;
};

TEST_F(MemberMethodsTest, FolderRulesCeilingsAndThePlan) {
  ASSERT_NO_FATAL_FAILURE(OpenAsFounder());
  const std::string me = Me();
  ASSERT_FALSE(me.empty());
  const struct {
    const char* method;
    Json args;
    std::string error;
  } refusals[] = {
      // An allowed role is checked first; a denial's role is never looked at.
      {"SetFolderPermission", {"Nowhere", kNewcomer, true, "boss"}, "\"boss\" is not a role"},
      {"SetFolderPermission",
       {"Nowhere", kNewcomer, false, "boss"},
       "no such folder in this vault"},
      {"SetFolderPermission",
       {"Projects", me, false},
       "you cannot change your own access; "
       "another administrator has to"},
      {"ClearFolderPermission", {"Nowhere", kNewcomer}, "no such folder in this vault"},
      {"SetAgentCeiling",
       {"Projects", "writer"},
       "a ceiling for agents is none, reader, commenter, or none set"},
      {"ApplyFolderPlan",
       {"Projects"},
       "Projects already says what its rules say; there is nothing to apply"},
      {"Access", {"Nowhere.md", false}, "no such note: Nowhere.md"},
      {"SetFolderPermission",
       {"../x", kNewcomer, true, "reader"},
       "not a path in this vault: \"../x\""},
  };
  for (const auto& r : refusals) EXPECT_EQ(ErrorOf(r.method, r.args), r.error) << r.args;

  EXPECT_EQ(Ok("AgentCeilingOf", {"Projects"}), "");
  Ok("SetAgentCeiling", {"Projects", "reader"});
  EXPECT_EQ(Ok("AgentCeilingOf", {"Projects"}), "reader");
  EXPECT_EQ(Ok("AgentCeilingOf", {"Projects/Sub"}), "");  // set on the folder itself only
  Ok("SetAgentCeiling", {"Projects", ""});
  EXPECT_EQ(Ok("AgentCeilingOf", {"Projects"}), "");

  // A full copy: written, commented, and any daily-notes folder used; no thread to reattach.
  EXPECT_EQ(Ok("VaultReadOnly", Json::array()), false);
  EXPECT_EQ(Ok("VaultMayComment", Json::array()), true);
  EXPECT_EQ(Ok("DailyNotesAvailable", Json::array()), true);
  EXPECT_EQ(Ok("ReattachRestoredThreads", {"Unknown.md"}), 0);
  EXPECT_EQ(Ok("ReattachRestoredThreads", {"Projects/Plan.md"}), 0);
}

TEST_F(MemberMethodsTest, RolesRemovalAndConfirmation) {
  ASSERT_NO_FATAL_FAILURE(OpenAsFounder());
  const std::string me = Me();
  const std::string zeros(32, '0');
  const struct {
    const char* method;
    Json args;
    std::string error;
  } refusals[] = {
      {"SetVaultMemberRole", {kNewcomer, "boss"}, "\"boss\" is not a role"},
      {"SetVaultMemberRole", {kNewcomer, "reader"}, "0e00 0000 is not a member of this vault"},
      {"SetVaultMemberRole",
       {me, "reader"},
       "you cannot change your own role; another owner has to"},
      {"SetShareMemberRole", {"zz", kNewcomer, "reader"}, "not a scope id: \"zz\""},
      {"RemoveVaultMember", {me}, "you cannot remove yourself; another owner has to"},
      {"RemoveVaultMember", {kNewcomer}, "0e00 0000 is not a member of this vault"},
  };
  for (const auto& r : refusals) EXPECT_EQ(ErrorOf(r.method, r.args), r.error) << r.args;

  // Nobody of that id: nothing is written, and the windows are told all the same.
  const std::string heads = membership::HeadsKey(Store().Load(vsync::kHomeManifestID).value());
  events_.Clear();
  Ok("ConfirmMember", {kNewcomer});
  EXPECT_EQ(membership::HeadsKey(Store().Load(vsync::kHomeManifestID).value()), heads);
  EXPECT_GE(Changed(), 1);

  // A provisional writer is certified by this person, not only unmarked.
  crdt::Doc doc = Store().Load(vsync::kHomeManifestID).value();
  ASSERT_TRUE(notedoc::PutMember(
                  doc, {.id = kNewcomer, .role = "writer", .added_at = 200, .provisional = true})
                  .ok());
  ASSERT_TRUE(Store().Commit(doc, vsync::kHomeManifestID).ok());
  events_.Clear();
  Ok("ConfirmMember", {kNewcomer});
  const notedoc::Member confirmed = HomeMembers().at(kNewcomer);
  EXPECT_FALSE(confirmed.provisional);
  EXPECT_EQ(confirmed.added_by, me);
  EXPECT_FALSE(confirmed.cert.empty());
  // The commit above tells the windows too, so only some telling is looked for.
  EXPECT_GE(Changed(), 1);
}

// A vault whose coordinator never opened, then no vault at all.
// A vault made under another identity opens, but its founder certified nobody of this one: the
// window's refusals say so and what to do, instead of a bare "not permitted".
TEST_F(MemberMethodsTest, AVaultOfAnotherIdentitySaysSoInItsRefusals) {
  ASSERT_NO_FATAL_FAILURE(OpenAsFounder());
  c_.reset();
  Restart();
  std::filesystem::create_directories(root_ / "other-identity");
  setenv("XDG_CONFIG_HOME", (root_ / "other-identity").c_str(), 1);
  WriteIdentity();
  ASSERT_TRUE(Svc().opening().OpenVault({1}, root_dir_).ok());
  ASSERT_NE(Svc().CoordinatorWait({1}, std::chrono::seconds(30)).coord, nullptr);
  b_ = {};
  BindMethodTable(b_, Svc());
  for (const char* method : {"ReadNote", "OpenDoc"}) {
    auto refused = Call(method, {"Projects/Plan.md"});
    ASSERT_FALSE(refused.ok()) << method;
    EXPECT_TRUE(base::Is(refused.error(), app::ErrNotPermitted)) << method;
    EXPECT_NE(refused.error().Text().find("does not list you as a member"), std::string::npos)
        << refused.error().Text();
  }
}

TEST_F(MemberMethodsTest, WithoutACoordinator) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"Plan.md", "# Plan\n"}}));
  const std::string id(32, 'a');
  const struct {
    const char* method;
    Json args;
  } refused[] = {
      {"FolderPermissions", Json::array()},
      {"SetFolderPermission", {"Work", id, true, "reader"}},
      {"SetFolderGroupPermission", {"Work", id, true, "reader"}},
      {"ClearFolderPermission", {"Work", id}},
      {"ClearFolderGroupPermission", {"Work", id}},
      {"SetAgentCeiling", {"Work", "reader"}},
      {"ApplyFolderPlan", {"Work"}},
      {"Access", {"Plan.md", false}},
      {"ApplyAccess", {"Plan.md", false, Json::array(), true}},
      {"VaultGroups", Json::array()},
      {"ApplyGroup", {true, "", "Team", Json::array(), false, false}},
      {"VaultPeople", Json::array()},
      {"SetVaultMemberRole", {id, "reader"}},
      {"SetShareMemberRole", {id, id, "reader"}},
      {"RemoveVaultMember", {id}},
      {"RemovePersonEverywhere", {id}},
      {"ReplaceMemberKey", {id}},
      {"AddPendingPerson", {"Pat", "reader"}},
      {"CancelVaultInvite", {"link"}},
      {"ConfirmMember", {id}},
      {"NameShareMember", {id, id, "Bob"}},
  };
  for (const auto& r : refused) EXPECT_EQ(ErrorOf(r.method, r.args), kSyncNotAvailable) << r.method;
  EXPECT_EQ(Ok("AgentCeilingOf", {"Work"}), "");
  EXPECT_EQ(Ok("PersonConflicts", Json::array()), Json::array());
  EXPECT_EQ(Ok("VaultReadOnly", Json::array()), false);
  EXPECT_EQ(Ok("VaultMayComment", Json::array()), false);
  EXPECT_EQ(Ok("DailyNotesAvailable", Json::array()), true);
  EXPECT_EQ(Ok("ReattachRestoredThreads", {"Plan.md"}), 0);
  Ok("SetSelfName", {" Ann "});
  EXPECT_EQ(events_.Count("vault:changed"), 0);

  ASSERT_TRUE(Svc().CloseVault({1}).ok());
  Ok("SetSelfName", {"  Bea\t"});
  EXPECT_EQ(Ok("SelfName", Json::array()), "Bea");
  EXPECT_EQ(Ok("DailyNotesAvailable", Json::array()), false);
  EXPECT_EQ(events_.Count("vault:changed"), 0);
}

}  // namespace
}  // namespace tavry
