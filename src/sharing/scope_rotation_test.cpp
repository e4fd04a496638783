// Rotating a shared scope's key: what is minted and where it is recorded, who it is sealed to,
// when it refuses without writing, and the cascade into the scopes beneath.
#include "sharing/scope_rotation.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "sharing/rotation_lab_test_util.h"
#include "sharing/scope_founding.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

// Error texts and log lines name a scope by the first eight hex digits of its id, so expected
// messages are built with this.
std::string Short(const vsync::ScopeID& scope) { return membership::HexScope(scope).substr(0, 8); }

// What the sealed key under `to` opens to with `box`; empty when it does not open.
std::vector<uint8_t> Open(const notedoc::ScopeKeyWrap& wrap, const std::string& to,
                          const base::X25519Pair& box) {
  // An addressee missing from the record and a box that does not open both give an empty vector.
  // Comparing the result with a real key therefore fails in either case, with no separate presence
  // check.
  auto it = wrap.to.find(to);
  if (it == wrap.to.end()) return {};
  auto opened = base::SealedBoxOpen(it->second, box.pub, box.priv.span());
  return opened ? std::vector<uint8_t>(opened->begin(), opened->end()) : std::vector<uint8_t>{};
}

// Copies the key into the vector type that Open returns, so the two compare directly.
std::vector<uint8_t> Bytes(const base::Key32& key) {
  return {key.span().begin(), key.span().end()};
}

// Success alone would not show that nothing happened. Equal heads before and after show that no
// change was added to the home document.
TEST(ScopeRotationTest, TheHomeIsLeftAlone) {
  RotationLab lab;
  const vsync::ScopeID home = lab.d.vault->VaultId();
  const std::vector<crdt::ChangeHash> before = lab.Heads(home);
  ASSERT_TRUE(RotateScopeKey(*lab.d.vault, home).ok());
  EXPECT_EQ(lab.Heads(home), before);
}

TEST(ScopeRotationTest, ATopLevelScopeMovesToARandomKeyThisDeviceTakesUp) {
  RotationLab lab;
  const vsync::ScopeID s = lab.d.HoldScopeFoundedBy(std::nullopt);
  const HomeMember me = lab.d.Me(s);
  ASSERT_TRUE(RotateScopeKey(*lab.d.vault, s).ok());
  const vsync::ScopeKeys held = lab.Held(s);
  // The founding key is generation 0, so the first rotation yields 1. The old key stays in the
  // held set beside the new one, which lets the next line compare them.
  ASSERT_EQ(held.gen, 1);
  EXPECT_NE(held.keys.at(1), held.keys.at(0));
  const notedoc::ScopeKeyWrap wrap = lab.Wrap(s, 1);
  EXPECT_EQ(wrap.by, me.id);
  EXPECT_EQ(Open(wrap, me.id, me.box), Bytes(held.keys.at(1))) << "sealed to this person";
  // Addressees carry a prefix: "d:" for a device, "s:" for a parent scope, none for a person. A
  // top-level scope has no parent, so an "s:" entry here would mean the key was sealed to somebody
  // above it.
  for (const auto& [to, sealed] : wrap.to) EXPECT_FALSE(to.starts_with("s:")) << to;
  EXPECT_EQ(notedoc::KeyGen(lab.Doc(s)), 1);
  EXPECT_EQ(lab.d.Ring()->ScopeGenNow(s), 1) << "and the ring holds it";
}

// The next generation is one past the highest usable one found in the document, not one past the
// key held here. This device holds 0, the document says 5 and a stray record says 70000.
// Generations are 16-bit, so 70000 is ignored and the result is 6. Counting it would make the
// scope look exhausted.
TEST(ScopeRotationTest, TheNextGenerationPassesEveryRecordedOneUpToTheLast) {
  RotationLab lab;
  const vsync::ScopeID s = lab.d.HoldScopeFoundedBy(std::nullopt);
  // Minted elsewhere and not taken up here: the key generation counts, and so does a rotation
  // record, while a record past the last generation names no key.
  lab.Edit(s, [](crdt::Doc& doc) { return notedoc::SetKeyGen(doc, 5); });
  lab.Edit(s, [](crdt::Doc& doc) {
    return notedoc::PutScopeKeyWrap(doc, 70000, std::string(32, 'a'), "x", 1, {}, {{"x", {1}}});
  });
  ASSERT_TRUE(RotateScopeKey(*lab.d.vault, s).ok());
  EXPECT_EQ(lab.Held(s).gen, 6);

  // Walks to the edge of the range: 65534 still leaves room for 65535, and after that a further
  // step would not fit in 16 bits, so the call must refuse.
  lab.Edit(s, [](crdt::Doc& doc) { return notedoc::SetKeyGen(doc, 65534); });
  ASSERT_TRUE(RotateScopeKey(*lab.d.vault, s).ok()) << "65535 can still be minted";
  EXPECT_EQ(lab.Held(s).gen, 65535);
  // Taken after the last successful rotation, so the comparison below covers the refused call
  // alone.
  const std::vector<crdt::ChangeHash> before = lab.Heads(s);
  base::Result<void> again = RotateScopeKey(*lab.d.vault, s);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Text(), "scope " + Short(s) + " has exhausted its key generations");
  EXPECT_EQ(lab.Heads(s), before);
}

