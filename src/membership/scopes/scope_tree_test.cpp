// The scope tree walked from the home, the master scope and the held scopes, with derived keys,
// a cycle and the cap on visits; the scope ids as texts; foreign notes and bucket-admin keys.
#include "membership/scopes/scope_tree.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "membership/scopes/foreign_notes.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/scope_links.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::membership {
namespace {

using vsync::testing::Key;
using vsync::testing::Seq;

// Child id to generation to parent generation.
using Listed = std::map<std::string, std::map<uint16_t, uint16_t>>;

// One vault per test, with helpers that write scope documents through its store and install keys
// in its ring. The tests put a scope's key in the ring before they write that scope's document,
// since the document is sealed under it.
struct Lab {
  // The membership document of `scope` listing `children` in `which`.
  void Doc(const vsync::ScopeID& scope, const Listed& children,
           notedoc::ChildMap which = notedoc::ChildMap::kChildren) {
    const vsync::NoteID id = ManifestOf(vault.ring->HomeScope(), scope);
    // Starts from the stored document, so repeated calls add up: a test can write the home's
    // children first and its master children second, or call Place and then Doc on one scope.
    crdt::Doc doc = vault.store->Load(id).value();
    for (const auto& [child, gens] : children) {
      for (const auto& [gen, parent_gen] : gens) {
        ASSERT_TRUE(notedoc::SetChildGen(doc, which, child, gen, parent_gen).ok());
      }
    }
    ASSERT_TRUE(vault.store->Commit(doc, id).ok());
  }
  // The ring holds `scope` under `key` at `gen`, so that its document is sealed (and read) under
  // its own key, as its members write it; the walk starts from the keys it is given all the same.
  void Hold(const vsync::ScopeID& scope, const base::Key32& key, uint16_t gen = 0) {
    // SetScopeKeys takes a whole map, so the installed scopes are copied and extended; scopes held
    // by earlier calls stay in the ring.
    std::map<vsync::ScopeID, vsync::ScopeKeys> scopes = vault.ring->Scopes()->scopes;
    scopes[scope].gen = gen;
    scopes[scope].keys[gen] = key;
    vault.ring->SetScopeKeys(std::move(scopes), nullptr);
  }
  // What `scope`'s own document says of its place: its parent and the generations under it.
  void Place(const vsync::ScopeID& scope, const vsync::ScopeID& parent,
             const notedoc::DerivedUnder& under) {
    // Writes the child's side of the link, as Doc writes the parent's side. The walk compares the
    // two only for scopes in the held keys it is given.
    const vsync::NoteID id = ManifestOf(vault.ring->HomeScope(), scope);
    crdt::Doc doc = vault.store->Load(id).value();
    ASSERT_TRUE(notedoc::SetScopeParent(doc, HexScope(parent)).ok());
    for (const auto& [gen, parent_gen] : under) {
      ASSERT_TRUE(notedoc::SetScopeDerivedUnder(doc, gen, parent_gen).ok());
    }
    ASSERT_TRUE(vault.store->Commit(doc, id).ok());
  }
  vsync::testing::Vault vault;
};

// Walks one tree from all three starting points: the home leads to c1 and then c2, the master
// scope to m1, and the held scope to c3.
TEST(ScopeTreeTest, ChildrenGetKeysDerivedFromTheirParents) {
  Lab lab;
  const vsync::ScopeID home = lab.vault.ring->HomeScope();
  const vsync::ScopeID held = Seq<16>(1), c1 = Seq<16>(2), c2 = Seq<16>(3), c3 = Seq<16>(4);
  const uint16_t home_gen = lab.vault.ring->HomeKey().gen;
  // Only c1 should come of this listing: the second id does not parse and is dropped when the
  // listing is read, and the third names the home, which the walk passes over.
  lab.Doc(home,
          {{HexScope(c1), {{0, home_gen}}}, {"not a scope", {{0, 0}}}, {HexScope(home), {{0, 0}}}});
  const vsync::ScopeID m1 = Seq<16>(5);  // derived under the vault master key
  // Same document, other map: the walk reads this one when it visits the master scope, so m1's key
  // comes from the master key and not from the home's.
  lab.Doc(home, {{HexScope(m1), {{0, home_gen}}}}, notedoc::ChildMap::kMasterScopes);
  const base::Key32 k1 =
      vsync::ScopeDerive("tavry", 0, *lab.vault.ring->ScopeKeyAt(home_gen, home), c1);
  // This lets the store open the documents of c1 and c2. Neither is put in `given`, so the walk
  // still has to derive their keys and adopts them without asking their own documents.
  lab.Hold(c1, k1);
  lab.Hold(c2, vsync::ScopeDerive("tavry", 1, k1, c2), 1);
  lab.Hold(held, Key(9));
  lab.Doc(c1, {{HexScope(c2), {{0, 0}, {1, 0}}}});
  lab.Doc(c2, {{HexScope(c1), {{0, 0}}}});  // a cycle back to its parent
  lab.Doc(held, {{HexScope(c3), {{0, 0}}}});
  HeldKeys given;
  given[held].keys[0] = Key(9);
  given[held].vault = Seq<16>(0x77);
  given[home].keys[0] = Key(1);  // the home never enters the tree

  const HeldKeys tree = ResolveScopeTree(*lab.vault.store, *lab.vault.ring, given);
  // The held scope, c1, m1, c3 and c2. The cycle adds nothing, because c1 already has a parent
  // when c2's listing is read.
  ASSERT_EQ(tree.size(), 5u);
  EXPECT_FALSE(tree.contains(home));
  EXPECT_EQ(tree.at(c1).keys.at(0), k1);
  EXPECT_EQ(tree.at(c1).parent, home);
  EXPECT_EQ(tree.at(c2).parent, c1);
  EXPECT_EQ(tree.at(c2).keys.at(1), vsync::ScopeDerive("tavry", 1, k1, c2));
  // No generation was given for c2; it starts at 0 and is raised to the highest key derived, here
  // 1.
  EXPECT_EQ(tree.at(c2).gen, 1);
  EXPECT_EQ(tree.at(c2).under, (std::map<uint16_t, uint16_t>{{0, 0}, {1, 0}}));
  // The vault is handed down link by link: the home has no entry in the tree, so c1 takes the
  // ring's vault id, and c2 takes c1's.
  EXPECT_EQ(tree.at(c2).vault, lab.vault.ring->vault_id()) << "its parent's vault";
  EXPECT_EQ(tree.at(c3).vault, Seq<16>(0x77));
  EXPECT_EQ(tree.at(c3).keys.at(0), vsync::ScopeDerive("tavry", 0, Key(9), c3));
  EXPECT_EQ(tree.at(m1).parent, vsync::kMasterScope);
  EXPECT_EQ(tree.at(m1).keys.at(0), vsync::ScopeDerive("tavry", 0, *lab.vault.ring->Master(), m1));
}

// Each scope lists just the next one, so the walk advances one scope per visit and the size of the
// tree shows where the cap cut it off.
TEST(ScopeTreeTest, AChainOfChildrenStopsAtTheCap) {
  Lab lab;
  const vsync::ScopeID home = lab.vault.ring->HomeScope();
  const int length = static_cast<int>(kScopeTreeCap) + 50;
  // Spreads the index over two bytes so that ids stay distinct past 255: 258 gives 0x01, 0x02, and
  // the highest index used, 4146, gives 0x10, 0x32.
  auto nth = [](int i) {
    vsync::ScopeID id = Seq<16>(0x40);
    id[0] = static_cast<uint8_t>(i >> 8);
    id[1] = static_cast<uint8_t>(i);
    return id;
  };
  const uint16_t home_gen = lab.vault.ring->HomeKey().gen;
  lab.Doc(home, {{HexScope(nth(0)), {{0, home_gen}}}});
  std::map<vsync::ScopeID, vsync::ScopeKeys> chain;
  base::Key32 key = *lab.vault.ring->ScopeKeyAt(home_gen, home);
  for (int i = 0; i < length; ++i) {
    // Each key is derived from the one before, just as the walk will do it, so the key that seals
    // a document matches the key its parent's listing leads to.
    key = vsync::ScopeDerive("tavry", 0, key, nth(i));
    chain[nth(i)].keys[0] = key;
  }
  // Installed in one call and before any document is written; Hold would copy the growing set for
  // every link.
  lab.vault.ring->SetScopeKeys(std::move(chain), nullptr);
  for (int i = 0; i < length; ++i) lab.Doc(nth(i), {{HexScope(nth(i + 1)), {{0, 0}}}});
  // Nothing is given as held, so every entry in the tree comes from a listing reached from the
  // home.
  const HeldKeys tree = ResolveScopeTree(*lab.vault.store, *lab.vault.ring, {});
  // The loop goes on while no more than 4096 scopes are visited, which allows 4097 visits: the
  // home, the master scope and nth(0) to nth(4094). The last of these adopts nth(4095), so the
  // tree has 4096 entries, under the 4146 links of the chain and above the lower bound of 4094.
  EXPECT_LT(tree.size(), static_cast<size_t>(length));
  EXPECT_GE(tree.size(), kScopeTreeCap - 2);
}

// Covers a held scope that gains a generation from its parent, a child of that scope with a
// derivable key, and one without.
TEST(ScopeTreeTest, WhatEntersTheTreeAndWithWhichKeys) {
  Lab lab;
  const vsync::ScopeID home = lab.vault.ring->HomeScope();
  const uint16_t home_gen = lab.vault.ring->HomeKey().gen;
  const base::Key32 home_key = *lab.vault.ring->ScopeKeyAt(home_gen, home);
  const vsync::ScopeID keyless = Seq<16>(1), held = Seq<16>(2), self = Seq<16>(3);
  lab.Doc(home, {{HexScope(held), {{0, home_gen}, {1, home_gen}}}});
  lab.Hold(held, Key(9));
  // Needed because `held` is in `given`: without its own record of both generations under the
  // home, the home's listing would not count, generation 1 would get no key, and `self` could not
  // be derived from it.
  lab.Place(held, home, {{0, home_gen}, {1, home_gen}});
  // Listed under a generation of its parent this device has no key for.
  lab.Doc(held, {{HexScope(held), {{0, 0}}},
                 {HexScope(vsync::kMasterScope), {{0, 0}}},
                 {HexScope(self), {{4, 1}}},
                 {HexScope(keyless), {{0, 5}}}});
  HeldKeys given;
  given[held].keys[0] = Key(9);  // held directly: wins over the key its parent would derive

  const HeldKeys tree = ResolveScopeTree(*lab.vault.store, *lab.vault.ring, given);
  // `held`, `self` and `keyless`.
  EXPECT_EQ(tree.size(), 3u) << "neither the scope itself nor the master scope is its child";
  const vsync::ScopeKeys& k = tree.at(keyless);
  EXPECT_EQ(k.parent, held);
  EXPECT_EQ(k.vault, lab.vault.ring->vault_id()) << "its parent names none";
  // The link is recorded even though no key follows from it: `held` has keys at generations 0 and
  // 1, none at 5.
  EXPECT_EQ(k.under.at(0), 5);
  EXPECT_TRUE(k.keys.empty());
  EXPECT_EQ(k.gen, 0);
  const vsync::ScopeKeys& h = tree.at(held);
  // Generation 0 was given, so the walk leaves it alone; only the missing generation 1 is derived
  // from the home's key.
  EXPECT_EQ(h.keys.at(0), Key(9));
  EXPECT_EQ(h.keys.at(1), vsync::ScopeDerive("tavry", 1, home_key, held));
  EXPECT_EQ(h.gen, 1);
  // Depends on the order of visits. The home is queued first, so `held` already has its derived
  // generation 1 when its own listing is read and generation 4 of `self` is derived from it.
  EXPECT_EQ(tree.at(self).keys.at(4), vsync::ScopeDerive("tavry", 4, h.keys.at(1), self));
  testing::internal::CaptureStderr();
  // Three scopes in the tree less the one given makes the 2 in the message.
  NoteScopeTree(given, tree);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[scopes] 2 scope(s) derived from keys this device already holds"),
            std::string::npos)
      << "the keyless one counts";
  // The set the ring installs leaves out what it holds no key for.
  EXPECT_FALSE(
      ResolveWholeScopeTree(*lab.vault.store, *lab.vault.ring, given, nullptr).contains(keyless));
}

