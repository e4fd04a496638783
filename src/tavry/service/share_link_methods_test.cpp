// Sharing by link through the page's methods over a real vault opened as a person, its node a
// dev node on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "base/clock.h"
#include "base/path.h"
#include "devnode/node.h"
#include "joinlinks/vault_join_links.h"
#include "keygen/home_keys.h"
#include "membership/confirm_member.h"
#include "membership/manifest_read.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharelinks/link_lab_test_util.h"
#include "sharing/limited_copy.h"
#include "sharing/shared_with_me.h"
#include "tavry/host/identity/revocation.h"
#include "tavry/host/share_link_joins.h"
#include "tavry/service/method_table_test_util.h"
#include "vsync/sharelink/link_seal.h"

namespace tavry {
namespace {

using appshell::Json;

class ShareLinkMethodsTest : public testing::MethodTableTest {
 protected:
  std::string ErrorOf(const std::string& name, Json args) {
    auto r = Call(name, std::move(args));
    return r.ok() ? "<ok>" : r.error().Text();
  }
};

TEST_F(ShareLinkMethodsTest, AFolderLinkIsMadeAndWithdrawn) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Projects/Plan.md", "# Plan\n"}}));
  std::shared_ptr<reconcile::Coordinator> c = Svc().CoordinatorOf({1});
  ASSERT_NE(c, nullptr);
  c->sync().cloud().SetCloudURL("");
  EXPECT_EQ(ErrorOf("CreateFolderShareLink", {"Projects", "Bea", "pw", true, 0}),
            "a share link needs a cloud node; this vault has none");

  auto node = devnode::Node::Start(devnode::Options{});
  ASSERT_TRUE(node.ok()) << node.error().Text();
  c->sync().cloud().SetCloudURL("tcp://" + (*node)->Addresses().front().second);
  const Json link = Ok("CreateFolderShareLink", {"Projects", "Bea", "pw", true, 0});
  EXPECT_EQ(link["role"], "writer");
  EXPECT_EQ(link["id"].get<std::string>().size(), 22u);
  EXPECT_FALSE(link["fragment"].get<std::string>().empty());
  EXPECT_FALSE(link.contains("vault"));
  EXPECT_EQ(Ok("CreateShareLink", {"Projects/Plan.md", "", "", false, 0})["role"], "reader");
  const Json whole = Ok("CreateVaultJoinLink", {" Bea ", "pw", "commenter", 0});
  EXPECT_EQ(whole["vault"], true);
  EXPECT_EQ(whole["role"], "commenter");
  EXPECT_EQ(ErrorOf("CreateVaultJoinLink", {"Bea", "pw", "boss", 0}), "\"boss\" is not a role");
  EXPECT_EQ(ErrorOf("CreateShareLink", {"Nowhere.md", "", "", false, 0}),
            "no such note: Nowhere.md");

  EXPECT_EQ(ErrorOf("CancelShareInvite", {"zz", link["id"]}), "not a scope id: \"zz\"");
  Ok("CancelShareInvite", {link["scope"], link["id"]});
  const vsync::ScopeID scope = *membership::ParseScope(link["scope"].get<std::string>());
  auto doc = c->records().PeekScopeManifest(scope);
  ASSERT_TRUE(doc.ok());
  EXPECT_GT(notedoc::Invites(**doc).at(link["id"].get<std::string>()).revoked_at, 0);
  c->sync().cloud().SetCloudURL("");
}

// The titles of the notes shared with this person in the vault at `root`.
std::vector<std::string> SharedTitles(VaultService& svc, const std::string& root) {
  std::vector<std::string> titles;
  RuntimePtr rt = svc.RuntimeByRoot(root);
  if (rt == nullptr || rt->Coordinator() == nullptr) return titles;
  for (const sharing::SharedNote& n : sharing::SharedWithMe(*rt->Coordinator()).Notes()) {
    titles.push_back(n.title);
  }
  std::sort(titles.begin(), titles.end());
  return titles;
}

// Ann shares out of her vault at a dev node; this device's person (Bea) takes her links through
// the page into one limited copy of Ann's vault.
TEST_F(ShareLinkMethodsTest, AnnsLinksOpenAsOneLimitedCopyEachTakenOnce) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Mine.md", "# Mine\n"}}));
  sharelinks::LinkLab lab;
  lab.sharer.Note("Projects/Plan.md", "# Plan\n");
  const vsync::NoteID ideas = lab.sharer.Note("Ideas.md", "# Ideas\n");
  const envelopes::ShareLink folder = lab.FolderLink("Projects", "writer");
  const std::string pw = sharelinks::kLabPassword;
  {
    // A share into the open vault past its redeem-by time leaves no key behind.
    vsync::LinkBody late = lab.Opened(folder);
    late.limited = false;
    late.grant.redeem_by = base::NowUnixMillis() - 1;
    EXPECT_EQ(ErrorOf("PreviewShareLink", {vsync::SealLink("", late).value(), ""}),
              "vsync: this link has expired");
    EXPECT_FALSE(sharing::LimitedCopy(*Svc().CoordinatorOf({1})).HoldsScope(late.scope));
  }

