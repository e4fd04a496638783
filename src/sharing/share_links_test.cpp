/*
 * Runs both ways of ending a share on one test device, first as a mere writer in somebody else's
 * scope, then as the founder. Invitations are planted straight into the scope's document, and
 * outcomes are read back from that document, so a call that reports success without writing would
 * be caught.
 */
#include "sharing/share_links.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::sharing {
namespace {

using membership::HexScope;

class ShareLinksTest : public ::testing::Test {
 protected:
  // Peeks again at each call, so a check made after an edit sees its result.
  std::shared_ptr<const crdt::Doc> Doc(const vsync::ScopeID& s) {
    return d.vault->records().PeekScopeManifest(s).value();
  }
  // An open invitation in the scope, recorded by `by`.
  std::string Invite(const vsync::ScopeID& scope, const std::string& by) {
    // A random id keeps invitations apart. Its text form is the key that Open looks up later.
    vsync::LinkID link;
    base::RandomBytes(link.bytes);
    EXPECT_TRUE(d.registry
                    ->EditScope(scope,
                                [&](crdt::Doc& doc) {
                                  return notedoc::PutInvite(doc, link.String(), "reader", by,
                                                            base::NowUnixMillis(), 0, "");
                                })
                    .ok());
    return link.String();
  }
  // The lookup uses at(), which throws on an unknown link, so a lost invitation cannot pass for a
  // closed one.
  bool Open(const vsync::ScopeID& scope, const std::string& link) {
    return notedoc::Invites(*Doc(scope)).at(link).Open(base::NowUnixMillis());
  }

  SharingDevice d;
};

// Despite the test's name, the cancellation is refused: a writer gets the same text from both
// calls, and the invitation is still open afterwards.
TEST_F(ShareLinksTest, GuestCancelsInvite) {
  // A share somebody else founded, where this person only writes.
  const HomeMember founder = NewPerson();
  const vsync::ScopeID theirs = d.HoldScopeFoundedBy(founder);
  d.CertifyInScope(theirs, founder, d.Me(theirs), "writer");
  const std::string link = Invite(theirs, founder.id);
  const std::string refusal = kMayNotChangeShare;
  EXPECT_EQ(CancelShareInvite(*d.vault, HexScope(theirs), link).error().Text(), refusal);
  EXPECT_EQ(RevokeShareLink(*d.vault, HexScope(theirs)).error().Text(), refusal);
  EXPECT_TRUE(Open(theirs, link));
}

TEST_F(ShareLinksTest, TheFounderCancelsAnInvitationAndEndsTheShare) {
  const vsync::ScopeID scope = *ScopeFounding(*d.vault).CreateScope("Trip");
  const std::string link = Invite(scope, d.Me(scope).id);
  // The scope id is parsed before the link id, so the second call needs a valid scope to reach the
  // link error.
  EXPECT_EQ(CancelShareInvite(*d.vault, "zz", link).error().Text(), "not a scope id: \"zz\"");
  EXPECT_EQ(CancelShareInvite(*d.vault, HexScope(scope), "x").error().Text(),
            "not a link id: \"x\"");
  ASSERT_TRUE(CancelShareInvite(*d.vault, HexScope(scope), link).ok());
  EXPECT_FALSE(Open(scope, link));

  // Two notes enter by different routes, plan through its folder and alone by itself, so ending
  // the share has to deal with both kinds of reason.
  const vsync::NoteID plan = d.Note("trip/plan.md", "# Plan\n");
  const vsync::NoteID alone = d.Note("alone.md", "# Alone\n");
  ASSERT_TRUE(NoteSharing(*d.vault).ShareNote(alone, scope).ok());
  ASSERT_TRUE(ScopeFolders::Of(*d.vault)->ShareFolder("trip", scope).ok());
  ScopeFolders::Of(*d.vault)->ReconcileScopeFolders();
  // Confirms that the folder really carried the note in. Otherwise the "not live" checks below
  // could pass for a note that was never shared.
  ASSERT_TRUE(notedoc::ScopeNotes(*Doc(scope)).at(base::Hex(plan)).Live());

  EXPECT_EQ(RevokeShareLink(*d.vault, "zz").error().Text(), "not a scope id: \"zz\"");
  ASSERT_TRUE(RevokeShareLink(*d.vault, HexScope(scope)).ok());
  for (const auto& [folder, grant] : notedoc::ScopeFolders(*Doc(scope))) {
    EXPECT_FALSE(grant.Live()) << folder;
  }
  for (const vsync::NoteID& note : {plan, alone}) {
    EXPECT_FALSE(notedoc::ScopeNotes(*Doc(scope)).at(base::Hex(note)).Live());
  }
  // The withdrawal is signed, so the next reconciliation does not bring the folder back.
  ScopeFolders::Of(*d.vault)->ReconcileScopeFolders();
  EXPECT_FALSE(notedoc::ScopeNotes(*Doc(scope)).at(base::Hex(plan)).Live());
}

}  // namespace
}  // namespace tavry::sharing
