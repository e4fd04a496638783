/*
 * Applies folder plans on an owner's test device and checks the outcome in the scope's document,
 * the keyring and the stored chunks. The fixture fills the home with two more people and two
 * notes; a test typically closes "hr" to somebody with KeepOut, runs Apply, and goes on from the
 * scope id returned in `under`. What a person kept out could read is measured by opening chunks
 * with a ring given just the home key. Further cases cover the choice of parent scope, an
 * uncertified member, and a person who may not manage the folder.
 */
#include "sharing/folder_plans.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/scope_notes.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_note_keys.h"
#include "vsync/keys/keyring.h"

namespace tavry::sharing {
namespace {

using membership::HexScope;

// The owner's device with notes in /hr and /hr/2024 and two more people in the vault.
class FolderPlansTest : public ::testing::Test {
 protected:
  FolderPlansTest()
      : reader(d.AddHomeMember("reader")),
        writer(d.AddHomeMember("writer")),
        a(d.Note("hr/a.md", "# A\n")),
        b(d.Note("hr/2024/b.md", "# B\n")) {}

  membership::VaultPermissions Permissions() {
    membership::HomeRights& home = *membership::HomeRights::Of(*d.vault);
    return membership::VaultPermissions(*d.vault, home, home.Identity());
  }
  // This rule is what gives the plan an action for "hr": without one ApplyFolderPlan has nothing
  // to apply, with it the action is "narrow". A failed ASSERT leaves only this helper, and the
  // calling test runs on.
  void KeepOut(const HomeMember& m) {
    auto set = Permissions().SetFolderPermission("hr", m.id, false, std::nullopt);
    ASSERT_TRUE(set.ok()) << set.error().Text();
  }
  // After a failure the test is marked failed but continues with an empty action, so callers check
  // the parsed scope before they use it.
  membership::rights::FolderAction Apply() {
    auto applied = FolderPlans(*d.vault).ApplyFolderPlan("hr");
    EXPECT_TRUE(applied.ok()) << applied.error().Text();
    return applied.ok() ? *applied : membership::rights::FolderAction{};
  }
  // Fetched on every call, so a test that applies the plan twice reads the current document and
  // not one kept from the first pass.
  std::shared_ptr<const crdt::Doc> Doc(const vsync::ScopeID& s) {
    return d.vault->records().PeekScopeManifest(s).value();
  }
  // A missing record and an inactive one both give false, so the result alone does not tell "not
  // admitted" from "removed".
  bool ActiveIn(const vsync::ScopeID& s, const HomeMember& m) {
    const notedoc::MemberMap all = notedoc::Members(*Doc(s));
    auto it = all.find(m.id);
    return it != all.end() && it->second.Active();
  }

  // How many of the chunks `keys` names a device holding only the home key opens: the reader
  // kept out of /hr, once the chunks reach her.
  int OpenAtHomeOnly(const std::vector<vsync::ChunkKey>& keys) {
    const vsync::KeyringPtr owner = d.Ring();
    const vsync::KeyringPtr home_only = vsync::MemberReplica(owner->vault_id()).value().ring;
    // The replica has the owner's vault id but receives only the home key of the current
    // generation; the folder's scope key is not handed over.
    const vsync::Keyring::GenKey now = owner->HomeKey();
    vsync::ScopeKeys held;
    held.gen = now.gen;
    held.keys[now.gen] = now.key;
    home_only->SetHomeKeys(held);
    int opened = 0;
    for (const vsync::ChunkKey& key : keys) {
      const std::vector<uint8_t> sealed = Blobs().Get(key).value();
      // A refusal is the expected result for the folder's chunks, so successes are counted and the
      // caller decides which number is right.
      if (home_only->Open(sealed, key).ok()) ++opened;
    }
    return opened;
  }
  vsync::BlobStore& Blobs() { return reconcile::ScopeStore::Of(*d.vault).blobs(); }
  std::vector<vsync::ChunkKey> Chunks(const vsync::NoteID& note) {
    std::vector<vsync::ChunkKey> keys = Blobs().List(note).value();
    std::erase_if(keys, [](const vsync::ChunkKey& k) { return vsync::IsZero(k.hash); });
    return keys;
  }