// Whoever may write a scope's document writes its children: a listing of a scope held here
// counts only where that scope's own document names the lister as parent, at those generations.
TEST(ScopeTreeTest, AForgedListingLeavesAHeldScopeAlone) {
  Lab lab;
  const vsync::ScopeID home = lab.vault.ring->HomeScope();
  const uint16_t home_gen = lab.vault.ring->HomeKey().gen;
  const vsync::ScopeID forger = Seq<16>(1), held = Seq<16>(0x70), sibling = Seq<16>(0x71);
  lab.Hold(forger, Key(5));
  lab.Hold(held, Key(9));
  lab.Hold(sibling, Key(11));
  // `held` names the home as its parent, so the forger's listing of it yields no generation that
  // counts.
  lab.Place(held, home, {{0, home_gen}});
  // The sibling records generation 1 as well, but the home lists only generation 0. A generation
  // counts when both sides have it, so this record alone must not bring a key for 1.
  lab.Place(sibling, home, {{0, home_gen}, {1, home_gen}});
  // The home's listing of `held` has not arrived here yet.
  lab.Doc(home, {{HexScope(sibling), {{0, home_gen}}}});
  // The forger knows its own key, so a generation derived under it would be a key it knows.
  lab.Doc(forger, {{HexScope(held), {{0, 0}, {1, 0}}}, {HexScope(sibling), {{1, 0}}}});
  HeldKeys given;
  // All three are given as held, which is what makes the walk check a listing against the listed
  // scope's own document.
  given[forger].keys[0] = Key(5);
  given[held].keys[0] = Key(9);
  given[sibling].keys[0] = Key(11);

  const HeldKeys tree = ResolveScopeTree(*lab.vault.store, *lab.vault.ring, given);
  // Still the empty id it was given with: the home does not list this scope, and the listing that
  // does was turned down, so no parent was ever set.
  EXPECT_EQ(tree.at(held).parent, vsync::ScopeID{});
  // The home is visited before the forger and its listing counts for generation 0, so the sibling
  // has its parent by the time the forger's listing is read.
  EXPECT_EQ(tree.at(sibling).parent, home);
  for (const vsync::ScopeID& s : {held, sibling}) {
    const vsync::ScopeKeys& k = tree.at(s);
    // Had the forged generation 1 been accepted, there would be a second key here and the current
    // generation would have risen to 1.
    EXPECT_EQ(k.keys.size(), 1u) << HexScope(s);
    EXPECT_EQ(k.gen, 0) << HexScope(s);
  }
}

