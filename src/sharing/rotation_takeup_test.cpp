// Taking up rotations other devices made: only from admins chained to the founder, only whole
// generations, never replacing a held key; and this vault's notes moved to fresh note keys after.
#include "sharing/rotation_takeup.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "identity/identity.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "sharing/device_boxes.h"
#include "sharing/note_sharing.h"
#include "sharing/rotation_lab_test_util.h"
#include "sharing/scope_rotation.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

std::string Short(base::ByteSpan id) { return base::Hex(id.first(4)); }

// One byte repeated 32 times, so a single number tells which record a key came from.
base::Key32 KeyOf(uint8_t b) {
  base::Key32 key;
  std::fill(key.mutable_span().begin(), key.mutable_span().end(), b);
  return key;
}

// A lab with one held scope and this person as a member of it, plus the means to write rotation
// records by hand. The scope must be declared before the person, whose lookup takes it, and both
// need the device from the base, which is built earlier.
struct TakeUpLab : RotationLab {
  TakeUpLab() : scope(d.HoldScopeFoundedBy(std::nullopt)), me(d.Me(scope)) {}

  // A rotation of `gen` signed by `by` (as `signer` when given: a signature that does not verify),
  // sealing `sealed` under each of `to`.
  void Put(int64_t gen, const std::string& rotation, const HomeMember& by,
           const std::map<std::string, notedoc::ByteString>& to,
           const HomeMember* signer = nullptr) {
    notedoc::ScopeKeyWrap wrap;
    wrap.gen = gen;
    wrap.rotation = rotation;
    wrap.by = by.id;
    wrap.at = 1000;
    wrap.to = to;
    // Signed last, because the binding is computed from the filled record; a field changed after
    // this point would no longer match what was signed.
    const auto sig =
        base::Ed25519Sign((signer != nullptr ? signer : &by)->key.priv.span(),
                          notedoc::ScopeKeyWrapBinding(membership::HexScope(scope), wrap));
    wrap.sig.assign(sig.begin(), sig.end());
    Edit(scope, [&](crdt::Doc& doc) {
      return notedoc::PutScopeKeyWrap(doc, wrap.gen, wrap.rotation, wrap.by, wrap.at, wrap.sig,
                                      wrap.to);
    });
  }
  // `key` sealed to this person.
  std::map<std::string, notedoc::ByteString> ToMe(base::ByteSpan key) const {
    return {{me.id, base::SealedBoxSeal(key, me.box.pub)}};
  }
  // Works on a copy, so the caller's map stays as it was, whatever the registry's own refreshes
  // have taken up meanwhile.
  membership::HeldKeys Adopt(membership::HeldKeys held) const {
    RotationTakeUp(*d.vault).AdoptScopeRotations(held);
    return held;
  }

  const vsync::ScopeID scope;
  const HomeMember me;
};

// Ids made this way sort like their characters, so Id('a') is a lower rotation than Id('b'); with
// a hex digit the result also parses as a note id.
std::string Id(char c) { return std::string(32, c); }