  // Must stay declared first: the members below are initialised through calls on it, and C++
  // follows the order of declaration, not that of the initialiser list.
  SharingDevice d;
  const HomeMember reader, writer;
  const vsync::NoteID a, b;
};

TEST_F(FolderPlansTest, NarrowingMovesTheSubtreeAndKeepsThePeopleKeptOutOut) {
  // No rule on "hr" exists yet, so the plan has no action for it, and the error text shows the
  // path filled into kNothingToApply.
  EXPECT_EQ(FolderPlans(*d.vault).ApplyFolderPlan("hr").error().Text(),
            "hr already says what its rules say; there is nothing to apply");
  KeepOut(reader);
  const membership::rights::FolderAction done = Apply();
  EXPECT_EQ(done.kind, "narrow");
  const std::optional<vsync::ScopeID> scope = membership::ParseScope(done.under);
  ASSERT_TRUE(scope.has_value());
  // The home's id here would mean that the folder had been treated as shared and not as narrowed.
  EXPECT_EQ(notedoc::ScopeParent(*Doc(*scope)), HexScope(vsync::kMasterScope));
  EXPECT_TRUE(ActiveIn(*scope, writer));
  EXPECT_FALSE(ActiveIn(*scope, reader));
  EXPECT_FALSE(notedoc::ScopeKeyWraps(*Doc(*scope)).empty()) << "the key is offered";
  EXPECT_EQ(d.Ring()->ScopeOf(a), *scope);
  EXPECT_EQ(d.Ring()->ScopeOf(b), *scope) << "a subfolder's note moves too";

  // Applying again after the audience changed finds the same scope and removes who left it.
  KeepOut(writer);
  // The existing scope is found through its grant, so this pass goes through
  // ReconcileScopeToAudience. Admission alone only adds people and would leave the writer active.
  const membership::rights::FolderAction again = Apply();
  EXPECT_EQ(again.under, done.under);
  EXPECT_FALSE(ActiveIn(*scope, writer));
}

// A note made in the narrowed folder, or below it, is the scope's from its first chunk: no
// reconciliation runs in between. Nothing written there after narrowing opens with the home key
// alone, what lies outside does.
TEST_F(FolderPlansTest, NewNoteInNarrowedFolder) {
  KeepOut(reader);
  const std::optional<vsync::ScopeID> scope = membership::ParseScope(Apply().under);
  ASSERT_TRUE(scope.has_value());
  // The note was first sealed while it belonged to the home. Its earlier chunks are noted so they
  // can be set aside, as the claim concerns only what is written after narrowing.
  const std::vector<vsync::ChunkKey> before = Chunks(a);
  ASSERT_TRUE(d.vault->edits().SetNoteBody("hr/a.md", "# A\n\nafter\n").ok());
  std::vector<vsync::ChunkKey> edited;
  for (const vsync::ChunkKey& key : Chunks(a)) {
    if (std::find(before.begin(), before.end(), key) == before.end()) edited.push_back(key);
  }
  const vsync::NoteID outside = d.Note("plain.md", "# Plain\n");
  const vsync::NoteID later = d.Note("hr/2024/c.md", "# C\n");
  // With an empty list the next check would count 0 and pass without testing anything.
  ASSERT_FALSE(edited.empty());
  EXPECT_EQ(OpenAtHomeOnly(edited), 0) << "an edit after narrowing";
  EXPECT_EQ(OpenAtHomeOnly(Chunks(later)), 0) << "a note made there after narrowing";
  // The counter-check: the same ring opens every chunk of an ordinary note, so the zeros above
  // come from the folder's key and not from a ring that opens nothing.
  EXPECT_EQ(OpenAtHomeOnly(Chunks(outside)), int(Chunks(outside).size())) << "the rest";

  const base::Key32 scope_key = *FolderPlans(*d.vault).CurrentScopeKey(*scope);
  const std::map<uint32_t, base::Key32> keys = vsync::NoteKeys(Blobs(), *d.Ring(), later).value();
  ASSERT_FALSE(keys.empty());
  for (const auto& [gen, key] : keys) {
    // The upper 16 bits of a note key's number hold the scope's generation: 0x00010000 >> 16 gives
    // 1.
    EXPECT_EQ(gen >> 16, *d.Ring()->ScopeGenNow(*scope));
    // Deriving the key again from the scope's key and the note's id shows that the note hangs on
    // that key and not on the home's.
    EXPECT_EQ(key, vsync::NoteKey(vsync::kLabelPrefix, 0, scope_key, later));
  }
  EXPECT_EQ(d.Ring()->ScopeOf(outside), d.vault->VaultId()) << "a note outside stays home";
  const notedoc::ScopeNote record = notedoc::ScopeNotes(*Doc(*scope)).at(base::Hex(later));
  // Notes that MoveFolderNotesInto takes over are recorded with the direct reason. The created
  // reason shows that this one was claimed when it was made.
  EXPECT_TRUE(record.LiveVia(notedoc::kCreatedReason));
  // The record names the note's immediate parent, "hr/2024", although the scope was granted "hr".
  EXPECT_EQ(record.folder, d.vault->folders().FolderIDAt("hr/2024"));
  // The owner map is filled by a refresh that may not have finished, so the check polls. Each try
  // works on its own copy of the map, which keeps the iterator valid.
  EXPECT_TRUE(reconcile::Eventually([&] {
    const auto owners = d.Ring()->Scopes()->owner;
    auto it = owners.find(later);
    return it != owners.end() && it->second == *scope;
  })) << "the refresh after the claim names the owner from the scope's document";

  // The claim outlives the session: the scope's document still reads whole after reopening,
  // and the stored note still opens, under the scope.
  const size_t members = notedoc::Members(*Doc(*scope)).size();
  d.Reopen();
  EXPECT_EQ(notedoc::Members(*Doc(*scope)).size(), members);
  EXPECT_EQ(d.Ring()->ScopeOf(later), *scope);
  auto stored = reconcile::ScopeStore::Of(*d.vault).Load(later);
  ASSERT_TRUE(stored.ok()) << stored.error().Text();
  EXPECT_EQ(notedoc::Body(*stored).value(), "# C\n");
}

TEST_F(FolderPlansTest, ParentScopes) {
  const FolderPlans plans(*d.vault);
  // `want` holds either the parent's hex id or the error text, so rows that succeed and rows that
  // fail go through the same comparison.
  struct Row {
    std::string kind, under, want;
  } rows[] = {
      {"narrow", "", HexScope(vsync::kMasterScope)},
      {"share", "", HexScope(d.vault->VaultId())},
      {"share", "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
      {"share", "not a scope", std::string(kNoScopeToHangUnder)},
  };
  for (const Row& r : rows) {
    membership::rights::FolderAction action;
    action.kind = r.kind;
    action.under = r.under;
    auto got = plans.ParentScopeFor(action);
    EXPECT_EQ(got.ok() ? HexScope(*got) : got.error().Text(), r.want) << r.kind << " " << r.under;
  }
}

// A member record nobody certified, with a box key of its own, is not offered the scope's key.
TEST_F(FolderPlansTest, FakeMemberGetsScopeKey) {
  KeepOut(reader);
  const std::optional<vsync::ScopeID> scope = membership::ParseScope(Apply().under);
  ASSERT_TRUE(scope.has_value());
  const HomeMember fake = NewPerson();
  // The record is written straight into the document and names itself as the one who added it. It
  // claims the role "owner", so the test also shows that a role in the document earns no key by
  // itself.
  ASSERT_TRUE(d.registry
                  ->EditScope(*scope,
                              [&](crdt::Doc& doc) {
                                return notedoc::PutMember(
                                    doc, {.id = fake.id,
                                          .sign_pub = {fake.key.pub.begin(), fake.key.pub.end()},
                                          .box_pub = notedoc::ByteString(32, 9),
                                          .role = "owner",
                                          .added_by = fake.id,
                                          .added_at = 5000});
                              })
                  .ok());
  // The offer made during Apply predates the fake record and could not have included it, so a
  // second one is made with the record in place.
  ASSERT_TRUE(FolderPlans(*d.vault).OfferScopeKeyTo(*scope).ok());
  for (const auto& [gen, wraps] : notedoc::ScopeKeyWraps(*Doc(*scope))) {
    for (const notedoc::ScopeKeyWrap& w : wraps) {
      // A member without a verified device is addressed by the bare member id. The writer appears
      // that way, and so would the fake, which also has a box key and no device; its absence is
      // therefore meaningful.
      EXPECT_FALSE(w.to.contains(fake.id));
      EXPECT_TRUE(w.to.contains(writer.id)) << "a carried member is";
    }
  }
}

// Somebody who only reads /hr neither narrows it nor shares it, though this device holds every
// key: nothing is founded, nothing granted.
TEST_F(FolderPlansTest, ReaderAppliesPlanAndSharesTheFolder) {
  // Comes first, while this device's person still has the role needed to set the rule.
  KeepOut(reader);
  const vsync::ScopeID scope = *ScopeFounding(*d.vault).CreateScope("Elsewhere");
  // Lowers this device's own person to reader at home. The keyring still holds its keys, so a
  // refusal below must come from the rules.
  d.CertifyAtHome(d.Me(d.vault->VaultId()), "reader", base::NowUnixMillis());
  // Counted after "Elsewhere" is founded, so an equal number at the end means that the refused
  // plan founded nothing.
  const size_t scopes = d.vault->records().PeekScopeManifests().size();
  auto plan = FolderPlans(*d.vault).ApplyFolderPlan("hr");
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().Text(), membership::kMayNotManageFolder);
  // Granting the folder directly does not pass through ApplyFolderPlan, so its refusal is tested
  // separately, with a scope this person did found.
  auto share = ScopeFolders::Of(*d.vault)->ShareFolder("hr", scope);
  ASSERT_FALSE(share.ok());
  EXPECT_EQ(share.error().Text(), membership::kMayNotManageFolder);
  EXPECT_EQ(d.vault->records().PeekScopeManifests().size(), scopes);
  EXPECT_TRUE(notedoc::ScopeFolders(*Doc(scope)).empty());
  EXPECT_EQ(d.Ring()->ScopeOf(a), d.vault->VaultId());
}

}  // namespace
}  // namespace tavry::sharing
