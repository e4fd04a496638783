// A scope key moving on in the rights lab: Bea is taken out of Ann's scope by a signed removal,
// Ann rotates, and her copy of the document is merged into Bea's and Carl's as a pull brings it.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/safeguards.h"
#include "people/invites/share_lab_test_util.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/scope_rotation.h"

namespace tavry::membership {
namespace {

// `from`'s copy of `scope`'s membership document merged into `to`'s, then `to`'s scopes
// refreshed, as a pull from the node ends.
void Carry(sharing::SharingDevice& from, sharing::SharingDevice& to, const vsync::ScopeID& scope) {
  const vsync::NoteID id = ManifestOf(from.vault->VaultId(), scope);
  const crdt::Doc theirs = reconcile::ScopeStore::Of(*from.vault).Load(id).value();
  vsync::DocStore& sink = reconcile::ScopeStore::Of(*to.vault);
  crdt::Doc mine = sink.Load(id).value();
  ASSERT_TRUE(mine.Merge(theirs).ok());
  ASSERT_TRUE(sink.Commit(mine, id).ok());
  to.registry->Edited();
}

TEST(RotationLab, WhoIsTakenOutCannotFollowTheKey) {
  ShareLab lab;
  ASSERT_FALSE(lab.node_address().empty()) << lab.node_error();
  for (sharing::SharingDevice* joiner : {&lab.bea, &lab.carl}) {
    InviteSides run = lab.InviteThroughNode(lab.ann, *joiner, lab.trip, "writer");
    ASSERT_TRUE(run.invited.ok()) << run.invited.error().Text();
    ASSERT_TRUE(run.joined.ok()) << run.joined.error().Text();
  }
  const sharing::HomeMember ann = lab.ann.Me(lab.trip);
  const std::string bea = lab.bea.self->IdentityIn(lab.trip).id.Hex();
  ASSERT_TRUE(lab.ann.registry
                  ->EditScope(lab.trip,
                              [&](crdt::Doc& doc) {
                                return notedoc::RemoveMemberBy(
                                    doc, bea, ann.id, base::NowUnixMillis(), ann.key.priv.span());
                              })
                  .ok());
  ASSERT_TRUE(sharing::RotateScopeKey(*lab.ann.vault, lab.trip).ok());
  // Whatever Ann seals from now on is sealed under this key.
  const std::optional<base::Key32> next = HeldKey(lab.ann, lab.trip, 1);
  ASSERT_TRUE(next);

  const int64_t bea_runs = lab.bea.registry->Refreshes().Runs();
  for (sharing::SharingDevice* d : {&lab.bea, &lab.carl}) Carry(lab.ann, *d, lab.trip);
  EXPECT_TRUE(reconcile::Eventually([&] { return HeldKey(lab.carl, lab.trip, 1) == next; }));
  // Bea's device has run a whole refresh over the same document and holds no key to follow.
  lab.bea.registry->RefreshScopes();
  EXPECT_TRUE(
      reconcile::Eventually([&] { return lab.bea.registry->Refreshes().Runs() > bea_runs + 1; }));
  EXPECT_FALSE(HeldKey(lab.bea, lab.trip, 1));
  EXPECT_TRUE(HeldKey(lab.bea, lab.trip, 0)) << "what she had stays hers";
}

}  // namespace
}  // namespace tavry::membership
