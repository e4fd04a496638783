// The scope set as built from held keys and the scopes' membership documents: candidate key
// order, owners and who may move one, note keys of live entries, and the note lists.
#include "membership/scopes/scope_set.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "notedoc/containers.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/keys/key_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::membership {
namespace {

using vsync::testing::Key;
using vsync::testing::Seq;

// Gives generation g the key Key(10 * g + 1), so generations 0, 1 and 3 have Key(1), Key(11) and
// Key(31) and an expected key shows its generation. `now` need not be among `gens`.
vsync::ScopeKeys KeysAt(std::initializer_list<uint16_t> gens, uint16_t now) {
  vsync::ScopeKeys k;
  for (uint16_t g : gens) k.keys[g] = Key(static_cast<uint8_t>(10 * g + 1));
  k.gen = now;
  return k;
}

// In the second case the current generation 5 has no key, so the list simply starts at the highest
// held one, Key(11). No keys at all give an empty list.
TEST(ScopeSetTest, CandidateKeysStartAtTheCurrentGeneration) {
  const vsync::ScopeKeys k = KeysAt({0, 1, 3}, 3);
  EXPECT_EQ(GenerationsOf(k), (std::vector<base::Key32>{Key(31), Key(11), Key(1)}));
  EXPECT_EQ(GenerationsOf(KeysAt({0, 1}, 5)), (std::vector<base::Key32>{Key(11), Key(1)}));
  EXPECT_TRUE(GenerationsOf(vsync::ScopeKeys{}).empty());
}

// One scope's membership document entry for a note.
struct Entry {
  // An empty kind or owner leaves that field out of the document altogether. The note's first byte
  // picks the key that gets sealed, so a test can tell whose key was opened.
  vsync::NoteID note;
  std::string kind;
  bool removed = false;
  std::vector<uint8_t> owner;            // the tag; empty: none
  std::optional<base::Key32> sealed_by;  // seals Key(note[0]) at generation 0 under it
};

// Starts from a new document and writes the given entries as its whole content. A failed commit
// ends only this helper, not the test that called it.
void Write(vsync::DocStore& store, const vsync::ScopeID& scope, const std::vector<Entry>& entries) {
  crdt::Doc doc = crdt::Doc::New();
  const notedoc::ObjId notes = notedoc::MapObj(doc, crdt::kRootObjId, "notes", true)->obj;
  const notedoc::ObjId keys = notedoc::MapObj(doc, crdt::kRootObjId, "noteKeys", true)->obj;
  for (const Entry& e : entries) {
    const std::string hex = base::Hex(e.note);
    const notedoc::ObjId n = notedoc::MapObj(doc, notes, hex, true)->obj;
    doc.Put(n, "addedAt", crdt::NewInt(100));
    // A removal at 200, after the adding at 100, takes the entry out; 0 stands for never removed
    // and leaves it live.
    doc.Put(n, "removedAt", crdt::NewInt(e.removed ? 200 : 0));
    if (!e.kind.empty()) doc.Put(n, "kind", crdt::NewStr(e.kind));
    if (!e.owner.empty()) doc.Put(n, "owner", crdt::NewBytes(e.owner));
    if (e.sealed_by) {
      const notedoc::ObjId k = notedoc::MapObj(doc, keys, hex, true)->obj;
      // The field name "0" is the generation, which is why the tests look up the opened key with
      // at(0).
      doc.Put(k, "0", crdt::NewBytes(vsync::SealTo(*e.sealed_by, Key(e.note[0])).value()));
    }
  }
  doc.Commit("scope.membership", 1000);
  ASSERT_TRUE(store.Commit(doc, vsync::ManifestID(scope)).ok());
}

std::vector<uint8_t> Tag(const vsync::ScopeID& scope, const vsync::NoteID& note) {
  const std::array<uint8_t, 16> t = vsync::NoteOwnerTag(scope, note);
  return {t.begin(), t.end()};
}

// A tag that names no held scope stands for its owner as its own 16 bytes.
vsync::ScopeID TagID(const vsync::ScopeID& scope, const vsync::NoteID& note) {
  return vsync::NoteOwnerTag(scope, note);
}

// Two held scopes over one test vault. The first holds Key(1) and Key(11) and is at generation 1,
// the second holds Key(1) alone, so something sealed under Key(1) opens for either scope while
// Key(11) belongs to the first.
struct Lab {
  Lab() {
    held[s1] = KeysAt({0, 1}, 1);
    held[s2] = KeysAt({0}, 0);
    // The ring holds the scope keys before a test writes its first document, so the documents are
    // stored as those of held scopes.
    vault.ring->SetScopeKeys(held, nullptr);
  }
  // Without claims there is no judge, so no note counts as held and the smallest claimant of each
  // note gets it.
  void Build(const OwnerClaims& claims = {}) {
    BuildScopeSet(*vault.store, *vault.ring, held, std::nullopt, claims);
  }
  // `foreign` never gets keys; it appears only through the tags made from it.
  const vsync::ScopeID s1 = Seq<16>(1), s2 = Seq<16>(2), foreign = Seq<16>(90);
  const vsync::NoteID a = Seq<16>(40), b = Seq<16>(41), c = Seq<16>(42), d = Seq<16>(43),
                      e = Seq<16>(44);
  HeldKeys held;
  vsync::testing::Vault vault;
};

// The candidates for the first scope are Key(11), then Key(1). Note a fails with the first and
// opens with the second, b opens at once, and e is sealed under Key(99), which is neither. Note d
// would open with Key(11) but is skipped as removed.
TEST(ScopeSetTest, OwnersAndNoteKeysOfLiveEntries) {
  Lab lab;
  const vsync::ScopeID home = lab.vault.ring->HomeScope();
  Write(*lab.vault.store, lab.s1,
        {{lab.a, "", false, Tag(home, lab.a), Key(1)},     // home-owned, sealed at gen 0
         {lab.b, "", false, Tag(lab.s1, lab.b), Key(11)},  // this scope's own, current gen
         {lab.c, "", false, Tag(lab.foreign, lab.c), {}},  // a tag of no held scope
         {lab.d, "", true, Tag(lab.s1, lab.d), Key(11)},   // removed: no key
         {lab.e, "asset", false, {}, Key(99)}});           // sealed under no key held
  lab.Build();
  const std::shared_ptr<const vsync::ScopeSet> set = lab.vault.ring->Scopes();
  EXPECT_EQ(set->scopes.size(), 2u);
  EXPECT_FALSE(set->owner.contains(lab.a)) << "the home owns it";
  EXPECT_EQ(set->owner.at(lab.b), lab.s1);
  EXPECT_EQ(set->owner.at(lab.c), TagID(lab.foreign, lab.c));
  EXPECT_EQ(set->wraps.at(lab.a).at(0), Key(lab.a[0])) << "opened by the older generation";
  EXPECT_EQ(set->wraps.at(lab.b).at(0), Key(lab.b[0]));
  EXPECT_FALSE(set->wraps.contains(lab.d));
  EXPECT_FALSE(set->wraps.contains(lab.e));

  auto manifest = lab.vault.store->Peek(vsync::ManifestID(lab.s1)).value();
  // LiveScopeEntries promises no order, so both its results are sorted before they are compared.
  auto sorted = [](std::vector<vsync::NoteID> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(LiveScopeEntries(*manifest, false)),
            (std::vector<vsync::NoteID>{lab.a, lab.b, lab.c}));
  EXPECT_EQ(sorted(LiveScopeEntries(*manifest, true)),
            (std::vector<vsync::NoteID>{lab.a, lab.b, lab.c, lab.e}));
}

// Claims on notes: one not held yet goes to the smallest claimant; one held keeps its owner
// unless the judge lets the claimant move it.
TEST(ScopeSetTest, ClaimsMoveAHeldNoteOnlyAsTheJudgeAllows) {
  // Note a is claimed by both scopes, but only the second also hands a key for it. The second
  // scope claims d without a key, and c carries a tag of the foreign scope.
  Lab lab;
  Write(*lab.vault.store, lab.s1,
        {{lab.a, "", false, Tag(lab.s1, lab.a), {}}, {lab.b, "", false, Tag(lab.s1, lab.b), {}}});
  Write(*lab.vault.store, lab.s2,
        {{lab.a, "", false, Tag(lab.s2, lab.a), Key(1)},
         {lab.c, "", false, Tag(lab.foreign, lab.c), {}},
         {lab.d, "", false, Tag(lab.s2, lab.d), {}}});
  // `owners` is the complete expected map: a note left out of it must stay with the home.
  // `may_move` looks at the claimant alone, as no row depends on the note or its current owner.
  struct Row {
    const char* name;
    std::set<vsync::NoteID> held;
    std::function<bool(const vsync::ScopeID&)> may_move;
    std::map<vsync::NoteID, vsync::ScopeID> owners;
  };
  // In the last row the second scope may move notes and a and d are held. It gets a, because its
  // document has a key for it that Key(1) opens, but not d, for which it has none. Notes b and c
  // are not held, so their claims count without asking.
  const std::vector<Row> rows = {
      {"nothing held yet: every claim counts, the smaller id first",
       {},
       nullptr,
       {{lab.a, lab.s1}, {lab.b, lab.s1}, {lab.c, TagID(lab.foreign, lab.c)}, {lab.d, lab.s2}}},
      {"ForeignScopeClaimsHomeNote",
       {lab.c},
       [](auto&) { return false; },
       {{lab.a, lab.s1}, {lab.b, lab.s1}, {lab.d, lab.s2}}},
      {"WriterScopeClaimsHomeNote", {lab.a, lab.b, lab.c, lab.d}, [](auto&) { return false; }, {}},
      {"a claimant the judge lets move it, when it hands a key for the note",
       {lab.a, lab.d},
       [&lab](const vsync::ScopeID& s) { return s == lab.s2; },
       {{lab.a, lab.s2}, {lab.b, lab.s1}, {lab.c, TagID(lab.foreign, lab.c)}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Forgets the owners of the row before. Otherwise the second row would find c already owned by
    // the foreign tag from the first row, and that claimant would keep it as current owner instead
    // of being refused.
    lab.vault.ring->SetScopes(nullptr);
    lab.vault.ring->SetScopeKeys(lab.held, nullptr);
    OwnerClaims claims{
        .held = [&](const vsync::NoteID& n) { return row.held.contains(n); },
        .may_move = [&](const vsync::ScopeID& s, const vsync::NoteID&,
                        const vsync::ScopeID&) { return row.may_move && row.may_move(s); }};
    lab.Build(claims);
    EXPECT_EQ(lab.vault.ring->NoteOwners(), row.owners);
  }
  // An owner this device already had stays while its scope still claims the note.
  lab.Build({.held = [](const vsync::NoteID&) { return true; },
             .may_move = [](auto&, auto&, auto&) { return false; }});
  // The owners were not cleared this time, so the last row's owner of a is still current. The
  // first scope has the smaller id and is asked first, but the judge refuses it; the second is
  // then met as the current owner and stays.
  EXPECT_EQ(lab.vault.ring->NoteOwners().at(lab.a), lab.s2);
}

// Kept readings answer while the document and the keys stay; a change of either reads again.
TEST(ScopeSetTest, KeptReadingsFollowTheDocumentAndTheKeys) {
  // The same readings object serves all three builds. Each change touches one half of what a
  // reading is kept by: first the keys with the document unchanged, then the document with the
  // keys unchanged.
  Lab lab;
  ScopeReadings readings;
  Write(*lab.vault.store, lab.s1, {{lab.a, "", false, {}, Key(99)}});
  lab.vault.ring->SetScopeKeys(lab.held, nullptr);
  BuildScopeSet(*lab.vault.store, *lab.vault.ring, lab.held, std::nullopt, {}, &readings);
  EXPECT_FALSE(lab.vault.ring->Scopes()->wraps.contains(lab.a)) << "no key of s1 opens it";

  // The new key opens the sealed note key that the first build had to pass over. If the first
  // reading were reused here, the note would still have no key.
  lab.held[lab.s1].keys[2] = Key(99);
  lab.held[lab.s1].gen = 2;
  BuildScopeSet(*lab.vault.store, *lab.vault.ring, lab.held, std::nullopt, {}, &readings);
  EXPECT_EQ(lab.vault.ring->Scopes()->wraps.at(lab.a).at(0), Key(lab.a[0]));

  crdt::Doc doc = lab.vault.store->Load(vsync::ManifestID(lab.s1)).value();
  for (notedoc::ObjId notes : notedoc::MapObjs(doc, crdt::kRootObjId, "notes")) {
    for (notedoc::ObjId n : notedoc::MapObjs(doc, notes, base::Hex(lab.a))) {
      // The removal at 300 is later than the adding at 100, so the entry is no longer live, though
      // its sealed key remains in the document.
      doc.Put(n, "removedAt", crdt::NewInt(300));
    }
  }
  doc.Commit("scope.membership", 2000);
  ASSERT_TRUE(lab.vault.store->Commit(doc, vsync::ManifestID(lab.s1)).ok());
  BuildScopeSet(*lab.vault.store, *lab.vault.ring, lab.held, std::nullopt, {}, &readings);
  EXPECT_FALSE(lab.vault.ring->Scopes()->wraps.contains(lab.a)) << "taken out: no key";
}

// The earlier generations are a copy taken from the ring, so comparing them with an unchanged ring
// shows no gain.
TEST(ScopeSetTest, HeldAndGainedGenerationsAndOwnDocs) {
  Lab lab;
  lab.Build();
  const HeldGens before = HeldScopeGens(*lab.vault.ring);
  EXPECT_EQ(before.at(lab.s1), (std::set<uint16_t>{0, 1}));
  EXPECT_FALSE(GainedScopeGens(before, *lab.vault.ring));
  // Only the set of held keys grows; the scope's current generation stays 0. That alone has to
  // count as a gain.
  lab.held[lab.s2].keys[1] = Key(7);
  lab.Build();
  EXPECT_TRUE(GainedScopeGens(before, *lab.vault.ring));
  EXPECT_FALSE(NoteGenerationsIn(*lab.vault.store)) << "no home document";

  // The order is part of what is checked: each position must hold its own kind of document,
  // starting with the membership document.
  const std::array<vsync::NoteID, 4> own = ScopeOwnDocs(lab.s1);
  EXPECT_EQ(own[0], vsync::ManifestID(lab.s1));
  EXPECT_TRUE(vsync::IsScopeProfiles(own[1]));
  EXPECT_TRUE(vsync::IsScopePurges(own[2]));
  EXPECT_TRUE(vsync::IsScopeDerived(own[3]));
}

}  // namespace
}  // namespace tavry::membership
