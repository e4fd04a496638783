/*
 * Runs a sharer and a recipient vault against one lab and drives the take-up of a share link
 * through its steps: adoption keeps the scope's key and the link's secret, fetching pulls the
 * scope's content from the link's rendezvous, and redemption writes the recipient into the scope's
 * member list. Each step leans on what an earlier one stored in the recipient's vault, so the
 * tests call them in that order or leave one out to reach a refusal. The fixture mints one writer
 * link per test and keeps its opened body; tests copy that body or its grant and alter a field or
 * two.
 */
#include "sharelinks/link_takeup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/clock.h"
#include "base/fs.h"
#include "envelopes/envelope_node.h"
#include "envelopes/link_envelopes.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharelinks/link_lab_test_util.h"
#include "sharelinks/share_link_minting.h"
#include "sharing/limited_replica.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/sharelink/link_grant.h"
#include "vsync/sharelink/link_seal.h"
#include "wsconn/node_address.h"

namespace tavry::sharelinks {
namespace {

base::Key32 RandomKey() {
  base::Key32 k;
  base::RandomBytes(k.mutable_span());
  return k;
}

// Ann's folder "Projects" shared by a writer link; Bea holds a limited copy of Ann's vault.
class TakeUp : public ::testing::Test {
 protected:
  void SetUp() override {
    plan = lab.sharer.Note("Projects/Plan.md", "# Plan\nfirst steps\n");
    link = lab.FolderLink("Projects", "writer");
    body = lab.Opened(link);
  }
  // Builds a new object on each call, so whatever one step leaves for the next has to be in Bea's
  // vault and not in the LinkTakeUp itself.
  LinkTakeUp Bea() { return LinkTakeUp(*bea->vault); }
  // A file that cannot be read counts as empty text, which lets a test compare the state before
  // and after without caring whether the file exists yet.
  std::string LinksFile() {
    base::Result<std::string> bytes = base::ReadFile(bea->vault->Root() + "/.tavry/links.json");
    return bytes.ok() ? *bytes : "";
  }
  // Reads the key file afresh, so a test sees what was stored. The lookup throws when Bea holds no
  // keys for the scope; call it only after an adoption.
  vsync::ScopeKeys HeldByBea() {
    return bea->registry->KeysFile().Load(bea->registry->Device()).at(body.scope);
  }
  bool Reads(const vsync::NoteID& note, const std::string& text) {
    base::Result<std::string> read = bea->vault->notes().NoteTextByID(note);
    return read.ok() && read->find(text) != std::string::npos;
  }
  std::shared_ptr<const crdt::Doc> BeasCopy() {
    return bea->vault->records().PeekScopeManifest(body.scope).value();
  }