// A child's key is computed from the parent's current key, so whoever holds that parent key can
// work out the child's without being sent it. For this to work, the generation of the parent key
// used must be recorded on both sides, which the test checks in the child's document and in the
// home's.
TEST(ScopeRotationTest, AChildMovesToAKeyDerivedFromItsParentsAndRecordsWhere) {
  RotationLab lab;
  const vsync::ScopeID home = lab.d.vault->VaultId();
  const vsync::ScopeID child = ScopeFounding(*lab.d.vault).CreateScope("Trip").value();
  // The parent's generation and key are read before the rotation, as they are the inputs the
  // derivation is expected to use.
  const vsync::KeyringPtr ring = lab.d.Ring();
  const uint16_t home_gen = *ring->ScopeGenNow(home);
  const base::Key32 home_key = *ring->ScopeKeyAt(home_gen, home);
  ASSERT_TRUE(RotateScopeKey(*lab.d.vault, child).ok());
  EXPECT_EQ(lab.Held(child).keys.at(1), vsync::ScopeDerive("tavry", 1, home_key, child));
  const crdt::Doc doc = lab.Doc(child);
  // Reads as "the child's generation 1 was derived under the parent's generation home_gen". The
  // home document holds the same pair under the child's id, checked further down.
  EXPECT_EQ(notedoc::ScopeDerivedUnder(doc).at(1), home_gen);
  const vsync::PubKey box = vsync::ScopeBox(home_key).pub;
  EXPECT_EQ(notedoc::ParentBox(doc).at(home_gen), notedoc::ByteString(box.begin(), box.end()));
  EXPECT_EQ(notedoc::ScopeChildren(lab.Doc(home)).at(membership::HexScope(child)).at(1), home_gen);
  // A derived key needs no sealed copy for the parent, since the parent's key already leads to it.
  for (const auto& [to, sealed] : lab.Wrap(child, 1).to) EXPECT_FALSE(to.starts_with("s:")) << to;
}

// The master scope has no document of its own in this test: its children are recorded in the home
// document, in a list apart from the home's own children. The last two checks make sure the child
// lands in the first list and not in the second.
TEST(ScopeRotationTest, AChildOfTheMasterScopeIsDerivedFromTheVaultMaster) {
  RotationLab lab;
  const vsync::ScopeID child =
      ScopeFounding(*lab.d.vault).CreateScopeUnder("Owners", vsync::kMasterScope).value();
  ASSERT_TRUE(RotateScopeKey(*lab.d.vault, child).ok());
  const base::Key32 master = *lab.d.Ring()->Master();
  EXPECT_EQ(lab.Held(child).keys.at(1), vsync::ScopeDerive("tavry", 1, master, child));
  const vsync::ScopeID home = lab.d.vault->VaultId();
  EXPECT_TRUE(notedoc::MasterChildren(lab.Doc(home)).at(membership::HexScope(child)).contains(1));
  EXPECT_FALSE(notedoc::ScopeChildren(lab.Doc(home)).contains(membership::HexScope(child)));
}

// When the parent's key is not held, the new key cannot be derived and has to be sealed to the
// parent's public box instead. If no usable box is known, the rotation still succeeds, but the gap
// is logged, because people above the scope will not be able to read the new generation.
TEST(ScopeRotationTest, AChildWhoseParentKeyIsNotHeldIsSealedToTheParentsBoxWhenRecorded) {
  for (const bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "box recorded" : "no box");
    RotationLab lab;
    reconcile::LogCapture log;
    const vsync::ScopeID s = lab.d.HoldScopeFoundedBy(std::nullopt);
    vsync::ScopeID parent{};
    // A random id names a parent whose key this device cannot hold.
    base::RandomBytes(parent);
    const base::X25519Pair box = base::X25519Random();
    lab.Edit(s, [&](crdt::Doc& doc) -> base::Result<bool> {
      TAVRY_RETURN_IF_ERROR(notedoc::SetScopeParent(doc, membership::HexScope(parent)));
      // Generation 2 holds three bytes, which cannot be a box key. With generation 3 recorded,
      // that one must be used. Without it, the malformed entry must count as no box at all, so the
      // "no box" row also covers bad data.
      TAVRY_RETURN_IF_ERROR(notedoc::SetParentBox(doc, 2, {1, 2, 3}));  // not a key
      if (recorded) {
        TAVRY_RETURN_IF_ERROR(
            notedoc::SetParentBox(doc, 3, notedoc::ByteString(box.pub.begin(), box.pub.end())));
      }
      return true;
    });
    ASSERT_TRUE(RotateScopeKey(*lab.d.vault, s).ok());
    const notedoc::ScopeKeyWrap wrap = lab.Wrap(s, 1);
    const std::string to_parent = "s:" + membership::HexScope(parent);
    if (recorded) {
      EXPECT_EQ(Open(wrap, to_parent, box), Bytes(lab.Held(s).keys.at(1)));
    } else {
      EXPECT_FALSE(wrap.to.contains(to_parent));
      EXPECT_NE(log.Text().find("[scopes] rotating scope " + Short(s) +
                                ": no box key for its parent is known here, so the new "
                                "generation reaches this scope's members and nobody above them"),
                std::string::npos);
    }
  }
}