  EXPECT_EQ(ErrorOf("PreviewShareLink", {folder.fragment, "wrong"}),
            "vsync: wrong password for this link");
  EXPECT_EQ(ErrorOf("JoinShareLink", {folder.fragment, "Bea", ""}), kNotThePreview);
  const Json invitation = Ok("PreviewShareLink", {folder.fragment, pw});
  EXPECT_EQ(invitation["limited"], true);
  EXPECT_FALSE(invitation.contains("vault"));
  EXPECT_EQ(invitation["role"], "writer");
  EXPECT_EQ(invitation["scopeName"], "Projects");
  EXPECT_EQ(invitation["pathChoosable"], true);
  const std::string proposed = invitation["proposedPath"].get<std::string>();
  EXPECT_EQ(base::BasePath(proposed), "Projects");
  // Accepting a link that opens as a copy of its own signs nobody into the open vault, and the
  // link is gone once taken.
  EXPECT_EQ(ErrorOf("AcceptShareLink", {folder.fragment, "Bea"}), kJoinInstead);
  EXPECT_EQ(ErrorOf("JoinShareLink", {folder.fragment, "Bea", ""}), kNotThePreview);

  Ok("PreviewShareLink", {folder.fragment, pw});
  const Json joined = Ok("JoinShareLink", {folder.fragment, "  Bea ", ""});
  EXPECT_EQ(joined["limited"], true);
  const std::string copy = joined["path"].get<std::string>();
  EXPECT_EQ(copy, proposed);
  EXPECT_EQ(SharedTitles(Svc(), copy), std::vector<std::string>{"Plan"});
  // Bea stands in the scope through the link.
  const vsync::ScopeID scope = *membership::ParseScope(invitation["scope"].get<std::string>());
  auto doc = Svc().RuntimeByRoot(copy)->Coordinator()->records().PeekScopeManifest(scope);
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  const notedoc::MemberMap members = notedoc::Members(**doc);
  EXPECT_TRUE(std::any_of(members.begin(), members.end(), [&](const auto& m) {
    return m.second.via_link == folder.id && m.second.role == "writer" && m.second.Active();
  }));
  EXPECT_EQ(ErrorOf("JoinShareLink", {folder.fragment, "Bea", ""}), kNotThePreview);

  // The next link of Ann's vault goes into the same copy, whatever folder the join names.
  const envelopes::ShareLink note = lab.NoteLink(ideas, "reader");
  EXPECT_EQ(Ok("PreviewShareLink", {note.fragment, pw})["proposedPath"], copy);
  const Json again = Ok("JoinShareLink", {note.fragment, "Bea", Folder("Elsewhere")});
  EXPECT_EQ(again["path"], copy);
  EXPECT_EQ(SharedTitles(Svc(), copy), (std::vector<std::string>{"Ideas", "Plan"}));
  // A copy that holds the link's scope already is only opened.
  Ok("PreviewShareLink", {note.fragment, pw});
  EXPECT_EQ(Ok("JoinShareLink", {note.fragment, "Bea", ""})["path"], copy);

  // Declining a limited link leaves the copy alone, and takes the link.
  Ok("PreviewShareLink", {folder.fragment, pw});
  Ok("DeclineShareLink", {folder.fragment});
  EXPECT_EQ(ErrorOf("DeclineShareLink", {folder.fragment}), kNotThePreview);
  EXPECT_EQ(SharedTitles(Svc(), copy), (std::vector<std::string>{"Ideas", "Plan"}));
  Svc().Shutdown();
}

