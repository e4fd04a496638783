/*
 * Shares and unshares notes on one device and checks the result in the scopes' documents, the
 * keyring and the stored chunks. The fixture founds one scope and saves one note; tests about
 * several carriers found a second scope. Sealed keys are looked up by a packed pair, the home
 * scope's generation and the note's own. The note's part stays at 0 until a scope loses its last
 * reason while another still carries the note, and then becomes 1. Unchanged document heads are
 * the proof that a call wrote nothing.
 */
#include "sharing/note_sharing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "crdt/types/value.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_keys_file.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/bases.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/note_unsharing.h"
#include "sharing/scope_founding.h"
#include "sharing/shared_scopes.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/frontier.h"
#include "vsync/keys/key_note_keys.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

using membership::HexScope;

// One device with a scope it founded and a note of its own.
class ShareTest : public ::testing::Test {
 protected:
  // The members are built in the order of their declarations: d first, since founding and saving
  // need its vault, and hex last, since it is computed from note.
  ShareTest() : scope(Found("Trip")), note(d.Note("Plan.md", "# Plan\n")), hex(base::Hex(note)) {}

  vsync::ScopeID Found(const std::string& name) {
    auto s = ScopeFounding(*d.vault).CreateScope(name);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // an all-zero id is returned. The error text is read only when the check fails.
    EXPECT_TRUE(s.ok()) << s.error().Text();
    return s.ok() ? *s : vsync::ScopeID{};
  }
  std::shared_ptr<const crdt::Doc> Doc(const vsync::ScopeID& s) {
    return d.vault->records().PeekScopeManifest(s).value();
  }
  std::vector<crdt::ChangeHash> Heads(const vsync::ScopeID& s) { return Doc(s)->Heads(); }
  // Nothing means that the scope has no entry under this id. After unsharing the entry is still
  // there and its Live() is false, so tests must ask both questions.
  std::optional<notedoc::ScopeNote> Entry(const vsync::ScopeID& s, const std::string& id) {
    const auto notes = notedoc::ScopeNotes(*Doc(s));
    auto it = notes.find(id);
    if (it == notes.end()) return std::nullopt;
    return it->second;
  }
  // An id without keys gives an empty map, so Holds can count in it without a separate check.
  notedoc::SealedNoteKeys KeysIn(const vsync::ScopeID& s, const std::string& id) {
    const auto keys = notedoc::NoteKeys(*Doc(s));
    auto it = keys.find(id);
    return it == keys.end() ? notedoc::SealedNoteKeys{} : it->second;
  }
  // Goes to ShareNoteVia, past the role check in ShareNote, because these tests also need reasons
  // other than "direct".
  base::Result<void> Share(const vsync::ScopeID& s, const std::string& reason = "direct") {
    return NoteSharing(*d.vault).ShareNoteVia(reason, note, s);
  }
  base::Result<void> Unshare(const vsync::ScopeID& s, const std::string& reason = "direct") {
    return NoteUnsharing(*d.vault).UnshareNoteVia(reason, note, s);
  }
  Carriers& carriers() { return SharedScopes::Of(*d.vault)->carriers(); }
  uint16_t OwnGen() { return *d.Ring()->ScopeGenNow(d.vault->VaultId()); }
  // Asks whether a sealed key is filed for this note generation under the home's present
  // generation. It does not try to open the key.
  bool Holds(const vsync::ScopeID& s, uint16_t note_gen) {
    return KeysIn(s, hex).count(vsync::PackGen(OwnGen(), note_gen)) != 0;
  }

  SharingDevice d;
  const vsync::ScopeID scope;
  const vsync::NoteID note;
  const std::string hex;
};

TEST_F(ShareTest, ACarriageHoldsTheNotesKeysOwnerAndStartingPoint) {
  ASSERT_TRUE(NoteSharing(*d.vault).ShareNote(note, scope).ok());
  const std::optional<notedoc::ScopeNote> entry = Entry(scope, hex);
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(entry->LiveVia("direct"));
  const std::array<uint8_t, 16> owner = vsync::NoteOwnerTag(d.vault->VaultId(), note);
  EXPECT_EQ(notedoc::NoteOwners(*Doc(scope)).at(hex),
            notedoc::ByteString(owner.begin(), owner.end()));
  const notedoc::ScopeBase base = notedoc::NoteBases(*Doc(scope)).at(hex);
  // A 32-byte hash in hex.
  EXPECT_EQ(base.base.size(), 64u);
  // The note has not been edited since it was shared, so the recorded frontier must equal its
  // heads now.
  EXPECT_EQ(base.frontier,
            vsync::FormatFrontier(reconcile::ScopeStore::Of(*d.vault).HeadsOf(note).value()));

  // Every key that opens the note's chunks, sealed under the scope's current key.
  const auto want = vsync::NoteKeys(reconcile::ScopeStore::Of(*d.vault).blobs(), *d.Ring(), note);
  ASSERT_TRUE(want.ok());
  ASSERT_FALSE(want->empty());
  const base::Key32 scope_key = *d.Ring()->ScopeKeyAt(0, scope);
  const notedoc::SealedNoteKeys sealed = KeysIn(scope, hex);
  // Equal sizes, together with a successful lookup of each wanted generation below, show that the
  // two sets of generations are the same, with nothing extra handed over.
  ASSERT_EQ(sealed.size(), want->size());
  for (const auto& [gen, key] : *want) {
    auto opened = vsync::OpenFrom(sealed.at(gen), scope_key);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(*opened == key);
  }
  EXPECT_EQ(carriers().ScopesCarrying(note), std::vector<vsync::ScopeID>{scope});
  EXPECT_TRUE(notedoc::NotesSignedElsewhere(*Doc(scope)).empty()) << "one carrier: no mark";
}

