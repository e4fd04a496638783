/*
 * Exercises the founder, home-chain and child-founder rules on small membership documents built in
 * memory, with no open vault. A cast of people with fixed roles supplies the keys, and helpers
 * turn them into records, identities of this person, or whole self-certified documents. The first
 * test puts one document through the related questions and compares the answers with a table; the
 * others follow admission, the pin file on disk, and pinning down a tree of scopes.
 */
#include <gtest/gtest.h>

#include "identity/child_founders.h"
#include "identity/founder_trust.h"
#include "identity/home_chain.h"
#include "identity/scope_text.h"
#include "membership/vault/founder_pins.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vaultdir/state_seal.h"
#include "vident/identity.h"

namespace tavry::identity {
namespace {

using notedoc::Member;
using notedoc::testing::Cast;
using notedoc::testing::Person;

// The tests compare these three texts in full, so rewording an error in founder_trust.cpp or
// home_chain.cpp means changing it here too.
constexpr char kNotVouched[] =
    "this device cannot vouch for this vault's founder yet — its membership has not fully "
    "arrived; let it sync, then try again";
constexpr char kNotMember[] =
    "this device is not a member of this vault, so it cannot pair another device into it — a "
    "member has to invite you";
constexpr char kNoMembership[] =
    "this device has not received this vault's membership yet; let it sync, then try again";

// Dereferences the parse result unchecked, so `hex` has to be a well-formed scope id.
vsync::ScopeID ScopeOf(const std::string& hex) { return *ParseScope(hex); }

// `p` as one of this person's identities: its id and signing pair.
vident::User UserOf(const Person& p) {
  vident::User u;
  const std::vector<uint8_t> id = *base::FromHex(p.id);
  std::copy(id.begin(), id.end(), u.id.bytes.begin());
  u.sign_pub = p.key.pub;
  u.sign_priv = p.key.priv;
  return u;
}

// Keyed by the hexadecimal user id, the same key the member map uses, because admission looks each
// identity up in the document by it.
MyUsers Mine(std::initializer_list<const Person*> people) {
  MyUsers mine;
  for (const Person* p : people) mine.emplace(p->id, UserOf(*p));
  return mine;
}

// Leaves `cert` and `added_by` empty. Such a record is active but uncertified, which is the state
// AdmitMyIDs looks for.
Member Record(const Person& p, const std::string& role, int64_t at) {
  return Member{.id = p.id,
                .sign_pub = p.pub(),
                .box_pub = notedoc::ByteString(32, 0x42),
                .role = role,
                .added_at = at};
}

// What the home-chain and founder questions answer for one document.
struct Answers {
  base::Result<notedoc::ByteString> hand_on = notedoc::ByteString{};
  bool chain = false;  // of the first of mine
  base::Result<void> offer;
  base::Result<bool> admitted = false;
  size_t findings = 0;
  bool repairable = false;
};

// Takes the document by value because admission writes to it. `mine` must not be empty: its first
// person is the one asked about for handing on and for the chain.
Answers Ask(crdt::Doc doc, const vsync::ScopeID& home, const Person& pinned,
            const std::vector<const Person*>& mine) {
  Answers a;
  MyUsers users;
  for (const Person* p : mine) users.emplace(p->id, UserOf(*p));
  a.hand_on = FounderToHandOnFrom(doc, home, pinned.pub(), mine.front()->id);
  a.chain = HomeChainValid(doc, home, mine.front()->id);
  a.offer = MayOfferFrom(doc, home, users);
  reconcile::VaultReport without_node, with_node;
  // `has_node` starts out false and no child has a pin, so this audit covers only the founder
  // claims of the home document itself.
  Audited audited{.home = true,
                  .scope = home,
                  .note = "f01de4",
                  .pin = pinned.pub(),
                  .pin_of = [](const vsync::ScopeID&) { return std::nullopt; }};
  AuditDocument(doc, audited, without_node);
  audited.has_node = true;
  AuditDocument(doc, audited, with_node);
  a.findings = with_node.findings.size();
  // Having a node changes only whether a finding can be repaired, never how many there are, so
  // both audits must agree on the count.
  EXPECT_EQ(without_node.findings.size(), a.findings);
  for (const reconcile::Finding& f : without_node.findings) EXPECT_FALSE(f.repairable);
  for (const reconcile::Finding& f : with_node.findings) {
    EXPECT_EQ(f.kind, "founder-mismatch");
    a.repairable = f.repairable;
  }
  // Admission has to stay last. It can certify an identity in `doc`, and the answers above would
  // then describe the changed document: an unsigned founder would suddenly have a valid chain.
  a.admitted = AdmitMyIDs(doc, home, users);
  return a;
}

// Maps success to the empty string, so one comparison covers both a permitted offer and the exact
// refusal text.
std::string Text(const base::Result<void>& r) { return r.ok() ? "" : r.error().Text(); }

TEST(IdentityFounders, AdversaryRowsNeitherHandOnNorAdmitNorOffer) {
  Cast cast;
  const vsync::ScopeID home = ScopeOf(cast.scope);
  Person loop;  // a second forged identity, certifying the forger and certified by it
  // A fixed seed gives the same key, and so the same user id, on each run.
  loop.key = base::Ed25519FromSeed(std::array<uint8_t, 32>{9});
  loop.id = notedoc::UserIDHex(loop.key.pub);
  // The cast's manifest with `extra` recorded.
  auto WithMembers = [&](std::vector<Member> extra) {
    // The row's document is built only when the loop calls this, so `extra` is moved into the
    // closure, while `cast` is held by reference and must outlive the rows.
    return [&cast, extra = std::move(extra)] {
      crdt::Doc doc = cast.Manifest();
      for (const Member& m : extra) (void)notedoc::PutMember(doc, m);
      return doc;
    };
  };
  // The admin's removal in its own name, signed by `signer`.
  auto AdminRemovedBy = [&](const Person& signer) {
    // Holds the address of the cast's own person, not of the parameter, so it still points at that
    // person after AdminRemovedBy has returned.
    return [&cast, by = &signer] {
      crdt::Doc doc = cast.Manifest();
      // The admin is named both as the one removed and as the remover. Only the signing key
      // differs between the two rows that use this, so they test whether the signature counts or
      // merely the name.
      EXPECT_TRUE(
          notedoc::RemoveMemberBy(doc, cast.admin.id, cast.admin.id, 5000, by->priv()).ok());
      return doc;
    };
  };
  struct Outcome {
    bool hands_on, chain;
    std::string offer;  // "" for yes
    bool admits;
    size_t findings;
  };
  // What an identity nobody may certify gets.
  const Outcome kOutsider{false, false, kNotMember, false, 0};
  struct Row {
    std::string name;
    std::function<crdt::Doc()> doc;
    std::vector<const Person*> mine;
    Outcome want;
  };
  const std::vector<Row> rows = {
      {"RivalFounderClaims",
       [&] {
         // Fixed writers, so that the owner's claim is the one read as the founder.
         crdt::Doc doc = crdt::Doc::NewWithActorId(crdt::ActorId(crdt::Bytes(16, 0xf0)));
         // The fork is made before either side names a founder, so the two claims are concurrent
         // and the merge keeps both. The owner's is read as the founder and the forger's remains
         // as a second claim, which is this row's one finding.
         crdt::Doc rival = doc.ForkWithActorId(crdt::ActorId(crdt::Bytes(16, 0x10)));
         (void)notedoc::SetFounder(rival, cast.forger.pub());
         (void)notedoc::SetFounder(doc, cast.owner.pub());
         EXPECT_TRUE(doc.Merge(rival).ok());
         EXPECT_EQ(notedoc::Founder(doc), cast.owner.pub());
         (void)notedoc::PutMember(doc, cast.Certified(cast.owner, cast.owner, "owner", 1000));
         (void)notedoc::PutMember(doc, cast.Certified(cast.admin, cast.owner, "admin", 2000));
         (void)notedoc::PutMember(doc, cast.Certified(cast.forger, cast.forger, "owner", 1000));
         return doc;
       },
       {&cast.admin},
       {true, true, "", false, 1}},
      {"FounderEntryUnsigned",
       [&] {
         // The owner is the founder, but its record carries no certificate, so nothing can be
         // handed on and no offer made. Holding the founder's key, AdmitMyIDs can still sign that
         // record, hence `admits` is true. The claim equals the pin, so there are no findings.
         crdt::Doc doc = crdt::Doc::New();
         (void)notedoc::SetFounder(doc, cast.owner.pub());
         (void)notedoc::PutMember(doc, Record(cast.owner, "writer", 1000));
         (void)notedoc::PutMember(doc, cast.Certified(cast.admin, cast.owner, "admin", 2000));
         return doc;
       },
       {&cast.owner},
       {false, false, kNotMember, true, 0}},
      {"WriterCertifies",
       WithMembers({cast.Certified(cast.forger, cast.writer, "writer", 4000),
                    Record(loop, "reader", 4000)}),
       {&cast.forger, &loop},
       kOutsider},
      {"ChainLoop",
       WithMembers({cast.Certified(cast.forger, loop, "owner", 4000),
                    cast.Certified(loop, cast.forger, "owner", 4000)}),
       {&cast.forger, &loop},
       kOutsider},
      {"ShortFounder",
       [&] {
         // One byte short of a key. The offer then reports membership as not yet received instead
         // of calling the device a non-member, admission stops before looking at any record, and
         // the audit still counts the claim because it differs from the pin.
         crdt::Doc short_founder = crdt::Doc::New();
         (void)notedoc::SetFounder(short_founder, notedoc::ByteString(31, 0x01));
         (void)notedoc::PutMember(short_founder, Record(cast.admin, "reader", 5));
         return short_founder;
       },
       {&cast.admin},
       {false, false, kNoMembership, false, 1}},
      {"ForgedRemovalOfSelf",
       AdminRemovedBy(cast.forger),
       {&cast.admin},
       {true, true, "", false, 0}},
      {"RemovedBySelf",
       AdminRemovedBy(cast.admin),
       {&cast.admin},
       {true, true, kNotMember, false, 0}},
  };
  // In the two removal rows the admin's chain is valid either way; only the offer differs. A chain
  // check alone therefore does not reveal that a member has left.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Answers a = Ask(row.doc(), home, cast.owner, row.mine);
    if (row.want.hands_on) {
      ASSERT_TRUE(a.hand_on.ok()) << a.hand_on.error().Text();
      EXPECT_EQ(*a.hand_on, cast.owner.pub());  // never the rival's key
    } else {
      ASSERT_FALSE(a.hand_on.ok());
      EXPECT_EQ(a.hand_on.error().Text(), kNotVouched);
    }
    EXPECT_EQ(a.chain, row.want.chain);
    EXPECT_EQ(Text(a.offer), row.want.offer);
    ASSERT_TRUE(a.admitted.ok());
    EXPECT_EQ(*a.admitted, row.want.admits);
    EXPECT_EQ(a.findings, row.want.findings);
    // The audit in Ask is of the home scope, so with a node any finding is repairable; with no
    // findings the flag keeps its initial false.
    EXPECT_EQ(a.repairable, row.want.findings > 0);
  }
}

TEST(IdentityFounders, OwnIdentitiesAreAdmittedByOneThatMay) {
  Cast cast;
  const vsync::ScopeID home = ScopeOf(cast.scope);
  Person second, third;
  second.key = base::Ed25519FromSeed(std::array<uint8_t, 32>{11});
  second.id = notedoc::UserIDHex(second.key.pub);
  third.key = base::Ed25519FromSeed(std::array<uint8_t, 32>{12});
  third.id = notedoc::UserIDHex(third.key.pub);
  // Two of my identities recorded uncertified, a third an admin with a valid chain: both take
  // the admin's role in one run; a founder's own uncertified record admits itself as "owner".
  crdt::Doc doc = cast.Manifest();
  (void)notedoc::PutMember(doc, Record(second, "reader", 5000));
  (void)notedoc::PutMember(doc, Record(third, "writer", 5000));
  // Removed by its own signed statement at the time it was added.
  (void)notedoc::PutMember(doc, Record(cast.forger, "reader", 5000));
  // Removal and addition share the time 5000, so this covers the tie: the record must count as
  // removed and not be picked up for admission.
  ASSERT_TRUE(
      notedoc::RemoveMemberBy(doc, cast.forger.id, cast.forger.id, 5000, cast.forger.priv()).ok());
  auto admitted = AdmitMyIDs(doc, home, Mine({&cast.admin, &second, &third, &cast.forger}));
  ASSERT_TRUE(admitted.ok());
  EXPECT_TRUE(*admitted);
  // Read again after the run, since a member map taken earlier would not show the new roles.
  notedoc::MemberMap members = notedoc::Members(doc);
  for (const Person* p : {&second, &third}) {
    // One was recorded as reader and the other as writer. Admission gives the admitter's role, not
    // the recorded one, so both end as admin.
    EXPECT_EQ(members.at(p->id).role, "admin");
    EXPECT_EQ(members.at(p->id).added_by, cast.admin.id);
    EXPECT_TRUE(HomeChainValid(doc, home, p->id));
  }
  EXPECT_FALSE(HomeChainValid(doc, home, cast.forger.id));  // a removed record stays out
  // Running it again finds no uncertified record left and reports no change, so a caller can
  // repeat it without producing new writes.
  EXPECT_FALSE(AdmitMyIDs(doc, home, Mine({&cast.admin, &second, &third})).value());
  // A writer of mine cannot admit the others.
  crdt::Doc by_writer = cast.Manifest();
  (void)notedoc::PutMember(by_writer, Record(second, "reader", 5000));
  // The writer's chain is valid but its rank is below the one needed to admit, so the second
  // identity stays uncertified and its chain stays invalid.
  EXPECT_FALSE(AdmitMyIDs(by_writer, home, Mine({&cast.writer, &second})).value());
  EXPECT_FALSE(HomeChainValid(by_writer, home, second.id));
}

TEST(IdentityFounders, PinNeverChangesAlsoAfterDamagedFileWasReplaced) {
  reconcile::TestDir dir;
  reconcile::StateSeal seal(dir.hidden());
  Cast cast;
  const vsync::ScopeID home{1};
  {
    membership::FounderPins pins(dir.hidden(), seal, home);
    // Set answers in three ways: true when it pins, false when the same key is pinned already, and
    // an error when another key is pinned.
    EXPECT_TRUE(pins.Set(cast.owner.pub(), home).value());
    EXPECT_FALSE(pins.Set(cast.owner.pub(), home).value());
    EXPECT_FALSE(pins.Set(cast.forger.pub(), home).ok());
    auto short_key = pins.Set(notedoc::ByteString(31, 1), home);
    ASSERT_FALSE(short_key.ok());
    // The home already has a pin by now, yet the error is about the length, so the size is checked
    // before the comparison with the existing pin.
    EXPECT_EQ(short_key.error().Text(), "a founder is a 32-byte key, not 31 bytes");
  }
  // Written through the seal, so the file opens normally and only the JSON inside is broken.
  ASSERT_TRUE(seal.Write(dir.hidden() + "/state/founders.json", "founders", "{damaged", 0600).ok());
  {
    membership::FounderPins pins(dir.hidden(), seal, home);
    // Contents that cannot be parsed read as no pins at all, so the next Set succeeds, even with a
    // key other than the one pinned before.
    EXPECT_FALSE(pins.Pinned(home));
    EXPECT_TRUE(pins.Set(cast.admin.pub(), home).value());
  }
  // A fresh object has to read the pin from disk, which shows that the damaged file was really
  // replaced and that the new pin is now as fixed as the first one was.
  membership::FounderPins reopened(dir.hidden(), seal, home);
  EXPECT_EQ(reopened.Pinned(home), cast.admin.pub());
  EXPECT_FALSE(reopened.Set(cast.owner.pub(), home).ok());
  EXPECT_EQ(reopened.Pinned(home), cast.admin.pub());
}

// A membership document of `scope` founded by `founder`, its own record certified by itself.
crdt::Doc Founded(const std::string& scope, const Person& founder) {
  crdt::Doc doc = crdt::Doc::New();
  (void)notedoc::SetFounder(doc, founder.pub());
  (void)notedoc::SetScopeID(doc, scope);
  Member m = Record(founder, "owner", 1000);
  m.added_by = founder.id;
  // The binding is computed from the record, so role and `added_by` must be set before this;
  // changing them afterwards would leave a signature over different values.
  m.cert = notedoc::testing::Sign(founder, notedoc::MemberBinding(scope, m));
  (void)notedoc::PutMember(doc, m);
  return doc;
}

TEST(IdentityFounders, ChildFoundersPinDownTheTreeInOneRun) {
  reconcile::TestDir dir;
  reconcile::StateSeal seal(dir.hidden());
  Cast cast;
  const std::string home_hex(32, 'a'), child_hex(32, 'b'), grand_hex(32, 'c'), rival_hex(32, 'd'),
      shared_hex(32, 'e'), master_hex(32, 'f');
  std::map<vsync::ScopeID, crdt::Doc> docs;
  docs.emplace(ScopeOf(home_hex), Founded(home_hex, cast.owner));
  docs.emplace(ScopeOf(child_hex), Founded(child_hex, cast.admin));
  docs.emplace(ScopeOf(grand_hex), Founded(grand_hex, cast.writer));
  docs.emplace(ScopeOf(rival_hex), Founded(rival_hex, cast.reader));
  docs.emplace(ScopeOf(shared_hex), Founded(shared_hex, cast.reader));
  docs.emplace(ScopeOf(master_hex), Founded(master_hex, cast.reader));
  // References into a std::map stay valid while its other entries are untouched, so `home` and
  // `child` edit the very documents that `load` hands out later.
  crdt::Doc& home = docs.at(ScopeOf(home_hex));
  using notedoc::ChildMap;
  ASSERT_TRUE(notedoc::SetChildGen(home, ChildMap::kChildren, child_hex, 0, 0).ok());
  ASSERT_TRUE(notedoc::SetChildFounder(home, child_hex, cast.admin.pub()).ok());
  ASSERT_TRUE(notedoc::SetChildGen(home, ChildMap::kMasterScopes, master_hex, 0, 0).ok());
  ASSERT_TRUE(notedoc::SetChildFounder(home, master_hex, cast.reader.pub()).ok());
  // Two differing claims for one child pin nothing.
  ASSERT_TRUE(notedoc::SetChildGen(home, ChildMap::kChildren, rival_hex, 0, 0).ok());
  // Forked once the child is recorded but before its founder is, so both sides name one
  // concurrently. The home's claim is the true founder of that document, and even so the
  // disagreement alone keeps the child unpinned.
  crdt::Doc rival = home.Fork();
  ASSERT_TRUE(notedoc::SetChildFounder(rival, rival_hex, cast.forger.pub()).ok());
  ASSERT_TRUE(notedoc::SetChildFounder(home, rival_hex, cast.reader.pub()).ok());
  ASSERT_TRUE(home.Merge(rival).ok());
  crdt::Doc& child = docs.at(ScopeOf(child_hex));
  // The grandchild is recorded only in the child's document, so it can be pinned only after the
  // child has been. Finding both pins after a single call shows that the run works its way down.
  ASSERT_TRUE(notedoc::SetChildGen(child, ChildMap::kChildren, grand_hex, 0, 0).ok());
  ASSERT_TRUE(notedoc::SetChildFounder(child, grand_hex, cast.writer.pub()).ok());
  // Master-scope children count only in the home document.
  ASSERT_TRUE(notedoc::SetChildGen(child, ChildMap::kMasterScopes, shared_hex, 0, 0).ok());
  ASSERT_TRUE(notedoc::SetChildFounder(child, shared_hex, cast.reader.pub()).ok());

  membership::FounderPins pins(dir.hidden(), seal, ScopeOf(home_hex));
  // The home's pin is where trust starts: it matches the founder of the home document, and the
  // other pins are derived from there.
  ASSERT_TRUE(pins.Set(cast.owner.pub(), ScopeOf(home_hex)).value());
  ScopeTree tree{.home = ScopeOf(home_hex), .held = {}, .load = [&](const vsync::ScopeID& s) {
                   auto it = docs.find(s);
                   return it == docs.end() ? nullptr
                                           : std::make_shared<const crdt::Doc>(it->second.Fork());
                 }};
  // Keys are held for all five scopes, so the two left unpinned at the end are refused because of
  // what the documents say, not for lack of keys.
  for (const std::string& s : {child_hex, grand_hex, rival_hex, shared_hex, master_hex}) {
    tree.held.insert(ScopeOf(s));
  }
  PinDerivedFoundersIn(tree, pins);
  EXPECT_EQ(pins.Pinned(ScopeOf(child_hex)), cast.admin.pub());
  EXPECT_EQ(pins.Pinned(ScopeOf(grand_hex)), cast.writer.pub());
  EXPECT_EQ(pins.Pinned(ScopeOf(master_hex)), cast.reader.pub());
  EXPECT_FALSE(pins.Pinned(ScopeOf(rival_hex)));
  EXPECT_FALSE(pins.Pinned(ScopeOf(shared_hex)));
}

TEST(IdentityFounders, ChildFoundersNeedATrustedParentAndHeldKeys) {
  reconcile::TestDir dir;
  reconcile::StateSeal seal(dir.hidden());
  Cast cast;
  const std::string home_hex(32, 'a'), child_hex(32, 'b');
  crdt::Doc home = Founded(home_hex, cast.owner);
  ASSERT_TRUE(notedoc::SetChildGen(home, notedoc::ChildMap::kChildren, child_hex, 0, 0).ok());
  ASSERT_TRUE(notedoc::SetChildFounder(home, child_hex, cast.admin.pub()).ok());
  int loads = 0;
  // Returns the home document whatever scope is asked for, and counts the calls, so that the test
  // can tell "not loaded" from "loaded and rejected".
  ScopeTree tree{.home = ScopeOf(home_hex), .held = {}, .load = [&](const vsync::ScopeID&) {
                   ++loads;
                   return std::make_shared<const crdt::Doc>(home.Fork());
                 }};
  membership::FounderPins pins(dir.hidden(), seal, ScopeOf(home_hex));
  // The document is founded by the owner, but the home is pinned to the forger. Nothing this
  // document says about its children may then be used.
  ASSERT_TRUE(pins.Set(cast.forger.pub(), ScopeOf(home_hex)).value());
  PinDerivedFoundersIn(tree, pins);  // no held keys: nothing loaded
  EXPECT_EQ(loads, 0);
  tree.held.insert(ScopeOf(child_hex));
  PinDerivedFoundersIn(tree, pins);  // the parent's pin is not its document's founder
  EXPECT_FALSE(pins.Pinned(ScopeOf(child_hex)));
  // The child is listed in the document, so the missing pin above comes from the mismatched parent
  // and not from an absent entry.
  EXPECT_EQ(ChildrenOf(home, true), std::vector<std::string>{child_hex});
}

}  // namespace
}  // namespace tavry::identity
