// What links cannot be made to do, every vault rounding at the dev node: a reader hands out no
// writing, and a member that a writer's own grant or invitation names stands on no device.
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "base/crypto.h"
#include "envelopes/envelope_node.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/folder_permissions.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharelinks/link_lab_test_util.h"
#include "sharelinks/link_takeup.h"
#include "sharelinks/share_link_minting.h"
#include "sharing/scope_members.h"

namespace tavry::sharelinks {
namespace {

using sharing::SharingDevice;

notedoc::ByteString Signed(const base::Ed25519Pair& by, const notedoc::ByteString& message) {
  const auto sig = base::Ed25519Sign(by.priv.span(), message);
  return notedoc::ByteString(sig.begin(), sig.end());
}

// Puts three people into one scope: Ann, who shares the folder, Bea as a writer and Carl as a
// reader, both by the full take-up. Tests then write to the scope's document as Bea, or mint as
// Carl, and check what the others make of it.
class ShareAdversary : public ::testing::Test {
 protected:
  void SetUp() override {
    plan = ann.Note("Projects/Plan.md", "# Plan\nAnn's line\n");
    Join(bea, lab.FolderLink("Projects", "writer"), "Bea");
    Join(carl, lab.FolderLink("Projects", "reader"), "Carl");
  }
  void Join(SharingDevice& d, const envelopes::ShareLink& link, const std::string& name) {
    const vsync::LinkBody body = lab.Opened(link);
    LinkTakeUp take(*d.vault);
    ASSERT_TRUE(take.AdoptOpenedLink(link.fragment, body).ok());
    ASSERT_TRUE(take.FetchLink(body.scope, body.grant.link).ok());
    ASSERT_TRUE(take.RedeemAdopted(name, body.scope, body.grant).ok());
    // Each join sets this again; both links share "Projects", so the tests work in one scope for
    // all three people.
    scope = body.scope;
  }
  // `x` in the scope as Bea's own link grant at `role` would admit them.
  notedoc::Member GrantedByBea(const sharing::HomeMember& x, const std::string& link,
                               const std::string& role) {
    // Builds a record that is well signed on both sides, so that a refusal rests on Bea's standing
    // and not on a bad signature. `link` must parse as a link id.
    const sharing::HomeMember b = bea.Me(scope);
    notedoc::Member m{.id = x.id,
                      .sign_pub = notedoc::ByteString(x.key.pub.begin(), x.key.pub.end()),
                      .role = role,
                      .added_by = b.id,
                      .via_link = link,
                      .added_at = base::NowUnixMillis()};
    const auto link_bytes = vsync::ParseLinkID(link).value().bytes;
    const auto by = base::FromHex(b.id).value();
    // Bea's signature covers the scope, link, admitter, role, redeem-by time 0 and an empty
    // person; the invitation recorded for Y below uses the same last two values.
    m.cert = Signed(b.key, *notedoc::LinkGrantBinding(scope, link_bytes, by, role, 0, ""));
    // Signed last, with the other fields filled in and `self_cert` itself still empty.
    m.self_cert = Signed(x.key, notedoc::MemberBinding(membership::HexScope(scope), m));
    return m;
  }
  // Edits the scope's document directly, past the checks that minting makes, as a writer's own
  // device could.
  void BeaWrites(const std::function<base::Result<bool>(crdt::Doc&)>& edit) {
    base::Result<void> written = bea.registry->EditScope(scope, edit);
    ASSERT_TRUE(written.ok()) << written.error().Text();
  }
  // Gives 0 both for a member without certified standing and for a device that has no readable
  // copy of the scope.
  int RankOf(SharingDevice& d, const std::string& member) {
    auto doc = d.vault->records().PeekScopeManifest(scope);
    return doc.ok() ? sharing::CertifiedRank(*d.vault, **doc, member, scope) : 0;
  }
  // A well-formed id drawn at random, so no invitation in the scope bears it until a test records
  // one.
  std::string LinkText() {
    vsync::LinkID link;
    base::RandomBytes(link.bytes);
    return link.String();
  }

  LinkLab lab{true};
  SharingDevice& ann = lab.sharer;
  SharingDevice& bea = lab.Recipient();
  SharingDevice& carl = lab.Recipient();
  vsync::ScopeID scope{};
  vsync::NoteID plan{};
};

TEST_F(ShareAdversary, AReaderMintsNoWriterLink) {
  // Refused for Carl's role at the note, before any scope is looked for.
  EXPECT_EQ(ShareLinkMinting(*carl.vault)
                .CreateShareLink("", kLabPassword, base::Role::kWriter, 0, plan)
                .error()
                .Text(),
            kMayNotShareForWriting);
  // Asks for no more than Carl's own role and names the scope directly, so the note check is not
  // involved; this refusal comes from his standing in the scope, before an invitation is recorded.
  EXPECT_EQ(ShareLinkMinting(*carl.vault)
                .MintLinkInto("", kLabPassword, base::Role::kReader, 0, scope)
                .error()
                .Text(),
            membership::kNotAboveOwnRole);
}

TEST_F(ShareAdversary, AWritersOwnGrantOrInvitationAdmitsNobody) {
  // Without any invitation, Bea's grant makes X an owner; with one she recorded herself, Y a
  // writer.
  const sharing::HomeMember x = sharing::NewPerson(), y = sharing::NewPerson();
  BeaWrites(
      [&](crdt::Doc& d) { return notedoc::PutMember(d, GrantedByBea(x, LinkText(), "owner")); });
  const std::string invited = LinkText();
  BeaWrites([&](crdt::Doc& d) -> base::Result<bool> {
    // The invitation goes in within the same edit as the member, so no device sees Y without it.
    TAVRY_ASSIGN_OR_RETURN(bool put, notedoc::PutInvite(d, invited, "writer", bea.Me(scope).id,
                                                        base::NowUnixMillis(), 0, ""));
    TAVRY_ASSIGN_OR_RETURN(bool member, notedoc::PutMember(d, GrantedByBea(y, invited, "writer")));
    return put || member;
  });
  int rounds = 0;
  // There is no event to wait for when nothing should happen, so the condition just counts its own
  // calls and holds at the fourth, giving the records time to spread.
  ASSERT_TRUE(sharing::RoundsUntil({&bea, &ann, &carl}, [&] { return ++rounds > 3; }));
  // Bea's device is checked too: having written the records herself gives them no standing there
  // either.
  for (SharingDevice* d : {&ann, &bea, &carl}) {
    EXPECT_EQ(RankOf(*d, x.id), 0);
    EXPECT_EQ(RankOf(*d, y.id), 0);
  }
  // Bea herself stands where her own link put her.
  EXPECT_EQ(RankOf(ann, bea.Me(scope).id), notedoc::Rank("writer"));
}

}  // namespace
}  // namespace tavry::sharelinks