  LinkLab lab;
  // Points into `lab`, which therefore has to be declared first: members are initialised in
  // declaration order.
  sharing::SharingDevice* bea = &lab.Recipient();
  vsync::NoteID plan{};
  envelopes::ShareLink link;
  vsync::LinkBody body;
};

TEST_F(TakeUp, AdoptedFetchedAndRedeemedBeaReadsTheFolderAndStandsAsTheLinkSays) {
  // Adoption comes first because the fetch looks up the link's secret among those remembered here
  // and is refused without one.
  ASSERT_TRUE(Bea().AdoptOpenedLink(link.fragment, body).ok());
  base::Result<void> fetched = Bea().FetchLink(body.scope, body.grant.link);
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
  base::Result<std::string> read = bea->vault->notes().NoteTextByID(plan);
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_NE(read->find("first steps"), std::string::npos);
  // Nothing new lands the second time; the scope still carries the note.
  EXPECT_TRUE(Bea().FetchLink(body.scope, body.grant.link).ok());

  base::Result<LinkTakeUp::Redeemed> joined = Bea().RedeemAdopted("Bea", body.scope, body.grant);
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  EXPECT_EQ(joined->scope, body.scope);
  EXPECT_EQ(joined->link, body.grant.link);
  // Bea's identity is asked for this scope, and its id is the key under which redemption must have
  // filed her member record.
  const vident::User me = bea->self->IdentityIn(body.scope);
  const notedoc::Member m = notedoc::Members(*BeasCopy()).at(me.id.Hex());
  EXPECT_EQ(m.role, "writer");
  EXPECT_EQ(m.via_link, link.id);
  EXPECT_EQ(m.added_by, base::Hex(body.grant.admitter));
  EXPECT_EQ(m.redeem_by, body.grant.redeem_by);
  // The member signed the record while `self_cert` was still empty, so the binding can only be
  // rebuilt from a copy with that field cleared.
  notedoc::Member unsigned_copy = m;
  unsigned_copy.self_cert.clear();
  EXPECT_TRUE(base::Ed25519Verify(
      me.sign_pub, notedoc::MemberBinding(membership::HexScope(body.scope), unsigned_copy),
      m.self_cert));
  // Redemption must also have listed a device for her, with a box key; the loop accepts any one
  // entry that meets all three conditions.
  bool device = false;
  for (const auto& [id, d] : notedoc::Devices(*BeasCopy())) {
    device = device || (d.user == me.id.Hex() && d.platform == "linux" && !d.box_pub.empty());
  }
  EXPECT_TRUE(device);
}

TEST_F(TakeUp, AdoptionRefusesWhatIsNoShareAndNeverReplacesAHeldKey) {
  // Each refused body is a copy that differs from the good one in a single flag, so the error can
  // be put down to that flag.
  vsync::LinkBody vault_link = body;
  vault_link.vault = true;
  EXPECT_EQ(Bea().AdoptOpenedLink(link.fragment, vault_link).error().Text(),
            sharing::ErrLinkIsVault.Text());
  vsync::LinkBody stub = body;
  stub.envelope = true;
  EXPECT_EQ(Bea().AdoptOpenedLink(link.fragment, stub).error().Text(), ErrStubOnly.Text());

  const vsync::ScopeID scope = body.scope;
  // The keys are named after the generations they are filed under, 1 and 3.
  const base::Key32 k1 = RandomKey(), k3 = RandomKey();
  ASSERT_TRUE(Bea().AdoptLinkScope(3, {}, 0, scope, k3).ok());
  // A link of an earlier generation keeps the later one current.
  ASSERT_TRUE(Bea().AdoptLinkScope(1, {}, 0, scope, k1).ok());
  // Generation 3 was adopted before 1, so this shows that the highest generation stays current and
  // not the latest call; the older key is still kept beside it.
  EXPECT_EQ(HeldByBea().gen, 3);
  EXPECT_EQ(HeldByBea().keys.at(1), k1);
  EXPECT_EQ(HeldByBea().vault, lab.sharer.vault->VaultId());
  // Generation 0 means the held one; the same key there changes nothing, another is refused.
  ASSERT_TRUE(Bea().AdoptLinkScope(0, {}, 0, scope, k3).ok());
  // Generation 0 resolves to the held generation 3, so the random key is compared with `k3` and
  // refused.
  EXPECT_EQ(
      Bea().AdoptLinkScope(0, {}, 0, scope, RandomKey()).error().Text(),
      "this link's key for scope " + vsync::ShortHex(scope) + " does not match the one held here");
  // The comparison covers earlier generations too: 1 is no longer current, yet a different key for
  // it is refused.
  EXPECT_EQ(
      Bea().AdoptLinkScope(1, {}, 0, scope, RandomKey()).error().Text(),
      "this link's key for scope " + vsync::ShortHex(scope) + " does not match the one held here");
  // Both refusals must leave the stored keys as they were, since overwriting one would lose what
  // is sealed under it.
  EXPECT_EQ(HeldByBea().keys.at(3), k3);
  EXPECT_EQ(HeldByBea().keys.at(1), k1);
}

TEST_F(TakeUp, AGrantRedeemsUntilItsLastMillisecondAndAWithdrawnOneNever) {
  ASSERT_TRUE(Bea().AdoptOpenedLink(link.fragment, body).ok());
  vsync::LinkGrant late = body.grant;
  // One millisecond in the past is enough to be late.
  late.redeem_by = base::NowUnixMillis() - 1;
  EXPECT_EQ(Bea().RedeemAdopted("", body.scope, late).error().Text(), vsync::ErrLinkExpired.Text());
  vsync::LinkGrant forever = body.grant;
  // For a grant, a redeem-by time of 0 sets no limit. Minting differs: there 0 asks for the
  // default lifetime, so the value is put in by hand here.
  forever.redeem_by = 0;
  EXPECT_TRUE(Bea().RedeemAdopted("", body.scope, forever).ok());

  // Ann withdraws a second link; once Bea's copy says so, it admits nobody.
  const envelopes::ShareLink second = lab.FolderLink("Projects", "reader");
  const vsync::LinkBody opened = lab.Opened(second);
  ShareLinkMinting ann(*lab.sharer.vault);
  // The cancellation changes Ann's copy only. Publishing the first link again carries her updated
  // scope documents to its rendezvous, and Bea's fetch brings them into her copy, where the
  // redemption looks. Leave out either step and Bea's copy would not yet show the withdrawal.
  ASSERT_TRUE(ann.CancelShareInvite(second.scope, second.id).ok());
  ASSERT_TRUE(ann.PublishLink(link).ok());
  ASSERT_TRUE(Bea().FetchLink(body.scope, body.grant.link).ok());
  EXPECT_EQ(Bea().RedeemAdopted("", opened.scope, opened.grant).error().Text(), kWithdrawn);
}

TEST_F(TakeUp, FetchingNeedsTheLinksSecretAndSomethingAtTheNode) {
  // Nothing has been adopted yet in this test, so Bea's vault has no secret for the link.
  EXPECT_EQ(Bea().FetchLink(body.scope, body.grant.link).error().Text(),
            "no remembered secret for link " + vsync::ShortHex(body.grant.link.bytes));
  // A link whose rendezvous holds nothing, for a scope Bea's copy carries nothing of.
  vsync::LinkBody nothing = body;
  base::RandomBytes(nothing.scope);
  base::RandomBytes(nothing.grant.link.bytes);
  // Remembers the secret under the new random link id, which gets the fetch past the check above
  // and on to the empty rendezvous.
  ASSERT_TRUE(Bea().AdoptOpenedLink(link.fragment, nothing).ok());
  EXPECT_EQ(Bea().FetchLink(nothing.scope, nothing.grant.link).error().Text(),
            envelopes::ErrNothingHeld.Text());
}

TEST_F(TakeUp, WhatTheScopeDoesNotCarryIsNotFetchedFromTheRendezvous) {
  // Whoever holds the link text may put there; here a note the share does not carry.
  const vsync::NoteID elsewhere = lab.sharer.Note("Elsewhere.md", "# Elsewhere\n");
  // Dials the bucket that publishing uses, derived from the secret in the link's fragment and the
  // link id.
  auto client = reconcile::CloudBlobPeer::Dial(
      wsconn::NativeCloudUrl(lab.address),
      envelopes::EnvelopeBucket(*vsync::LinkSecret(link.fragment), body.grant.link));
  ASSERT_TRUE(client.ok()) << client.error().Text();
  ASSERT_TRUE(vsync::BucketSync(reconcile::ScopeStore::Of(*lab.sharer.vault))
                  .PushNotes(**client, {elsewhere})
                  .ok());
  (void)(*client)->Close();
  // Makes sure that the stray note really lies at the rendezvous; without this its absence at
  // Bea's would prove nothing.
  const std::vector<vsync::NoteID> there = lab.AtRendezvous(link);
  ASSERT_NE(std::find(there.begin(), there.end(), elsewhere), there.end());

  ASSERT_TRUE(Bea().AdoptOpenedLink(link.fragment, body).ok());
  ASSERT_TRUE(Bea().FetchLink(body.scope, body.grant.link).ok());
  // The shared note must still arrive, which rules out a fetch that passes merely by bringing
  // nothing.
  EXPECT_TRUE(Reads(plan, "first steps"));
  // An error and an empty list both mean that no chunk of the note is stored at Bea's.
  auto held = reconcile::ScopeStore::Of(*bea->vault).blobs().List(elsewhere);
  EXPECT_TRUE(!held.ok() || held->empty());
}

TEST_F(TakeUp, DecliningForgetsOnlyAScopeHeldHere) {
  vsync::ScopeID unheld;
  base::RandomBytes(unheld);
  // Remembers the secret without adopting the scope, so the file has an entry that a wrong removal
  // would change.
  ASSERT_TRUE(envelopes::LinkEnvelopes::Of(*bea->vault)
                  ->KeysFile()
                  .RememberLink(bea->registry->Device(), link.fragment, body.grant.link)
                  .ok());
  const std::string kept = LinksFile();
  // Declining a scope that is not held succeeds and does nothing, even though the link id itself
  // is known here.
  ASSERT_TRUE(Bea().ForgetLink(unheld, body.grant.link).ok());
  EXPECT_EQ(LinksFile(), kept);

  // Now the scope is held, so the same call has to remove both halves of the adoption: the scope's
  // key and the link's secret.
  ASSERT_TRUE(Bea().AdoptOpenedLink(link.fragment, body).ok());
  ASSERT_TRUE(Bea().ForgetLink(body.scope, body.grant.link).ok());
  EXPECT_FALSE(bea->registry->KeysFile().Load(bea->registry->Device()).contains(body.scope));
  EXPECT_FALSE(envelopes::LinkEnvelopes::Of(*bea->vault)
                   ->KeysFile()
                   .Secret(bea->registry->Device(), body.grant.link)
                   .has_value());
}

}  // namespace
}  // namespace tavry::sharelinks