// Without a vault open: a limited link is remembered for the device and declined without a
// coordinator; one past its redeem-by time is refused; a share into an open vault needs one.
TEST_F(ShareLinkMethodsTest, WithNoVaultOpenOnlyLinksOfTheirOwnArePreviewed) {
  WriteIdentity();
  BindMethodTable(b_, Svc());
  sharelinks::LinkLab lab;
  lab.sharer.Note("Projects/Plan.md", "# Plan\n");
  const envelopes::ShareLink folder = lab.FolderLink("Projects", "reader");
  EXPECT_EQ(Ok("PreviewShareLink", {folder.fragment, sharelinks::kLabPassword})["limited"], true);
  EXPECT_EQ(ErrorOf("AcceptShareLink", {folder.fragment, "Bea"}), kSyncNotAvailable);
  Ok("DeclineShareLink", {folder.fragment});

  // The full body sealed into the link itself, as a link without an envelope carries it.
  vsync::LinkBody late = lab.Opened(folder);
  late.grant.redeem_by = base::NowUnixMillis() - 1;
  EXPECT_EQ(ErrorOf("PreviewShareLink", {vsync::SealLink("", late).value(), ""}),
            "vsync: this link has expired");

  // A link into a vault the person has already.
  vsync::LinkBody share = lab.Opened(folder);
  share.limited = false;
  const std::string text = vsync::SealLink("", share).value();
  EXPECT_EQ(ErrorOf("PreviewShareLink", {text, ""}), kOpenVaultFirst);
  EXPECT_EQ(ErrorOf("DeclineShareLink", {text}), kNotThePreview);
}

// Two previews in one vault: the second replaces the first. A grant without a redeem-by time
// never expires here. A folder named for a join that holds files is refused, nothing written.
TEST_F(ShareLinkMethodsTest, TheLatestPreviewIsTheOneTakenAndAFullFolderIsRefused) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Mine.md", "# Mine\n"}}));
  sharelinks::LinkLab lab;
  lab.sharer.Note("Projects/Plan.md", "# Plan\n");
  lab.sharer.Note("Ideas/Idea.md", "# Idea\n");
  const std::string pw = sharelinks::kLabPassword;
  const envelopes::ShareLink first = lab.FolderLink("Projects", "writer");
  vsync::LinkBody lasting = lab.Opened(lab.FolderLink("Ideas", "reader"));
  lasting.grant.redeem_by = 0;
  const std::string second = vsync::SealLink("", lasting).value();
  Ok("PreviewShareLink", {first.fragment, pw});
  EXPECT_EQ(Ok("PreviewShareLink", {second, ""})["scopeName"], "Ideas");
  EXPECT_EQ(ErrorOf("JoinShareLink", {first.fragment, "Bea", ""}), kNotThePreview);

  const std::string full = Folder("Full", {{"mine.txt", "keep me"}});
  EXPECT_EQ(ErrorOf("JoinShareLink", {second, "Bea", "  " + full + " "}), full + " is not empty");
  EXPECT_FALSE(std::filesystem::exists(full + "/.tavry"));
  EXPECT_EQ(Ok("ShareLinkErrorKind", {"vsync: this link has expired"}), "expired");
  Svc().Shutdown();
}