// Device ids as the documents write them.
const std::string kBea1(32, 'b'), kBea2 = std::string(31, 'b') + "2";
const std::string kCai1(32, 'c'), kCai2 = std::string(31, 'c') + "2",
                                  kCai3 = std::string(31, 'c') + "3";
const std::string kEli1(32, 'e');

// Four members cover the sealing rules. Bea has a keyed and a keyless device, none revoked: sealed
// to b1 and to her person. Cai has a keyed, a revoked and a keyless one: sealed to c1 alone. Eli's
// single device is revoked and nox has no box key: neither receives anything.
TEST(ScopeRotationTest, MembersReceiveThroughTheirVerifiedDevicesAndThePersonOnlyWhenSafe) {
  RotationLab lab;
  reconcile::LogCapture log;
  const vsync::ScopeID s = lab.d.HoldScopeFoundedBy(std::nullopt);
  const HomeMember me = lab.d.Me(s);
  HomeMember bea = NewPerson(), cai = NewPerson(), eli = NewPerson(), nox = NewPerson();
  nox.box = {};  // no box key at all, and no device
  for (HomeMember* m : {&bea, &cai, &eli, &nox}) lab.d.CertifyInScope(s, me, *m, "writer");
  const base::X25519Pair bea1 = base::X25519Random(), cai1 = base::X25519Random();
  lab.AddDevice(s, bea, kBea1, &bea1);    // verified
  lab.AddDevice(s, bea, kBea2, nullptr);  // publishes no key of its own
  lab.AddDevice(s, cai, kCai1, &cai1);
  lab.AddDevice(s, cai, kCai2, nullptr);
  lab.Revoke(s, kCai2, me);  // holds cai's identity
  // Keyless like b2, which on its own would bring in a person entry. The revoked c2 rules that
  // out, so c3 gets nothing from this rotation.
  lab.AddDevice(s, cai, kCai3, nullptr);
  lab.AddDevice(s, eli, kEli1, nullptr);
  lab.Revoke(s, kEli1, me);
  ASSERT_TRUE(RotateScopeKey(*lab.d.vault, s).ok());
  const notedoc::ScopeKeyWrap wrap = lab.Wrap(s, 1);
  const std::vector<uint8_t> key = Bytes(lab.Held(s).keys.at(1));
  EXPECT_EQ(Open(wrap, "d:" + kBea1, bea1), key);
  EXPECT_EQ(Open(wrap, bea.id, bea.box), key) << "b2 reads through the person";
  EXPECT_EQ(Open(wrap, "d:" + kCai1, cai1), key);
  EXPECT_FALSE(wrap.to.contains(cai.id)) << "c3 has no key, but c2 is revoked and holds the person";
  EXPECT_FALSE(wrap.to.contains("d:" + kCai2));
  EXPECT_FALSE(wrap.to.contains(eli.id));
  EXPECT_FALSE(wrap.to.contains("d:" + kEli1));
  EXPECT_FALSE(wrap.to.contains(nox.id));
  // The closing log line counts 2 devices, b1 and c1, and 2 members, bea and this device's own
  // person.
  const std::string text = log.Text();
  for (const std::string& line :
       {"[scopes] rotating scope " + Short(s) + ": member " + cai.id +
            " has a revoked device, so only their verified devices receive the new key",
        "[scopes] rotating scope " + Short(s) + ": member " + eli.id +
            " has a revoked device, so only their verified devices receive the new key",
        "[scopes] rotating scope " + Short(s) + ": member " + bea.id +
            " has a device that publishes no key of its own, so the new key is sealed to the "
            "person and every device holding their identity can open it — including any of "
            "theirs revoked here",
        "[scopes] member " + nox.id + " of scope " + Short(s) +
            " publishes no box key and cannot receive the rotated key",
        "[scopes] rotating scope " + Short(s) +
            ": sealed to 2 device(s) and 2 member(s) as a "
            "fallback"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// One row per refusal, in scopes that differ in what this device lacks: an addressee entry, the
// admin role, or membership itself.
TEST(ScopeRotationTest, RefusalsWriteNothing) {
  RotationLab lab;
  const vsync::ScopeID mine = lab.d.HoldScopeFoundedBy(std::nullopt);
  const HomeMember me = lab.d.Me(mine);
  // A revoked device of this person's: the person is not sealed to, and this device has no key
  // of its own there.
  lab.AddDevice(mine, me, "old", nullptr);
  // This person is the scope's sole member, so with the person entry ruled out the new key would
  // reach nobody here. The rotation must notice this before recording a generation that this
  // device could not open.
  lab.Revoke(mine, "old", me);
  const HomeMember founder = NewPerson();
  const vsync::ScopeID theirs = lab.d.HoldScopeFoundedBy(founder);
  lab.d.CertifyInScope(theirs, founder, lab.d.Me(theirs), "writer");
  vsync::ScopeID unheld{};
  base::RandomBytes(unheld);
  struct Row {
    vsync::ScopeID scope;
    std::string error;
  };
  for (const Row& row : std::vector<Row>{
           {mine, "scope " + Short(mine) +
                      ": this device is not among the addressees the rotated key reaches"},
           {theirs, "this device may not rotate the key of scope " + Short(theirs) +
                        ": it is not an admin there"},
           {unheld, "this device is not in scope " + Short(unheld)}}) {
    // The unheld scope has no heads to compare, so that row rests on the held generation checked
    // at the end of the loop.
    const std::optional<std::vector<crdt::ChangeHash>> before =
        row.scope == unheld ? std::nullopt : std::optional(lab.Heads(row.scope));
    base::Result<void> rotated = RotateScopeKey(*lab.d.vault, row.scope);
    ASSERT_FALSE(rotated.ok()) << row.error;
    EXPECT_EQ(rotated.error().Text(), row.error);
    if (before) {
      EXPECT_EQ(lab.Heads(row.scope), *before) << row.error;
    }
    EXPECT_EQ(lab.Held(row.scope).gen, 0) << row.error;
  }
}

// The chain has 18 scopes, levels 0 to 17. Rotating level 0 reaches level 16, the value of
// kCascadeDepth, and leaves level 17 at generation 0.
TEST(ScopeRotationTest, TheCascadeRotatesSixteenLevelsBelowOnceEach) {
  RotationLab lab;
  reconcile::LogCapture log;
  const ScopeFounding founding(*lab.d.vault);
  std::vector<vsync::ScopeID> chain{founding.CreateScope("0").value()};
  for (int level = 1; level <= 17; ++level) {
    chain.push_back(founding.CreateScopeUnder(std::to_string(level), chain.back()).value());
  }
  // A failing child: its key is no longer in the keys file.
  const vsync::ScopeID failing = founding.CreateScopeUnder("failing", chain[0]).value();
  // Sits beneath the child that will fail, to show that the cascade does not go on past a scope it
  // could not rotate.
  const vsync::ScopeID below_failing = founding.CreateScopeUnder("below", failing).value();
  // Dropping the held key makes this device count as not being in that scope, which is the error
  // expected in the log below.
  ASSERT_TRUE(lab.d.registry->KeysFile()
                  .Update(lab.d.registry->Device(),
                          [&](membership::HeldKeys& held) -> base::Result<bool> {
                            return held.erase(failing) == 1;
                          })
                  .ok());

  // The call still succeeds: a failure further down is logged and not returned, and the sibling
  // chain is rotated regardless.
  ASSERT_TRUE(RotateScopeKey(*lab.d.vault, chain[0]).ok());
  // Exactly 1 also rules out a second rotation of the same scope, which would give 2.
  for (int level = 0; level <= 16; ++level) EXPECT_EQ(lab.Held(chain[level]).gen, 1) << level;
  EXPECT_EQ(lab.Held(chain[17]).gen, 0);
  EXPECT_EQ(lab.Held(failing).gen, 0);
  EXPECT_EQ(lab.Held(below_failing).gen, 0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("[scopes] the rotation cascade stopped at depth 16 under scope " +
                      Short(chain[16])),
            std::string::npos);
  EXPECT_NE(text.find("[scopes] cascading the rotation of scope " + Short(chain[0]) + " into " +
                      Short(failing) + ": this device is not in scope " + Short(failing)),
            std::string::npos);
}

}  // namespace
}  // namespace tavry::sharing
