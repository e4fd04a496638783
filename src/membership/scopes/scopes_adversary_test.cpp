// Scopes whose documents claim a note this device holds: only a scope an owner of the home
// founded (as narrowing a folder makes one) moves a home note; a foreign scope or a writer's
// scope cannot make this device seal the note's new changes under a key they chose.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "membership/scopes/owner_judge.h"
#include "membership/scopes/scope_set.h"
#include "membership/scopes/scope_vault_test_util.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/scope_store.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/keys/key_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::membership {
namespace {

using vsync::testing::Key;
using vsync::testing::Seq;

rights::Member MemberOf(const std::string& id, const std::vector<uint8_t>& key,
                        const std::string& role) {
  rights::Member m;
  m.id = id;
  m.sign_pub = key;
  m.role = role;
  m.added_at = 1;
  return m;
}

struct Lab {
  Lab() {
    for (const vsync::ScopeID& s : {foreign, writers, owners}) held[s].keys[0] = Key(s[0]);
    vault.ring->SetScopeKeys(held, nullptr);  // the documents are sealed under their scopes
    table->members["w"] = MemberOf("w", writer_key, "writer");
    table->members["o"] = MemberOf("o", owner_key, "owner");
    table->certified = {"w", "o"};
    // The home note exists in the store: this device holds it.
    crdt::Doc doc = crdt::Doc::New();
    doc.Put(crdt::kRootObjId, "title", crdt::NewStr("held"));
    doc.Commit("note", 1000);
    EXPECT_TRUE(vault.store->Commit(doc, home_note).ok());
  }
  // `scope`'s document, founded by `founder`, tags each note as the scope's own.
  void Claim(const vsync::ScopeID& scope, const std::vector<uint8_t>& founder,
             const std::vector<vsync::NoteID>& notes, bool with_keys = true) {
    crdt::Doc doc = crdt::Doc::New();
    ASSERT_TRUE(notedoc::SetFounder(doc, founder).ok());
    const notedoc::ObjId map = notedoc::MapObj(doc, crdt::kRootObjId, "notes", true)->obj;
    const notedoc::ObjId keys = notedoc::MapObj(doc, crdt::kRootObjId, "noteKeys", true)->obj;
    for (const vsync::NoteID& note : notes) {
      const notedoc::ObjId n = notedoc::MapObj(doc, map, base::Hex(note), true)->obj;
      doc.Put(n, "addedAt", crdt::NewInt(100));
      const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(scope, note);
      doc.Put(n, "owner", crdt::NewBytes({tag.begin(), tag.end()}));
      if (!with_keys) continue;
      const notedoc::ObjId k = notedoc::MapObj(doc, keys, base::Hex(note), true)->obj;
      doc.Put(k, "0", crdt::NewBytes(vsync::SealTo(held.at(scope).keys.at(0), Key(7)).value()));
    }
    doc.Commit("scope.membership", 1000);
    ASSERT_TRUE(vault.store->Commit(doc, vsync::ManifestID(scope)).ok());
  }
  std::map<vsync::NoteID, vsync::ScopeID> Owners(bool rules_readable = true) {
    vault.ring->SetScopes(nullptr);
    const std::shared_ptr<const rights::RuleTable> rules =
        rules_readable ? table : std::shared_ptr<const rights::RuleTable>();
    BuildScopeSet(*vault.store, *vault.ring, held, std::nullopt,
                  OwnerJudge(*vault.store, vault.ring->HomeScope(), [rules] { return rules; }));
    return vault.ring->NoteOwners();
  }

