/*
 * Runs ShareLinkMinting on the vault of a lab's sharing device and checks what a minted link
 * leaves behind. A test makes notes, mints a link through the lab or directly, then compares up to
 * four things: the returned link, the invite recorded in the scope's manifest, the body the link
 * opens to, and the note ids waiting at the rendezvous. The later tests cover requests that must
 * be refused and the cancelling of invitations. Notes, keys and scopes live in the lab, so steps
 * within a test build on one another.
 */
#include "sharelinks/share_link_minting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/clock.h"
#include "envelopes/envelope_node.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_set.h"
#include "membership/vault/folder_permissions.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharelinks/link_lab_test_util.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_founding.h"

namespace tavry::sharelinks {
namespace {

using membership::HexScope;

// The helpers read the sharer's own records, so a test can hold a link against what was stored and
// not just against what minting returned.
class Minting : public ::testing::Test {
 protected:
  // A fresh object per call over the same vault: whatever one mint passes on to the next, such as
  // a note's scope, must come from the vault.
  ShareLinkMinting Mint() { return ShareLinkMinting(*lab.sharer.vault); }
  std::shared_ptr<const crdt::Doc> Doc(const vsync::ScopeID& scope) {
    return lab.sharer.vault->records().PeekScopeManifest(scope).value();
  }
  // Text that does not parse gives the zero scope id, so a bad scope shows up in the manifest
  // lookup that follows.
  vsync::ScopeID ScopeOf(const envelopes::ShareLink& link) {
    return membership::ParseScope(link.scope).value_or(vsync::ScopeID{});
  }
  std::string NameOf(const envelopes::ShareLink& link) {
    return notedoc::ScopeName(*Doc(ScopeOf(link)));
  }
  // Counts on the manifest having an entry under the link's id; at() does not create one.
  notedoc::Invite InviteOf(const envelopes::ShareLink& link) {
    return notedoc::Invites(*Doc(ScopeOf(link))).at(link.id);
  }
  // `notes` and those of the scope's own documents the sharer's store holds, sorted: what a
  // link's bundle must hold.
  std::vector<vsync::NoteID> Bundle(const vsync::ScopeID& scope, std::vector<vsync::NoteID> notes) {
    // An own document with no chunks stored is left out, since there is nothing of it to publish.
    for (const vsync::NoteID& own : membership::ScopeOwnDocs(scope)) {
      auto chunks = reconcile::ScopeStore::Of(*lab.sharer.vault).blobs().List(own);
      if (chunks.ok() && !chunks->empty()) notes.push_back(own);
    }
    // The result is compared with the rendezvous list element by element, so the order has to be
    // settled here.
    std::sort(notes.begin(), notes.end());
    return notes;
  }