TEST(RotationTakeUpTest, OnlyAdminsChainedToTheFounderAreTakenUp) {
  TakeUpLab lab;
  reconcile::LogCapture log;
  const HomeMember admin = NewPerson(), removed = NewPerson(), writer = NewPerson(),
                   forger = NewPerson();
  lab.d.CertifyInScope(lab.scope, lab.me, admin, "admin");
  lab.d.CertifyInScope(lab.scope, lab.me, removed, "admin");
  lab.d.CertifyInScope(lab.scope, lab.me, writer, "writer");
  lab.d.CertifyInScope(lab.scope, forger, forger, "owner");  // certified by nobody but itself
  // Removal follows certification, so this person has a genuine admin record that is no longer
  // current, unlike a stranger.
  lab.Edit(lab.scope, [&](crdt::Doc& doc) {
    return notedoc::RemoveMemberBy(doc, removed.id, lab.me.id, 2000, lab.me.key.priv.span());
  });
  // Read before the first record is put, since a refresh may take a key up at once, and a
  // generation already held would be passed over without testing its author.
  const membership::HeldKeys before{{lab.scope, lab.Held(lab.scope)}};
  // This opens properly but is one byte short of a key, which reaches the length check in
  // TakeOffers rather than a failed opening.
  const std::vector<uint8_t> short_key(31, 7);
  struct Row {
    int64_t gen;
    const HomeMember* by;
    const HomeMember* signer;
    std::vector<uint8_t> key;
    bool taken;
  };
  // Each refused row has its own reason: 3 comes from a removed admin, 4 from a mere writer, 5
  // names the admin but is signed by the forger, 6 comes from an owner whose chain misses the
  // founder, 0 is below the range, and 7 holds a short key.
  const std::vector<Row> rows{
      {1, &lab.me, nullptr, {}, true},   {2, &admin, nullptr, {}, true},
      {3, &removed, nullptr, {}, false}, {4, &writer, nullptr, {}, false},
      {5, &admin, &forger, {}, false},   {6, &forger, nullptr, {}, false},
      {0, &lab.me, nullptr, {}, false},  {7, &lab.me, nullptr, short_key, false},
  };
  for (const Row& row : rows) {
    // The byte is one above the generation, so generation 2 carries a key full of 3s and
    // generation 0 a key full of 1s.
    const base::Key32 key = KeyOf(uint8_t(row.gen + 1));
    const std::vector<uint8_t> sealed =
        row.key.empty() ? std::vector<uint8_t>(key.span().begin(), key.span().end()) : row.key;
    lab.Put(row.gen, Id('a'), *row.by, lab.ToMe(sealed), row.signer);
  }
  const vsync::ScopeKeys took = lab.Adopt(before).at(lab.scope);
  for (const Row& row : rows) {
    const auto it = took.keys.find(uint16_t(row.gen));
    if (!row.taken) {
      // Generation 0 is expected to be held from the start, so absence cannot be tested there;
      // instead its key must differ from the offered one. The other refused generations must be
      // missing altogether.
      EXPECT_TRUE(row.gen == 0 ? it->second != KeyOf(1) : it == took.keys.end()) << row.gen;
      continue;
    }
    ASSERT_NE(it, took.keys.end()) << row.gen;
    EXPECT_EQ(it->second, KeyOf(uint8_t(row.gen + 1))) << row.gen;
  }
  // The highest generation taken, not the highest offered, which was 7.
  EXPECT_EQ(took.gen, 2);
  const std::string text = log.Text();
  EXPECT_NE(text.find("[scopes] generation 1 of scope " + Short(lab.scope) +
                      " was sealed to this person rather than to this device, so a device "
                      "revoked here can open it too"),
            std::string::npos);
  EXPECT_NE(text.find("[scopes] the key offered to this device at generation 7 of scope " +
                      Short(lab.scope) + " will not open"),
            std::string::npos);
}

// Covers how one key is settled for a generation that several records describe, which key pair
// opens an offer, and that a held key survives a later record.
TEST(RotationTakeUpTest, AGenerationIsTakenWholeFromItsLowestRotationAndNeverReplaced) {
  TakeUpLab lab;
  // Each record's commit runs a refresh that takes up what it can at once; the test asks again
  // from the keys as they were before any arrived.
  membership::HeldKeys held{{lab.scope, lab.Held(lab.scope)}};
  const auto sealed = [&](uint8_t b) {
    const base::Key32 key = KeyOf(b);
    return lab.ToMe(key.span());
  };
  // The higher rotation id is written first, so expecting 0xa1 below shows that the lowest id wins
  // and not the earliest arrival.
  lab.Put(1, Id('b'), lab.me, sealed(0xb1));
  lab.Put(1, Id('a'), lab.me, sealed(0xa1));
  // One of two records seals to somebody else alone: that generation waits for neither.
  lab.Put(2, Id('a'), lab.me, sealed(0xa2));
  lab.Put(2, Id('b'), lab.me,
          {{Id('9'), base::SealedBoxSeal(KeyOf(1).span(), NewPerson().box.pub)}});
  // Sealed to this device's own box key for the scope.
  const std::vector<std::string> names = DeviceBoxes(*lab.d.vault).Names(nullptr, lab.scope);
  const auto box = identity::ScopeDeviceBox(lab.d.registry->Device(), lab.scope).first;
  lab.Put(3, Id('a'), lab.me,
          {{"d:" + names.front(), base::SealedBoxSeal(KeyOf(0xa3).span(), box)}});

  // Planted in the test's own map with a byte unlike the 0x04 of the record below, so a
  // replacement would show. Generations 1 and 3 are then filled in beneath it without lowering the
  // current one.
  held[lab.scope].keys.emplace(4, KeyOf(0x44));
  held[lab.scope].gen = 4;
  lab.Put(4, Id('0'), lab.me, sealed(0x04));  // a lower rotation id arriving later
  const vsync::ScopeKeys took = lab.Adopt(held).at(lab.scope);
  EXPECT_EQ(took.keys.at(1), KeyOf(0xa1));
  EXPECT_FALSE(took.keys.contains(2));
  EXPECT_EQ(took.keys.at(3), KeyOf(0xa3));
  EXPECT_EQ(took.keys.at(4), KeyOf(0x44));
  EXPECT_EQ(took.gen, 4);
}