TEST(ShareLinkErrorKind, TheFirstTextContainedWins) {
  const struct {
    std::string text, kind;
  } cases[] = {
      {"vsync: this link has expired", "expired"},
      {"vsync: wrong password for this link; vsync: this link has expired", "expired"},
      {"opening: vsync: wrong password for this link", "password"},
      {"vsync: not a usable share link", "malformed"},
      {"fetching: could not reach the sync node: refused", "unreachable"},
      {"device sync is not available", "other"},
      {"", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShareLinkErrorKind(c.text), c.kind) << c.text;
}

// Ann invites into her whole vault by link; this device's person (Bea) joins it through the page
// as a member copy, is only handed that copy on a later link, and once taken out of the vault
// comes back to the folder she had.
TEST_F(ShareLinkMethodsTest, AWholeVaultLinkOpensAsAMemberCopy) {
  WriteIdentity();
  BindMethodTable(b_, Svc());
  sharelinks::LinkLab lab;
  lab.sharer.Note("Projects/Plan.md", "# Plan\n");
  auto ready = lab.sharer.also_attach;
  lab.sharer.also_attach = [ready](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    keygen::HomeKeys::AttachTo(v, seams);
    ready(v, seams);
  };
  lab.sharer.Reopen();
  lab.sharer.vault->sync().cloud().SetCloudURL(lab.address);
  const std::string pw = sharelinks::kLabPassword;
  const auto whole = [&] {
    auto link =
        joinlinks::VaultJoinLinks(*lab.sharer.vault).CreateVaultJoinLink("Bea", pw, "writer", 0);
    EXPECT_TRUE(link.ok()) << link.error().Text();
    return link.ok() ? *link : envelopes::ShareLink{};
  };
  const envelopes::ShareLink folder = lab.FolderLink("Projects", "reader");
  Ok("PreviewShareLink", {folder.fragment, pw});
  EXPECT_EQ(ErrorOf("JoinVaultLink", {folder.fragment, "Bea", ""}), kNotVaultLink);
  EXPECT_EQ(ErrorOf("JoinVaultLink", {folder.fragment, "Bea", ""}), kNotThePreview);

  const envelopes::ShareLink first = whole();
  const Json invitation = Ok("PreviewShareLink", {first.fragment, pw});
  EXPECT_EQ(invitation["vault"], true);
  EXPECT_EQ(ErrorOf("JoinShareLink", {first.fragment, "Bea", ""}), kNotLimitedLink);
  Ok("PreviewShareLink", {first.fragment, pw});
  const Json joined = Ok("JoinVaultLink", {first.fragment, "  Bea ", ""});
  const std::string copy = joined["path"].get<std::string>();
  EXPECT_EQ(copy, invitation["proposedPath"]);
  EXPECT_FALSE(joined.contains("limited"));
  RuntimePtr rt = Svc().RuntimeByRoot(copy);
  ASSERT_NE(rt, nullptr);
  rt->CoordReady().Wait();
  ASSERT_NE(rt->Coordinator(), nullptr);
  // Bea stands in the copy's membership as the link admitted her.
  const auto admitted = [&](const envelopes::ShareLink& link) {
    auto doc = Svc().RuntimeByRoot(copy)->Coordinator()->records().PeekManifest();
    if (!doc.ok()) return false;
    const notedoc::MemberMap members = notedoc::Members(**doc);
    return std::any_of(members.begin(), members.end(), [&](const auto& m) {
      return m.second.via_link == link.id && m.second.role == "writer" && m.second.Active();
    });
  };
  EXPECT_TRUE(admitted(first));
  {
    // A writer confirms nobody: the record stays provisional and nothing is written.
    vsync::DocStore& docs = reconcile::ScopeStore::Of(*rt->Coordinator());
    crdt::Doc doc = docs.Load(vsync::kHomeManifestID).value();
    const std::string newcomer = "0e000000000000000000000000000001";
    ASSERT_TRUE(notedoc::PutMember(
                    doc, {.id = newcomer, .role = "reader", .added_at = 200, .provisional = true})
                    .ok());
    ASSERT_TRUE(docs.Commit(doc, vsync::kHomeManifestID).ok());
    const std::string heads = membership::HeadsKey(docs.Load(vsync::kHomeManifestID).value());
    EXPECT_EQ(ErrorOf("ConfirmMember", {newcomer}), membership::kAdmitRefused);
    EXPECT_EQ(membership::HeadsKey(docs.Load(vsync::kHomeManifestID).value()), heads);
  }

  // A vault known here is only opened, whatever folder is named.
  const envelopes::ShareLink second = whole();
  EXPECT_EQ(Ok("PreviewShareLink", {second.fragment, pw})["proposedPath"], copy);
  const std::string elsewhere = base::JoinPath(copy + "-elsewhere", "Vault");
  EXPECT_EQ(Ok("JoinVaultLink", {second.fragment, "Bea", elsewhere})["path"], copy);
  EXPECT_FALSE(std::filesystem::exists(elsewhere));

  // Taken out of the vault, the copy keeps only its revocation record; the next join goes there.
  std::promise<void> closed;
  Svc().StopVault(rt, [&closed] { closed.set_value(); });
  closed.get_future().wait();
  rt.reset();
  std::filesystem::remove_all(copy);
  std::filesystem::create_directories(copy + "/.tavry");
  std::ofstream(copy + "/.tavry/revoked.json")
      << R"({"reason":"removed","at":1,"vaultId":")" << base::Hex(lab.sharer.vault->VaultId())
      << R"(","name":"Shared"})";
  ASSERT_TRUE(ReadRevoked(copy));
  const envelopes::ShareLink third = whole();
  Ok("PreviewShareLink", {third.fragment, pw});
  EXPECT_EQ(Ok("JoinVaultLink", {third.fragment, "Bea", ""})["path"], copy);
  EXPECT_FALSE(ReadRevoked(copy));
  rt = Svc().RuntimeByRoot(copy);
  ASSERT_NE(rt, nullptr);
  rt->CoordReady().Wait();
  EXPECT_TRUE(admitted(third));
  Svc().Shutdown();
}

}  // namespace
}  // namespace tavry