TEST(ScopeTreeTest, AParentsBoxIsItsCurrentKeysElseTheHighestRecorded) {
  Lab lab;
  const vsync::ScopeID home = lab.vault.ring->HomeScope();
  const vsync::ScopeID child = Seq<16>(1), stranger = Seq<16>(2);
  const vsync::NoteID id = ManifestOf(home, child);
  // Changed in memory and never committed, which is enough because ParentBoxFor reads the document
  // it is passed.
  crdt::Doc doc = lab.vault.store->Load(id).value();
  // Each box is filled with its own generation number, so the result shows which one was picked.
  // Writing 9 in the middle tells the highest generation apart from both the first and the last
  // written.
  for (uint8_t gen : {3, 9, 5}) {
    ASSERT_TRUE(notedoc::SetParentBox(doc, gen, notedoc::ByteString(32, gen)).ok());
  }
  const uint16_t home_gen = lab.vault.ring->HomeKey().gen;
  // The ring has the home's current key, so the box is computed from it and the three recorded
  // ones are ignored.
  EXPECT_EQ(ParentBoxFor(*lab.vault.ring, doc, home),
            vsync::ScopeBox(*lab.vault.ring->ScopeKeyAt(home_gen, home)).pub);
  vsync::PubKey nine{};
  nine.fill(9);
  // The ring has no key for this parent, so the answer falls back to the document, where
  // generation 9 is the highest recorded.
  EXPECT_EQ(ParentBoxFor(*lab.vault.ring, doc, stranger), nine);
  // Neither source is there: no key in the ring, and a document with no recorded box.
  EXPECT_FALSE(ParentBoxFor(*lab.vault.ring,
                            lab.vault.store->Load(ManifestOf(home, stranger)).value(), stranger));
}

