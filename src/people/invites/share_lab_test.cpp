// Sharing rows of the rights lab: people with vaults of their own, invited through the dev node,
// and what the forger's records in a device's own copy of a scope's membership do there.
#include <gtest/gtest.h>

#include "membership/scopes/scope_ids.h"
#include "membership/vault/folder_permissions.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "people/invites/scope_invitation.h"
#include "people/invites/share_lab_test_util.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "vsync/pairing/pairing_test_util.h"

namespace tavry::membership {
namespace {

notedoc::MemberMap MembersAt(sharing::SharingDevice& d, const vsync::ScopeID& scope) {
  return notedoc::Members(**d.vault->records().PeekScopeManifest(scope));
}

// Carl's device and Ann's meet only at the node: Ann hosts a pairing slot, Carl joins it with the
// code, and the invitation runs over the joined connection.
TEST(ShareLab, AnInvitationRunsThroughTheNodesPairingJoin) {
  ShareLab lab;
  ASSERT_FALSE(lab.node_address().empty()) << lab.node_error();
  InviteSides run = lab.InviteThroughNode(lab.ann, lab.carl, lab.trip, "reader");
  ASSERT_TRUE(run.invited.ok()) << run.invited.error().Text();
  ASSERT_TRUE(run.joined.ok()) << run.joined.error().Text();
  EXPECT_EQ(*run.joined, lab.trip);
  EXPECT_TRUE(lab.carl.registry->KeysFile().Load(lab.carl.registry->Device()).contains(lab.trip));
  const std::string carl = lab.carl.self->IdentityIn(lab.trip).id.Hex();
  EXPECT_EQ(MembersAt(lab.ann, lab.trip).at(carl).role, "reader");
}

// Bea, a reader of Trip, lets the forger write into her own device's copy: a document founded
// anew by the forger that makes Bea its admin, or Bea's own record raised to admin under the
// forger's certificate. Bea's device checks her standing from the founder it pinned when it
// joined, so neither lets her invite Carl, and Carl holds nothing.
TEST(ShareLab, ForgedStandingInTheInvitersOwnCopyInvitesNobody) {
  struct Row {
    std::string name;
    std::function<void(ShareLab&, const sharing::HomeMember& bea)> forge;
  };
  const std::vector<Row> rows = {
      {"refounded by the forger",
       [](ShareLab& lab, const sharing::HomeMember& bea) {
         const Forger& f = lab.forger;
         const notedoc::Member founder = f.Certify(lab.trip, f.self, "owner", f.self);
         f.Write(lab.bea, lab.trip, [&](crdt::Doc& doc) -> base::Result<bool> {
           const notedoc::ByteString pub(f.self.key.pub.begin(), f.self.key.pub.end());
           TAVRY_RETURN_IF_ERROR(notedoc::SetFounder(doc, pub));
           return notedoc::PutMember(doc, founder);
         });
         f.Put(lab.bea, lab.trip, f.Certify(lab.trip, bea, "admin", f.self, 2000));
       }},
      {"raised under the forger's certificate",
       [](ShareLab& lab, const sharing::HomeMember& bea) {
         const Forger& f = lab.forger;
         f.Write(lab.bea, lab.trip, [&](crdt::Doc& doc) {
           notedoc::Member raised = f.Certify(lab.trip, bea, "admin", f.self);
           return notedoc::PutMember(doc, raised);
         });
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ShareLab lab;
    auto [invited, joined] = vsync::testing::RunPair(
        [&](base::NetConn& c) {
          return InviteToScope(*lab.ann.vault, c, "code-1", "reader", "", lab.trip);
        },
        [&](base::NetConn& c) { return JoinScope(*lab.bea.vault, c, "code-1"); });
    ASSERT_TRUE(invited.ok()) << invited.error().Text();
    ASSERT_TRUE(joined.ok()) << joined.error().Text();
    const vident::User user = lab.bea.self->IdentityIn(lab.trip);
    sharing::HomeMember bea{.id = user.id.Hex(), .key = {}, .box = {}};
    std::copy(user.sign_pub.begin(), user.sign_pub.end(), bea.key.pub.begin());
    bea.box.pub = user.box_pub;
    row.forge(lab, bea);
    ASSERT_EQ(MembersAt(lab.bea, lab.trip).at(bea.id).role, "admin");

    auto [again, carl_joined] = vsync::testing::RunPair(
        [&](base::NetConn& c) {
          return InviteToScope(*lab.bea.vault, c, "code-2", "reader", "", lab.trip);
        },
        [&](base::NetConn& c) { return JoinScope(*lab.carl.vault, c, "code-2"); });
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().Text(), kNotAboveOwnRole);
    EXPECT_FALSE(carl_joined.ok());
    EXPECT_FALSE(
        lab.carl.registry->KeysFile().Load(lab.carl.registry->Device()).contains(lab.trip));
  }
}

}  // namespace
}  // namespace tavry::membership