  vsync::testing::Vault vault;
  const vsync::ScopeID foreign = Seq<16>(0x10), writers = Seq<16>(0x20), owners = Seq<16>(0x30);
  const vsync::NoteID home_note = Seq<16>(0x50), unheld = Seq<16>(0x60);
  const std::vector<uint8_t> outsider_key = std::vector<uint8_t>(32, 0xee),
                             writer_key = std::vector<uint8_t>(32, 0xaa),
                             owner_key = std::vector<uint8_t>(32, 0xbb);
  std::shared_ptr<rights::RuleTable> table = std::make_shared<rights::RuleTable>();
  HeldKeys held;
};

TEST(ScopesAdversaryTest, ForeignScopeClaimsHomeNote) {
  Lab lab;
  lab.Claim(lab.foreign, lab.outsider_key, {lab.home_note, lab.unheld});
  const auto owners = lab.Owners();
  EXPECT_FALSE(owners.contains(lab.home_note)) << "the home note stays sealed under the home";
  EXPECT_EQ(owners.at(lab.unheld), lab.foreign) << "a note not held yet may be the scope's own";
}

TEST(ScopesAdversaryTest, WriterScopeClaimsHomeNote) {
  Lab lab;
  lab.Claim(lab.writers, lab.writer_key, {lab.home_note});
  EXPECT_FALSE(lab.Owners().contains(lab.home_note)) << "a writer cannot narrow the note";
  // An owner's scope, as narrowing a folder founds it, does move the note once it hands the
  // note's key, unless the home's rules cannot be read to tell who is an owner.
  lab.Claim(lab.owners, lab.owner_key, {lab.home_note}, /*with_keys=*/false);
  EXPECT_FALSE(lab.Owners().contains(lab.home_note)) << "no key: the note would not open";
  lab.Claim(lab.owners, lab.owner_key, {lab.home_note});
  EXPECT_EQ(lab.Owners().at(lab.home_note), lab.owners);
  EXPECT_FALSE(lab.Owners(/*rules_readable=*/false).contains(lab.home_note));
}

// The same in an open vault whose founder this person is: the registry's judge reads the home's
// own rules, and the note an owner's scope took over is applied again under it.
TEST(ScopesAdversaryTest, ScopesClaimANoteOfAnOpenVault) {
  ScopeVault v;
  HomeRights::Of(*v.vault)->AdoptMembershipNow();  // founded at this open: an owner
  ASSERT_TRUE(v.vault->edits().CreateNote("Plans.md", "# Plans\n").ok());
  std::optional<vsync::NoteID> note;
  vsync::DocStore& docs = reconcile::ScopeStore::Of(*v.vault);
  ASSERT_TRUE(reconcile::Eventually([&] {
    note = v.vault->notes().NoteIDForPath("Plans.md");
    return note && docs.GraphHeads(*note).value_or(vsync::Heads{}).size() > 0;
  }));
  const vsync::ScopeID foreign = Seq<16>(0x11), narrowed = Seq<16>(0x31);
  const std::array<uint8_t, 32>& me = v.identity->user.sign_pub;
  v.Hold({foreign, narrowed});
  v.registry->RefreshScopes();
  v.Scope(foreign, {.founder = std::vector<uint8_t>(32, 0xee), .claims = {*note}});
  v.registry->RefreshScopes();
  EXPECT_FALSE(v.Ring()->NoteOwners().contains(*note)) << "ForeignScopeClaimsHomeNote";
  EXPECT_TRUE(v.registry->Reowned().empty());

  // An owner's scope takes the note over once it hands the key its chunks are sealed under.
  const std::optional<vsync::Keyring::SealKey> sealed = v.Ring()->SealKeyFor(*note);
  ASSERT_TRUE(sealed.has_value());
  const uint32_t gen = (uint32_t{sealed->scope_gen} << 16) | sealed->note_gen;
  v.Scope(narrowed, {.founder = {me.begin(), me.end()},
                     .claims = {*note},
                     .claim_keys = {{*note, {gen, sealed->key}}}});
  v.registry->RefreshScopes();
  EXPECT_EQ(v.Ring()->NoteOwners().at(*note), narrowed);
  EXPECT_EQ(v.registry->Reowned(), std::vector<vsync::NoteID>{*note});
  v.registry->ReprojectPending();
  EXPECT_TRUE(v.registry->Reowned().empty());
  const base::Result<std::string> text = v.vault->notes().NoteText("Plans.md");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "# Plans\n");
}

}  // namespace
}  // namespace tavry::membership