TEST(ScopeTreeTest, ScopeIdsAsTexts) {
  const vsync::ScopeID id = Seq<16>(0xab);
  const std::string hex = HexScope(id);
  // Two hex digits for each of the 16 bytes.
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(ParseScope(hex), id);
  // In turn: empty, one digit short, one digit too long, and the right length with a character
  // that is not a hex digit.
  for (const std::string& bad : {std::string(), hex.substr(1), hex + "0", "g" + hex.substr(1)}) {
    EXPECT_FALSE(ParseScope(bad)) << bad;
  }
}

// The home scope's membership document has one fixed id whatever the vault's id; any other
// scope's is the "SCPE" kind prefix and the head of a digest over the label and the scope id.
TEST(ScopeTreeTest, MembershipDocumentIds) {
  const vsync::NoteID home = {0xF0, 0x1D, 0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04};
  // Passing the same id as home and as scope is what asks for the home's document; even the
  // all-zero id gives the fixed result.
  for (const vsync::VaultID& vault : {Seq<16>(1), Seq<16>(0xF0), vsync::VaultID{}}) {
    EXPECT_EQ(ManifestOf(vault, vault), home) << HexScope(vault);
  }
  const vsync::ScopeID scope = Seq<16>(0x21);
  const std::string label = "tavry/scope-manifest";
  // The label is hashed first and the raw bytes of the scope id after it, not its hex text.
  const std::array<uint8_t, 32> digest = base::Sha256Parts({base::Bytes(label), scope});
  vsync::NoteID want = {0xF0, 0x1D, 0xE4, 0x01, 'S', 'C', 'P', 'E'};
  // The digest's first 8 bytes fill positions 8 to 15, behind the 8 fixed bytes of the prefix.
  std::copy_n(digest.begin(), 8, want.begin() + 8);
  EXPECT_EQ(ManifestOf(Seq<16>(1), scope), want);
}