TEST_F(ShareTest, Refusals) {
  vsync::ScopeID unheld{};
  unheld[0] = 0x42;
  vsync::NoteID unsaved{};
  unsaved[0] = 0x17;
  // This device knows neither the note nor the scope that its case passes in. Expecting the key
  // file error therefore also fixes the order: identity is checked before the scope and the note.
  SharingDevice unsigned_device(/*with_person=*/false);
  struct Case {
    const char* name;
    SharingDevice* device;
    vsync::NoteID note;
    vsync::ScopeID scope;
    std::string error;
  };
  // The first two cases stop at the scope key, before the note is looked at, and the home counts
  // as a scope that cannot be shared into. The third uses a scope that is held, so it gets as far
  // as the note's missing history.
  const Case cases[] = {
      {"the home scope", &d, note, d.vault->VaultId(),
       "this device is not in scope " + HexScope(d.vault->VaultId())},
      {"a scope not held", &d, note, unheld, "this device is not in scope " + HexScope(unheld)},
      {"no stored history", &d, unsaved, scope,
       "cannot share note " + base::Hex(unsaved) +
           ": it has no stored history yet — try again once the note has been saved"},
      {"no identity", &unsigned_device, note, scope,
       "this device's key file could not be read, so it has no signing key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = NoteSharing(*c.device->vault).ShareNoteVia("direct", c.note, c.scope);
    ASSERT_FALSE(shared.ok());
    EXPECT_EQ(shared.error().Text(), c.error);
  }
  EXPECT_FALSE(Entry(scope, hex).has_value());
}

TEST_F(ShareTest, ReasonsJoinAndAShareRepeatedWritesNothing) {
  ASSERT_TRUE(Share(scope).ok());
  const auto heads = Heads(scope);
  // The second call seals the keys anew, yet the document must stay as it is, so a share can be
  // repeated without adding to its history.
  ASSERT_TRUE(Share(scope).ok());
  EXPECT_EQ(Heads(scope), heads) << "the same reason, owner, base and keys: no commit";

  const notedoc::ScopeBase base = notedoc::NoteBases(*Doc(scope)).at(hex);
  // The edit moves the note's heads, so a starting point made afresh for the second reason would
  // have a different frontier and the comparison below would fail.
  ASSERT_TRUE(d.vault->edits().SetNoteBody("Plan.md", "# Plan\nmore\n").ok());
  const std::string folder = "folder:" + std::string(32, 'a');
  ASSERT_TRUE(Share(scope, folder).ok());
  EXPECT_EQ(notedoc::NoteBases(*Doc(scope)).at(hex), base) << "another reason keeps the base";
  EXPECT_EQ(Entry(scope, hex)->Reasons(), (std::vector<std::string>{"direct", folder}));
}

TEST_F(ShareTest, TwoCarriersMarkTheLargerIdSignedElsewhere) {
  const vsync::ScopeID other = Found("Work");
  ASSERT_TRUE(Share(scope).ok());
  ASSERT_TRUE(Share(other).ok());
  // The test does not control which founded id is smaller, so the expectation is derived from the
  // two: if scope is the smaller, it signs and has no mark, and other is marked.
  const bool scope_smaller = scope < other;
  const auto mark = [&](const vsync::ScopeID& s) {
    const auto marks = notedoc::NotesSignedElsewhere(*Doc(s));
    auto it = marks.find(hex);
    // A missing mark and a false one count alike, since either leaves the scope as a signer.
    return it != marks.end() && it->second;
  };
  EXPECT_EQ(mark(scope), !scope_smaller);
  EXPECT_EQ(mark(other), scope_smaller);
}

TEST_F(ShareTest, TheLastReasonMovesTheNoteToAGenerationOnlyTheOthersHold) {
  const vsync::ScopeID other = Found("Work");
  ASSERT_TRUE(Share(scope).ok());
  ASSERT_TRUE(Share(other).ok());
  // Taken once both shares are done, because the second share may also have written a mark into
  // this scope.
  const auto heads = Heads(scope);
  vsync::ScopeID stranger{};
  stranger[0] = 0x99;
  ASSERT_TRUE(Unshare(stranger).ok()) << "not a carrier: nothing happens";
  ASSERT_TRUE(Unshare(scope, "folder:" + std::string(32, 'b')).ok());
  EXPECT_EQ(Heads(scope), heads) << "a reason that does not hold writes nothing";

  // "direct" is the only reason this scope has, so taking it away ends the carriage and moves the
  // note on to its next generation.
  ASSERT_TRUE(Unshare(scope).ok());
  EXPECT_FALSE(Entry(scope, hex)->Live());
  EXPECT_EQ(carriers().ScopesCarrying(note), std::vector<vsync::ScopeID>{other});
  EXPECT_TRUE(Holds(other, 1)) << "the remaining carrier gets generation 1";
  EXPECT_FALSE(Holds(scope, 1)) << "the scope that lost the note never does";
  EXPECT_TRUE(Holds(scope, 0)) << "it keeps what it was handed";

  // What is written next is sealed under generation 1.
  ASSERT_TRUE(d.vault->edits().SetNoteBody("Plan.md", "# Plan\nafter\n").ok());
  // NoteKeys answers for the generations found in the stored chunks, so a key for generation 1
  // here shows that the edit was really written under it.
  const auto keys = vsync::NoteKeys(reconcile::ScopeStore::Of(*d.vault).blobs(), *d.Ring(), note);
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(keys->count(vsync::PackGen(OwnGen(), 1)), 1u);
}

TEST_F(ShareTest, UnsharingOneOfTwoReasonsKeepsTheGeneration) {
  const std::string folder = "folder:" + std::string(32, 'c');
  ASSERT_TRUE(Share(scope).ok());
  ASSERT_TRUE(Share(scope, folder).ok());
  // The folder reason still holds, so the scope goes on carrying the note. Nobody lost access, and
  // a new generation would have no purpose.
  ASSERT_TRUE(Unshare(scope).ok());
  const notedoc::ScopeNote entry = *Entry(scope, hex);
  EXPECT_TRUE(entry.Live());
  EXPECT_EQ(entry.Reasons(), std::vector<std::string>{folder});
  // A note whose generation never moved has no entry in this map.
  EXPECT_FALSE(d.Ring()->Scopes()->note_gen.count(note));
  EXPECT_FALSE(Holds(scope, 1));
}

// A record written before reasons existed is carried for "direct" alone.
TEST_F(ShareTest, ARecordWithoutReasonsIsCarriedDirectly) {
  ASSERT_TRUE(
      d.registry
          ->EditScope(
              scope,
              [&](crdt::Doc& doc) -> base::Result<bool> {
                TAVRY_ASSIGN_OR_RETURN(crdt::ObjId e, notedoc::WriteTargetAt(doc, {"notes", hex}));
                // Written by hand with just the two times, since PutScopeNotes would record a
                // reason. An addedAt of 100 with a removedAt of 0 reads as a live entry.
                doc.Put(e, "addedAt", crdt::NewInt(100));
                doc.Put(e, "removedAt", crdt::NewInt(0));
                doc.Commit("", 2);
                return true;
              })
          .ok());
  ASSERT_FALSE(Entry(scope, hex)->via.has_value());
  NoteUnsharing unsharing(*d.vault);
  // The record counts as held for "direct", so a folder cannot be its last reason, and unsharing
  // for that folder succeeds without ending the carriage.
  EXPECT_FALSE(unsharing.LastReasonIn("folder:" + std::string(32, 'd'), note, scope));
  ASSERT_TRUE(Unshare(scope, "folder:" + std::string(32, 'd')).ok());
  EXPECT_TRUE(Entry(scope, hex)->Live());
  ASSERT_TRUE(Unshare(scope).ok());
  EXPECT_FALSE(Entry(scope, hex)->Live());
}

TEST(AssetTargetTest, OnlyAnAttachmentReferenceOfExactForm) {
  const std::string digits(64, 'a');
  const std::pair<std::string, bool> cases[] = {
      {"tavry-asset:" + digits, true},
      {"tavry-asset:" + digits + ".png", true},
      {"tavry-asset:" + digits + ".abcd1234", true},
      {"tavry-asset:" + digits.substr(1), false},        // 63 digits
      {"tavry-asset:" + digits + "a", false},            // 65 digits
      {"tavry-asset:A" + digits.substr(1), false},       // upper case
      {"tavry-asset:" + digits + ".abcde12345", false},  // 9-character extension
      {"tavry-asset:" + digits + ".", false},            // an empty extension
      {"tavry-asset:" + digits + ".p-g", false},         // not a letter or digit
      {"assets/" + digits + ".png", false},
  };
  for (const auto& [target, carried] : cases) {
    EXPECT_EQ(AssetTarget(target).has_value(), carried) << target;
  }
  // The last pair of digits, "01", must land in the last byte, which shows that the digits are
  // converted in order.
  EXPECT_EQ(AssetTarget("tavry-asset:" + std::string(63, '0') + "1").value()[31], 1);
}

TEST_F(ShareTest, AnEmbeddedPictureIsCarriedAndLeavesWithTheNote) {
  std::filesystem::create_directories(d.vault_dir.root() + "/assets");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the note that embeds it is saved.
  std::ofstream(d.vault_dir.root() + "/assets/p.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(64, 'x');
  const vsync::NoteID pics = d.Note("Pics.md", "# Pics\n\n![p](assets/p.png)\n");
  // The target has the exact form of an attachment reference, so what keeps it out is its place in
  // an HTML attribute and not its spelling.
  const vsync::NoteID board =
      d.Note("Board.md", "<image href=\"tavry-asset:" + std::string(64, 'e') + ".png\"/>\n");
  ASSERT_TRUE(NoteSharing(*d.vault).ShareNoteVia("direct", pics, scope).ok());
  ASSERT_TRUE(NoteSharing(*d.vault).ShareNoteVia("direct", board, scope).ok());

  // An attachment's reason names the note that embeds it, which ties its stay in the scope to that
  // note's.
  const std::string reason = "asset:" + base::Hex(pics);
  std::vector<std::string> assets;
  // Attachments share the map with notes, so the two shared notes are in it as well and have to be
  // filtered out.
  for (const auto& [id, entry] : notedoc::ScopeNotes(*Doc(scope))) {
    if (entry.IsAsset()) assets.push_back(id);
  }
  ASSERT_EQ(assets.size(), 1u) << "the picture, and nothing a whiteboard's href names";
  const std::string asset = assets[0];
  EXPECT_TRUE(Entry(scope, asset)->LiveVia(reason));
  const vsync::NoteID asset_id = *vsync::ParseNoteIDHex(asset);
  const auto asset_key = d.Ring()->AssetKeyFor(asset_id);
  ASSERT_TRUE(asset_key.has_value());
  const auto sealed = KeysIn(scope, asset);
  // An attachment's key is filed under the generation the ring gives for it, with 0 in the place
  // of the note's own generation.
  ASSERT_EQ(sealed.count(vsync::PackGen(asset_key->gen, 0)), 1u);
  EXPECT_TRUE(
      vsync::OpenFrom(sealed.at(vsync::PackGen(asset_key->gen, 0)), *d.Ring()->ScopeKeyAt(0, scope))
          .value() == asset_key->key);

  ASSERT_TRUE(NoteUnsharing(*d.vault).UnshareNoteVia("direct", pics, scope).ok());
  EXPECT_FALSE(Entry(scope, asset)->Live()) << "its only reason went with the note";
}

// A remaining carrier whose key could not be handed over gets it at the next refresh that finds
// it lacking the note's current generation.
TEST_F(ShareTest, AFailedHandOverIsTriedAgainAtTheNextRefresh) {
  const vsync::ScopeID other = Found("Work");
  ASSERT_TRUE(Share(scope).ok());
  ASSERT_TRUE(Share(other).ok());
  // Changes only the generation number in the held keys and adds no key. At 1 the scope points to
  // a key that is not there, and going back to 0 makes the real one current again.
  auto set_gen = [&](uint16_t gen) {
    ASSERT_TRUE(d.registry->KeysFile()
                    .Update(d.registry->Device(),
                            [&](membership::HeldKeys& held) -> base::Result<bool> {
                              held[other].gen = gen;
                              return true;
                            })
                    .ok());
  };
  set_gen(1);  // no key at its current generation: the hand-over fails
  // Unsharing succeeds although the other carrier could not be given the new key. The note has
  // moved to generation 1 by then, so for a while that carrier lacks it.
  ASSERT_TRUE(Unshare(scope).ok());
  EXPECT_FALSE(Holds(other, 1));
  set_gen(0);
  d.registry->RefreshScopes();
  // The refresh hands generation 1 to the scope that still carries the note, and the one that was
  // unshared must not receive it on this path either.
  EXPECT_TRUE(Holds(other, 1));
  EXPECT_FALSE(Holds(scope, 1));
}

}  // namespace
}  // namespace tavry::sharing