  // GoogleTest builds a new fixture for each test, so scopes and keys from one test are not seen
  // by the next.
  LinkLab lab;
};

// Writer is the one role passed through; commenter, admin and owner are all brought down to
// reader. The role must agree in the link, in the manifest's invite and in the opened grant.
TEST_F(Minting, OnlyWriterMintsAWriterLinkAndANoteKeepsItsScope) {
  const vsync::NoteID plan = lab.sharer.Note("Plan.md", "# Plan\n");
  const struct {
    base::Role asked;
    const char* role;
  } rows[] = {{base::Role::kWriter, "writer"},
              {base::Role::kCommenter, "reader"},
              {base::Role::kAdmin, "reader"},
              {base::Role::kOwner, "reader"},
              {base::Role::kReader, "reader"}};
  // Empty until the first row has minted; from then on each row must land in that same scope,
  // whatever role it asks for.
  std::optional<std::string> scope;
  for (const auto& row : rows) {
    const std::string asked(base::RoleWord(row.asked));
    SCOPED_TRACE(asked);
    const envelopes::ShareLink link = lab.NoteLink(plan, asked);
    EXPECT_EQ(link.role, row.role);
    EXPECT_EQ(InviteOf(link).role, row.role);
    EXPECT_EQ(lab.Opened(link).grant.role, row.role);
    // The first link founds the note's scope, named after its title; the others reuse it.
    if (!scope) scope = link.scope;
    EXPECT_EQ(link.scope, *scope);
    EXPECT_EQ(NameOf(link), "Plan");
  }
}

// Zero and negative times count as not set and give the default life, while a time ahead is kept
// to the millisecond.
TEST_F(Minting, ALinkLastsThreeDaysUnlessItsRedeemByIsSet) {
  const vsync::NoteID plan = lab.sharer.Note("Plan.md", "# Plan\n");
  // Taken before any minting, so it is a lower bound: the deadline must lie between this time plus
  // the life and the time after minting plus the life.
  const int64_t at = base::NowUnixMillis();
  for (int64_t asked : {int64_t{0}, int64_t{-5}}) {
    base::Result<envelopes::ShareLink> link =
        Mint().CreateShareLink("", kLabPassword, base::Role::kReader, asked, plan);
    ASSERT_TRUE(link.ok()) << link.error().Text();
    EXPECT_GE(link->redeem_by, at + kLinkLifeMs);
    EXPECT_LE(link->redeem_by, base::NowUnixMillis() + kLinkLifeMs);
    EXPECT_EQ(InviteOf(*link).redeem_by, link->redeem_by);
  }
  // 3'600'000 ms is one hour after `at`, well short of the default, so a default put in its place
  // would be noticed.
  base::Result<envelopes::ShareLink> set =
      Mint().CreateShareLink("", kLabPassword, base::Role::kReader, at + 3'600'000, plan);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->redeem_by, at + 3'600'000);
  EXPECT_EQ(lab.Opened(*set).grant.redeem_by, at + 3'600'000);
}

// The link is for the folder, so the body is named "Projects" after it and not "Plan" after the
// note inside.
TEST_F(Minting, TheLinkOpensToTheScopeItsKeyAndItsFounder) {
  const vsync::NoteID plan = lab.sharer.Note("Projects/Plan.md", "# Plan\n");
  const envelopes::ShareLink link = lab.FolderLink("Projects", "writer");
  const vsync::LinkBody body = lab.Opened(link);
  EXPECT_EQ(HexScope(body.scope), link.scope);
  EXPECT_TRUE(body.limited);
  EXPECT_FALSE(body.vault);
  EXPECT_EQ(body.vault_id, lab.sharer.vault->VaultId());
  EXPECT_EQ(body.name, "Projects");
  EXPECT_EQ(body.node, lab.address);
  EXPECT_EQ(body.founder.size(), 32u);
  EXPECT_EQ(body.grant.link.String(), link.id);
  // The link must carry the key and generation the sharer holds now; an older generation would not
  // match.
  const membership::KeyNow held =
      lab.sharer.registry->KeysFile().KeyAndGenNow(lab.sharer.registry->Device(), body.scope);
  ASSERT_TRUE(held.found);
  EXPECT_EQ(body.key, held.key);
  EXPECT_EQ(body.gen, held.gen);
  // The part after '#' stays in the browser and is not sent with the page request, so the node is
  // asked for the link id alone.
  EXPECT_EQ(link.url, "https://" + lab.address + "/s/" + link.id + "#" + link.fragment);
  // The folder's note and the scope's own documents wait at the rendezvous.
  EXPECT_EQ(lab.AtRendezvous(link), Bundle(body.scope, {plan}));
}

// Smallest means the lowest scope id, not the fewest notes or members.
TEST_F(Minting, TheTargetIsTheSmallestFoundedScopeElseANewOneNamedAfterIt) {
  const vsync::NoteID plan = lab.sharer.Note("Plan.md", "# Plan\n");
  const vsync::NoteID untitled = lab.sharer.Note("Blank.md", "");
  const sharing::ScopeFounding founding(*lab.sharer.vault);
  // Which of the two ids is lower is not known beforehand, hence std::min below in place of a
  // fixed choice.
  const vsync::ScopeID one = *founding.CreateScope("One");
  const vsync::ScopeID two = *founding.CreateScope("Two");
  for (const vsync::ScopeID& scope : {one, two}) {
    ASSERT_TRUE(sharing::NoteSharing(*lab.sharer.vault).ShareNote(plan, scope).ok());
  }
  EXPECT_EQ(lab.NoteLink(plan, "reader").scope, HexScope(std::min(one, two)));
  // The note has no text to take a title from, and its file name "Blank" is not used instead.
  EXPECT_EQ(NameOf(lab.NoteLink(untitled, "reader")), "Untitled");

  lab.sharer.Note("Projects/Q1/Goals.md", "# Goals\n");
  // The inner folder is linked first, so the later link to "Projects" has a nested scope it could
  // wrongly take; it must found its own.
  const envelopes::ShareLink nested = lab.FolderLink("Projects/Q1", "reader");
  const envelopes::ShareLink top = lab.FolderLink("Projects", "reader");
  EXPECT_EQ(NameOf(nested), "Q1");
  EXPECT_EQ(NameOf(top), "Projects");
  EXPECT_NE(nested.scope, top.scope);
  // Asking for another role still finds the folder's scope and founds no second one.
  EXPECT_EQ(lab.FolderLink("Projects", "writer").scope, top.scope);
}

TEST_F(Minting, AnEmptyScopePublishesItsOwnDocuments) {
  const vsync::ScopeID empty = *sharing::ScopeFounding(*lab.sharer.vault).CreateScope("Empty");
  base::Result<envelopes::ShareLink> link =
      Mint().MintLinkInto("", "", base::Role::kReader, 0, empty);
  ASSERT_TRUE(link.ok()) << link.error().Text();
  const std::vector<vsync::NoteID> own = Bundle(empty, {});
  // Without this check the comparison below would also pass if both lists were empty.
  EXPECT_FALSE(own.empty());
  EXPECT_EQ(lab.AtRendezvous(*link), own);
}

// Each refusal is matched by its exact text, so a request turned down for another reason fails the
// test.
TEST_F(Minting, RefusalsComeBeforeAnythingIsWritten) {
  const vsync::NoteID plan = lab.sharer.Note("Plan.md", "# Plan\n");
  vsync::NoteID stranger;
  base::RandomBytes(stranger);
  EXPECT_EQ(Mint().CreateShareLink("", "", base::Role::kReader, 0, stranger).error().Text(),
            "no such note " + vsync::ShortHex(stranger));
  EXPECT_EQ(Mint().CreateFolderShareLink("Nowhere", "", "", base::Role::kReader, 0).error().Text(),
            "no such folder in this vault");
  vsync::ScopeID unheld;
  base::RandomBytes(unheld);
  EXPECT_EQ(Mint().MintLinkInto("", "", base::Role::kReader, 0, unheld).error().Text(),
            "scope " + vsync::ShortHex(unheld) + " has no key here");
  // A scope somebody else founded, where this person only writes, admits nobody through them.
  const sharing::HomeMember founder = sharing::NewPerson();
  // The sharer holds this scope's key, so the refusal rests on rank: a writer may not even hand
  // out a reader link.
  const vsync::ScopeID theirs = lab.sharer.HoldScopeFoundedBy(founder);
  lab.sharer.CertifyInScope(theirs, founder, lab.sharer.Me(theirs), "writer");
  EXPECT_EQ(Mint().MintLinkInto("", "", base::Role::kReader, 0, theirs).error().Text(),
            membership::kNotAboveOwnRole);
  EXPECT_TRUE(notedoc::Invites(*Doc(theirs)).empty());

  lab.sharer.vault->sync().cloud().SetCloudURL("");
  // The plan has no scope yet, so a mint that founded one before looking for the node would leave
  // an extra key and change this count.
  const size_t held = lab.sharer.registry->KeysFile().Load(lab.sharer.registry->Device()).size();
  EXPECT_EQ(Mint().CreateShareLink("", "", base::Role::kReader, 0, plan).error().Text(),
            envelopes::ErrNoNode.Text());
  EXPECT_EQ(lab.sharer.registry->KeysFile().Load(lab.sharer.registry->Device()).size(), held);
}

// Covers both places an invite can live: the manifest of a shared scope, and the vault's own
// manifest when the scope given is the vault's id.
TEST_F(Minting, CancellingGoesToTheVaultsInvitationsForTheVaultsOwnId) {
  const vsync::NoteID plan = lab.sharer.Note("Plan.md", "# Plan\n");
  const envelopes::ShareLink shared = lab.NoteLink(plan, "reader");
  ASSERT_TRUE(Mint().CancelShareInvite(shared.scope, shared.id).ok());
  EXPECT_GT(InviteOf(shared).revoked_at, 0);
  // Cancelling again succeeds but must keep the first time of revocation.
  const int64_t revoked = InviteOf(shared).revoked_at;
  ASSERT_TRUE(Mint().CancelShareInvite(shared.scope, shared.id).ok());
  EXPECT_EQ(InviteOf(shared).revoked_at, revoked);

  // An invitation to the whole vault, as a vault join link records it.
  const vsync::ScopeID home = lab.sharer.vault->VaultId();
  // Written straight into the vault's manifest, so the test needs no vault join link to be minted.
  vsync::LinkID joining;
  base::RandomBytes(joining.bytes);
  ASSERT_TRUE(lab.sharer.vault->records()
                  .EditManifest([&](crdt::Doc& d) {
                    return notedoc::PutInvite(d, joining.String(), "reader", lab.sharer.Me(home).id,
                                              1, 0, "");
                  })
                  .ok());
  ASSERT_TRUE(Mint().CancelShareInvite(HexScope(home), joining.String()).ok());
  EXPECT_GT(notedoc::Invites(*Doc(home)).at(joining.String()).revoked_at, 0);
  EXPECT_EQ(Mint().CancelShareInvite(HexScope(home), "x").error().Text(), "not a link id: \"x\"");
}

}  // namespace
}  // namespace tavry::sharelinks