TEST(ScopeTreeTest, ForeignNotesAndBucketAdmins) {
  vsync::testing::Vault vault;
  const vsync::VaultID home = vault.ring->vault_id();
  const vsync::ScopeID ours = Seq<16>(1), theirs = Seq<16>(2), elsewhere = Seq<16>(3);
  const vsync::NoteID home_note = Seq<16>(10), own_note = Seq<16>(11), far_note = Seq<16>(12);
  // Writes a scope's document with three notes, each tagged for a different owner: the home, the
  // scope being written, and a scope this ring does not hold. The flag decides whether the
  // document names this vault as the scope's own.
  auto write = [&](const vsync::ScopeID& scope, bool names_this_vault) {
    crdt::Doc doc = crdt::Doc::New();
    if (names_this_vault) {
      ASSERT_TRUE(notedoc::SetScopeVault(doc, {home.begin(), home.end()}).ok());
    }
    const notedoc::ObjId map = notedoc::MapObj(doc, crdt::kRootObjId, "notes", true)->obj;
    for (const auto& [note, owner] :
         {std::pair{home_note, home}, {own_note, scope}, {far_note, elsewhere}}) {
      const notedoc::ObjId n = notedoc::MapObj(doc, map, base::Hex(note), true)->obj;
      // The tag for `own_note` is made from the scope being written, so the two documents carry
      // different owners for the same note id.
      const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(owner, note);
      doc.Put(n, "owner", crdt::NewBytes({tag.begin(), tag.end()}));
    }
    doc.Commit("scope.membership", 1000);
    ASSERT_TRUE(vault.store->Commit(doc, vsync::ManifestID(scope)).ok());
  };
  HeldKeys held;
  held[ours].keys[0] = Key(1);
  held[theirs].keys[0] = Key(2);
  // The keys go in before the documents are written, so that each is sealed under its scope's key.
  vault.ring->SetScopeKeys(held, nullptr);
  write(ours, true);
  write(theirs, false);
  auto set = std::make_shared<vsync::ScopeSet>();
  set->scopes = held;
  vault.ring->SetScopes(set);
  // Scope "theirs" names no vault, so its own note belongs elsewhere too.
  EXPECT_EQ(ForeignNotes(*vault.store, *vault.ring), (std::set<vsync::NoteID>{own_note, far_note}));
  EXPECT_EQ(NotesWithNoPlaceHere(*vault.store, *vault.ring),
            (std::set<vsync::NoteID>{own_note, far_note}))
      << "a full copy places every note but another vault's";

  EXPECT_FALSE(RememberBucketAdmins(*vault.store, *vault.ring, held)) << "none published";
}