TEST(RotationTakeUpTest, ADocumentWithoutAFounderAcceptsNoRotator) {
  TakeUpLab lab;
  const crdt::Doc bare = crdt::Doc::New();
  EXPECT_FALSE(RotatorAuthorized(bare, lab.scope)(lab.me.id));
  // The same person is accepted once a founder is recorded, so the refusal above is due to the
  // bare document. The call must stay in this one expression: the returned function refers to the
  // temporary document, which is gone when the statement ends.
  EXPECT_TRUE(RotatorAuthorized(lab.Doc(lab.scope), lab.scope)(lab.me.id));
}

TEST(RotationTakeUpTest, ANoteInTwoScopesGetsItsNewKeyInBoth) {
  TakeUpLab lab;
  reconcile::LogCapture log;
  const vsync::ScopeID other = lab.d.HoldScopeFoundedBy(std::nullopt);
  const vsync::NoteID note = lab.d.Note("Plan.md", "# Plan\n");
  const NoteSharing sharing(*lab.d.vault);
  ASSERT_TRUE(sharing.ShareNote(note, lab.scope).ok());
  ASSERT_TRUE(sharing.ShareNote(note, other).ok());
  // A note another vault owns, listed here: counted, not moved.
  const vsync::NoteID foreign = vsync::ParseNoteIDHex(Id('f')).value();
  lab.Edit(lab.scope, [&](crdt::Doc& doc) {
    notedoc::ScopeNoteEntry entry;
    entry.note_hex = Id('f');
    entry.reason = std::string(notedoc::kDirectReason);
    // The owner tag is made for the shared scope, so the ring attributes the note to that scope
    // and not to the home. That is the comparison by which RekeyCarriedNotes counts a note as
    // foreign.
    const auto tag = vsync::NoteOwnerTag(lab.scope, foreign);
    entry.owner.assign(tag.begin(), tag.end());
    return notedoc::PutScopeNotes(doc, {entry}, 1000);
  });
  // Only the first scope is rotated; the other must get the note's new key merely because it
  // carries the note too.
  ASSERT_TRUE(RotateScopeKey(*lab.d.vault, lab.scope).ok());
  const auto gens = notedoc::NoteGenerations(lab.Doc(lab.d.vault->VaultId()));
  // Confirms the setup: were the ring to place this note in the home, the missing generation below
  // would mean something else.
  EXPECT_EQ(lab.d.Ring()->ScopeOf(foreign), lab.scope);
  // Raised by the rotation, and once more by the refresh that took the generation up first.
  const int64_t gen = gens.at(base::Hex(note));
  EXPECT_GE(gen, 1);
  EXPECT_FALSE(gens.contains(base::Hex(foreign)));
  const vsync::KeyringPtr ring = lab.d.Ring();
  // Note keys are looked up by a number that joins the scope generation the ring gives for the
  // note with the raised note generation, so a key handed over for an earlier note generation
  // would not satisfy the check.
  const int64_t packed = vsync::PackGen(*ring->ScopeGenFor(note), uint16_t(gen));
  for (const vsync::ScopeID& s : {lab.scope, other}) {
    EXPECT_TRUE(notedoc::NoteKeys(lab.Doc(s)).at(base::Hex(note)).contains(packed))
        << membership::HexScope(s);
  }
  EXPECT_NE(log.Text().find("[scopes] scope " + Short(lab.scope) +
                            " carries 1 note(s) this vault does not own; only their owner can "
                            "move them off the key the removed member holds"),
            std::string::npos);
}

}  // namespace
}  // namespace tavry::sharing
