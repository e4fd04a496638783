// Which purged notes a scope pass takes out of a scope's bucket while the scope still carries
// them: only a current admin (maintainer, owner) whose scope purge document lists the note drops
// it. The vault's person is a member of the scope in the role each case gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "membership/scopes/scope_registry.h"
#include "membership/scopes/scope_set.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/settings.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/bucketpeer/vault_arming.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/vaultdir/key_files.h"
#include "syncround/devices_test_util.h"
#include "vident/roots.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {
namespace {

using reconcile::Inside;
using ::testing::Contains;
using ::testing::Not;

constexpr vsync::ScopeID kScope = {0x5c, 0x0b, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// One person's standing in the scope and what should come of it. The first case is the one that
// drops the note; each of the others differs from it in just one of role, removed and listed, so a
// failure points at the condition that broke.
struct PurgeCase {
  std::string name;
  notedoc::Role role;
  bool removed;  // the founder removed this person from the scope
  bool listed;   // the scope's purge document lists the note
  // Expected result: the note is absent from the scope's bucket after the second round.
  bool dropped;
};

// Runs one device whose signing key founds the scope while its person, a separate identity, is an
// ordinary member. A test creates its note first, then calls Scope to write the manifest, and only
// after a round has carried the note calls PurgedElsewhere.
class ScopePurges : public testing::Devices, public ::testing::WithParamInterface<PurgeCase> {
 protected:
  void SetUp() override {
    // Set before Make, which brings up the vault that the registry is attached to. It also fills
    // identity_, which Scope reads later to add the person as a member.
    attach_more_ = [this](reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                          testing::Device& d) {
      identity_ = membership::IdentityIn(vident::NewRoot().value(), vault.VaultId(),
                                         reconcile::ReadDeviceFile(d.dir.hidden()).value());
      membership::ScopeRegistry::AttachTo(
          vault, seams, {.identity = identity_, .steps = nullptr, .user_in = nullptr});
    };
    Make(1);
    // This device's key founds the scope, so that its bucket client may take notes out.
    auto signing = reconcile::ReadDeviceFile(dev(0).dir.hidden()).value().SigningKey();
    ASSERT_TRUE(signing);
    founder_.pub = signing->pub;
    founder_.priv = signing->priv;
    HoldPokeRounds(0);
    ASSERT_TRUE(Linked(0));
    membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault());
    // The scope's key is written straight into the held keys, with no invitation. RefreshScopes
    // then brings it into the current keyring; until that has happened the keyring has no
    // rendezvous for the scope and a round would pass it over.
    auto held = registry.KeysFile().Update(registry.Device(), [](membership::HeldKeys& keys) {
      vsync::ScopeKeys k;
      k.keys[0].mutable_span()[0] = 0x79;
      keys[kScope] = k;
      return base::Result<bool>(true);
    });
    ASSERT_TRUE(held.ok()) << held.error().Text();
    registry.RefreshScopes();
    ASSERT_TRUE(vault().sync().CurrentKeyring()->ScopeRendezvous(kScope));
  }
  reconcile::Coordinator& vault() { return *dev(0).vault; }
  vsync::DocStore& Docs() { return reconcile::ScopeStore::Of(vault()); }
  // Loads a document, changes it and commits it to the scope store, past the vault's own editing
  // calls. The first use for a scope document starts from what Load gives for one that this
  // fixture has not stored before.
  void Edit(const vsync::NoteID& doc_id, const std::function<void(crdt::Doc&)>& edit) {
    crdt::Doc doc = Docs().Load(doc_id).value();
    edit(doc);
    doc.Commit("scope.membership", base::NowUnixMillis());
    ASSERT_TRUE(Docs().Commit(doc, doc_id).ok());
  }
  // The founder's scope with this person as a member in `role`, carrying `note`.
  void Scope(const PurgeCase& c, const vsync::NoteID& note) {
    const std::string scope_hex = base::Hex(kScope);
    const notedoc::ByteString founder_pub(founder_.pub.begin(), founder_.pub.end());
    const std::string founder_id = notedoc::UserIDHex(founder_.pub);
    Edit(vsync::ManifestID(kScope), [&](crdt::Doc& doc) {
      ASSERT_TRUE(notedoc::SetFounder(doc, founder_pub).ok());
      ASSERT_TRUE(notedoc::SetScopeID(doc, scope_hex).ok());
      ASSERT_TRUE(notedoc::PutMember(doc, Certified(founder_id, founder_pub, "owner", 1000)).ok());
      const std::string self = identity_->user.id.Hex();
      const notedoc::ByteString self_pub(identity_->user.sign_pub.begin(),
                                         identity_->user.sign_pub.end());
      // The times decide the outcome: added at 2000 and removed at 3000, the person fails the
      // removed_at < added_at test in MayPurgeIn, while without the removal the same entry passes
      // it.
      ASSERT_TRUE(notedoc::PutMember(doc, Certified(self, self_pub, c.role, 2000)).ok());
      if (c.removed) {
        ASSERT_TRUE(
            notedoc::RemoveMemberBy(doc, self, founder_id, 3000, founder_.priv.span()).value());
      }
      // The note stays carried in every case, also when the person is removed. A note the scope no
      // longer carries would be dropped without looking at the purge list, and the cases would
      // then prove nothing about it.
      ASSERT_TRUE(notedoc::AddScopeNoteVia(doc, base::Hex(note), "direct", 4000).ok());
    });
    if (!c.listed) return;
    // Index 2 is the scope's purge document, the same index ScopeRounds::ScopePurges reads.
    Edit(membership::ScopeOwnDocs(kScope)[2], [&](crdt::Doc& doc) {
      ASSERT_TRUE(notedoc::AddPurge(doc, vsync::NoteHex(note), 5000).ok());
    });
  }
  notedoc::Member Certified(const std::string& id, const notedoc::ByteString& pub,
                            const notedoc::Role& role, int64_t at) {
    notedoc::Member m;
    m.id = id;
    m.sign_pub = pub;
    m.box_pub = notedoc::ByteString(32, 0x42);
    m.role = role;
    m.added_by = notedoc::UserIDHex(founder_.pub);
    m.added_at = at;
    // The founder signs the binding of the scope and the member's fields, so it is computed once
    // they are all filled in; a field changed after this would no longer match the certificate.
    const notedoc::ByteString binding = notedoc::MemberBinding(base::Hex(kScope), m);
    const std::array<uint8_t, 64> sig = base::Ed25519Sign(founder_.priv.span(), binding);
    m.cert = notedoc::ByteString(sig.begin(), sig.end());
    return m;
  }
  // The purge as another device commits it to the vault's log, arriving here.
  void PurgedElsewhere(const vsync::NoteID& note) {
    // The purge goes into the log without passing through this vault's own calls, so ApplyChanged
    // is needed for the vault to take notice of it. The scope's purge document is left alone,
    // which keeps the two lists apart.
    crdt::Doc log = Docs().Load(vsync::kMetaNoteID).value();
    ASSERT_TRUE(notedoc::AddPurge(log, vsync::NoteHex(note), 1000).ok());
    ASSERT_TRUE(Docs().Commit(log, vsync::kMetaNoteID).ok());
    ASSERT_TRUE(vault().incoming().ApplyChanged({vsync::kMetaNoteID}).ok());
  }
  // Dials the bucket afresh and asks it for its notes, so the answer is what the node holds and
  // not what the device believes it sent. It returns a value, which rules out ASSERT; on an error
  // EXPECT fails the test and the list comes back empty.
  std::vector<vsync::NoteID> ScopeBucketHolds() {
    auto bucket = reconcile::DialScopeBucket(vault().sync().CloudSnapshot().address,
                                             reconcile::VaultArmingKeys(vault(), nullptr), kScope);
    EXPECT_TRUE(bucket.ok()) << bucket.error().Text();
    if (!bucket.ok()) return {};
    auto notes = (*bucket)->Notes();
    EXPECT_TRUE(notes.ok()) << notes.error().Text();
    return notes.ok() ? *notes : std::vector<vsync::NoteID>{};
  }

  // The device's own signing pair, used as the founder's key for certificates and for the removal.
  base::Ed25519Pair founder_;
  std::shared_ptr<const membership::VaultIdentity> identity_;
};

TEST_P(ScopePurges, APurgedNoteTheScopeCarriesIsDroppedOnlyByACurrentAdminWhoseScopeListsIt) {
  const PurgeCase& c = GetParam();
  ASSERT_TRUE(vault().edits().CreateNote("purged.md", "text\n").ok());
  const vsync::NoteID note = vault().notes().NoteIDForPath("purged.md").value();
  Scope(c, note);
  // Checks the right by itself before any purge, which tells a wrong role decision from a fault in
  // the dropping.
  ASSERT_EQ(VaultRound::Of(vault())->scopes().MayPurgeIn(kScope), c.role == "admin" && !c.removed);
  ASSERT_TRUE(Round(0).ok());
  // The note must have reached the bucket first, or its absence later could simply mean that it
  // was never sent.
  ASSERT_THAT(ScopeBucketHolds(), Contains(note));

  PurgedElsewhere(note);
  ASSERT_TRUE(vault().trash().IsPurged(note));
  ASSERT_TRUE(Round(0).ok());
  const std::vector<vsync::NoteID> held = ScopeBucketHolds();
  if (c.dropped) {
    EXPECT_THAT(held, Not(Contains(note)));
  } else {
    EXPECT_THAT(held, Contains(note));
  }
  // The scope's manifest stays whatever the case, as the scope's own documents belong to the held
  // set. It also shows that the list was really read and is not just empty.
  EXPECT_THAT(held, Contains(vsync::ManifestID(kScope)));
}

INSTANTIATE_TEST_SUITE_P(
    Roles, ScopePurges,
    ::testing::Values(PurgeCase{"CurrentAdminListed", "admin", false, true, true},
                      PurgeCase{"WriterListed", "writer", false, true, false},
                      PurgeCase{"RemovedAdminListed", "admin", true, true, false},
                      PurgeCase{"CurrentAdminUnlisted", "admin", false, false, false}),
    [](const ::testing::TestParamInfo<PurgeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tavry::syncround