TEST(ScopeTreeTest, InALimitedCopyEveryListedNoteHasAPlace) {
  const vsync::ScopeID granted = Seq<16>(1);
  const vsync::NoteID live = Seq<16>(10), removed = Seq<16>(11);
  // The same document is checked in a full copy and in a limited one; only the ring differs.
  for (const bool limited : {false, true}) {
    vsync::testing::Vault vault(limited ? vsync::LimitedReplica(Seq<16>(9)).value().ring
                                        : vsync::testing::OwnerRing().ring);
    auto set = std::make_shared<vsync::ScopeSet>();
    set->scopes[granted].keys[0] = Key(1);
    vault.ring->SetScopes(set);
    crdt::Doc doc = crdt::Doc::New();
    const notedoc::ObjId map = notedoc::MapObj(doc, crdt::kRootObjId, "notes", true)->obj;
    for (const vsync::NoteID& note : {live, removed}) {
      const notedoc::ObjId n = notedoc::MapObj(doc, map, base::Hex(note), true)->obj;
      const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(granted, note);
      doc.Put(n, "owner", crdt::NewBytes({tag.begin(), tag.end()}));
      doc.Put(n, "addedAt", crdt::NewInt(100));
      // `removed` gets a removal time after its addition, 200 against 100, while 0 leaves `live`
      // in place.
      doc.Put(n, "removedAt", crdt::NewInt(note == removed ? 200 : 0));
    }
    doc.Commit("scope.membership", 1000);
    ASSERT_TRUE(vault.store->Commit(doc, vsync::ManifestID(granted)).ok());
    // The same for both kinds of copy, and a removed note is reported like a live one. The kind of
    // copy matters only to the next check.
    EXPECT_EQ(ForeignNotes(*vault.store, *vault.ring), (std::set<vsync::NoteID>{live, removed}));
    const std::set<vsync::NoteID> want =
        limited ? std::set<vsync::NoteID>{} : std::set<vsync::NoteID>{live, removed};
    EXPECT_EQ(NotesWithNoPlaceHere(*vault.store, *vault.ring), want)
        << (limited ? "a limited copy places what its scopes once listed" : "a full copy");
  }
}

TEST(ScopeTreeTest, BucketAdminKeysAreRememberedBesideTheKeys) {
  vsync::testing::Vault vault;
  const notedoc::testing::Cast cast;
  // The cast keeps its scope id as hex text, while the ring and the held keys use the parsed id.
  const vsync::ScopeID scope = *ParseScope(cast.scope);
  HeldKeys held;
  held[scope].keys[0] = Key(1);
  vault.ring->SetScopeKeys(held, nullptr);
  crdt::Doc doc = cast.Manifest();
  const std::vector<uint8_t> admin(32, 0x42);
  // The outer check needs the call to succeed and also to return true. The 3 passed here is what
  // comes back below as `bucket_admin_from`.
  ASSERT_TRUE(
      notedoc::SetBucketAdmin(doc, cast.scope, admin, 3, cast.owner.id, cast.owner.priv()).value());
  ASSERT_TRUE(vault.store->Commit(doc, vsync::ManifestID(scope)).ok());

  // The admin key is written into the caller's `held`, in the entry of the scope whose document
  // records it; true reports that something was added.
  EXPECT_TRUE(RememberBucketAdmins(*vault.store, *vault.ring, held));
  EXPECT_EQ(held.at(scope).bucket_admin, admin);
  EXPECT_EQ(held.at(scope).bucket_admin_from, 3);
  // The second call finds the same record already in `held`, so false here means nothing new, not
  // a failure.
  EXPECT_FALSE(RememberBucketAdmins(*vault.store, *vault.ring, held)) << "already recorded";
}

}  // namespace
}  // namespace tavry::membership
