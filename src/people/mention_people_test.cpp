// The people of a note over a real vault folder: carrying scopes folded into one row per
// person, a mention outside them, this person's row, edits counted, and mention targets.
#include "people/mention_people.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/crypto.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/snapshot_record.h"

namespace tavry::membership {
namespace {

using sharing::HomeMember;
using sharing::NewPerson;
using sharing::SharingDevice;

// `m` in `scope` as a key of `person`, certified by this person.
void AdmitAs(SharingDevice& d, const vsync::ScopeID& scope, const HomeMember& m,
             const std::string& person) {
  const HomeMember me = d.Me(scope);
  notedoc::Member rec{.id = m.id,
                      .sign_pub = {m.key.pub.begin(), m.key.pub.end()},
                      .box_pub = {m.box.pub.begin(), m.box.pub.end()},
                      .role = "reader",
                      .added_by = me.id,
                      .added_at = 2000,
                      .person = person};
  const auto cert =
      base::Ed25519Sign(me.key.priv.span(), notedoc::MemberBinding(base::Hex(scope), rec));
  rec.cert.assign(cert.begin(), cert.end());
  ASSERT_TRUE(
      d.vault->records()
          .EditScopeManifest(scope, [&](crdt::Doc& doc) { return notedoc::PutMember(doc, rec); })
          .ok());
}

const MentionPerson* RowWith(const std::vector<MentionPerson>& rows, const std::string& id) {
  for (const MentionPerson& r : rows) {
    if (std::find(r.ids.begin(), r.ids.end(), id) != r.ids.end()) return &r;
  }
  return nullptr;
}

TEST(MentionPeople, NotePeopleAcrossScopes) {
  SharingDevice d;
  const HomeMember zoe = NewPerson();
  const vsync::NoteID note =
      d.Note("plan.md", "# Plan\n\nAsk [Zoe](tavry-person:" + zoe.id + ") first.\n");
  const vsync::NoteID quiet = d.Note("quiet.md", "# Quiet\n");
  sharing::ScopeFounding founding(*d.vault);
  const vsync::ScopeID one = founding.CreateScope("One").value();
  const vsync::ScopeID two = founding.CreateScope("Two").value();
  const vsync::ScopeID elsewhere = founding.CreateScope("Elsewhere").value();
  for (const vsync::ScopeID& s : {one, two}) {
    ASSERT_TRUE(sharing::NoteSharing(*d.vault).ShareNote(note, s).ok());
  }
  // Ann holds a key in each carrying scope, both naming her person id.
  const HomeMember ann1 = NewPerson(), ann2 = NewPerson();
  const std::string ann = NewPerson().id;
  AdmitAs(d, one, ann1, ann);
  AdmitAs(d, two, ann2, ann);
  AdmitAs(d, elsewhere, zoe, zoe.id);
  const HomeMember walt = NewPerson();
  AdmitAs(d, elsewhere, walt, walt.id);

  MentionPeople people(*d.vault);
  const std::vector<MentionPerson> rows = people.NotePeople(note);
  const MentionPerson* a = RowWith(rows, ann1.id);
  ASSERT_NE(a, nullptr);
  std::vector<std::string> both{ann1.id, ann2.id};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(a->ids, both);  // the person id joins them without being listed
  EXPECT_TRUE(a->can_read);
  // Zoe is found in a scope that does not carry the note, with everybody else there.
  const MentionPerson* z = RowWith(rows, zoe.id);
  ASSERT_NE(z, nullptr);
  EXPECT_FALSE(z->can_read);
  ASSERT_NE(RowWith(rows, walt.id), nullptr);
  // This person last among those who read; this device's own edit counted.
  const auto me = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.me; });
  ASSERT_NE(me, rows.end());
  EXPECT_TRUE(me->can_read);
  EXPECT_GT(me->edited_at, 0);
  EXPECT_TRUE(std::next(me) == rows.end() || !std::next(me)->can_read);
  // A note that mentions nobody outside its carriers walks no further.
  EXPECT_EQ(RowWith(people.NotePeople(quiet), walt.id), nullptr);
}

// Edits that only comment, move or restore do not make anybody its latest editor.
TEST(MentionPeople, LastEditsPassOverBookkeeping) {
  SharingDevice d;
  const vsync::NoteID note = d.Note("plan.md", "# Plan\n");
  MentionPeople people(*d.vault);
  const std::map<std::string, int64_t> first = people.LastEdits(note);
  ASSERT_EQ(first.size(), 1u);
  vsync::DocStore& store = reconcile::ScopeStore::Of(*d.vault);
  int64_t later = first.begin()->second;
  for (const char* summary : {"comment", "path", "restore"}) {
    crdt::Doc doc = store.Load(note).value();
    doc.Put(crdt::kRootObjId, summary, crdt::NewStr("x"));
    doc.Commit(summary, ++later + 60'000);
    ASSERT_TRUE(store.Commit(doc, note).ok());
  }
  EXPECT_EQ(people.LastEdits(note), first);
}

// A change whose signature this device has not seen names nobody: here the note's history
// before a snapshot, whose chunks are gone, after the vault is opened again.
TEST(MentionPeople, LastEditsLeaveOutUnsignedVersions) {
  SharingDevice d;
  const vsync::NoteID note = d.Note("plan.md", "# Plan\n");
  {
    vsync::DocStore& store = reconcile::ScopeStore::Of(*d.vault);
    crdt::Doc doc = store.Load(note).value();
    ASSERT_TRUE(
        store.snapshots()
            .PutSnapshotRecord(note, vsync::EncodeSnapshotClock(doc.ChangeMetadata(), *doc.Save(),
                                                                false, std::nullopt))
            .ok());
    for (const auto& m : doc.ChangeMetadata()) {
      ASSERT_TRUE(store.blobs().Delete({note, vsync::ToHash32(m.hash)}).ok());
    }
  }
  d.Reopen();
  auto versions = reconcile::ScopeStore::Of(*d.vault).versions().Versions(note);
  ASSERT_TRUE(versions.ok()) << versions.error().Text();
  ASSERT_FALSE(versions->empty());
  EXPECT_FALSE(versions->back().is_signed);
  EXPECT_TRUE(MentionPeople(*d.vault).LastEdits(note).empty());
}

TEST(MentionPeople, MentionTargets) {
  SharingDevice d;
  MentionPeople people(*d.vault);
  EXPECT_TRUE(people.MentionTargets("  ").empty());
  const std::vector<std::string> mine = people.MentionTargets("  ME ");
  EXPECT_EQ(mine, people.AllSelfIDs());
  EXPECT_NE(std::find(mine.begin(), mine.end(), d.Me(d.vault->VaultId()).id), mine.end());
  EXPECT_TRUE(people.MentionTargets("nobody-is-called-this").empty());
}

}  // namespace
}  // namespace tavry::membership
