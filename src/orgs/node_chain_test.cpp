// An organisation's chain at a node as this device reads, writes, verifies and pins it, against
// in-process dev nodes, some of them scripted to answer what a faulty or lying node would.
#include "orgs/node_chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crypto.h"
#include "identity/person_lock.h"
#include "orgs/chain_pins.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/realm_chain_test_util.h"
#include "orgs/verified_chain.h"
#include "vsync/person/person_set.h"

namespace tavry::orgs {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

gob::Bytes BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// An empty answer is a valid result for the plain read but an error for the verified one, even
// with lowest generation 0 and no pin.
TEST(NodeChain, ANodeWithoutAChainGivesNoneAndVerifiesNone) {
  ChainNode node;
  TestChain acme(FoundingOf("no chain"));
  auto read = NodeChain(node.ref(), acme.list());
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_TRUE(read->empty());
  auto verified = VerifiedChain(node.ref(), 0, nullptr, acme.list());
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error().Text(), node.ref().addr + " keeps no chain for this realm");
}

// A record that does not decode fails the whole read; a chain past what one read takes too.
TEST(NodeChain, AnUnreadableOrOverlongChainFailsTheWholeRead) {
  ChainNode node;
  TestChain acme(FoundingOf("unreadable"), 4);
  std::vector<gob::Bytes> json = acme.Json();
  // Only the third of four records is cut off; the two readable ones ahead of it must not come
  // back as a partial chain.
  json[2] = BytesOf("{\"link\": ");
  node.node->lists().ServeChain(json);
  auto read = NodeChain(node.ref(), acme.list());
  ASSERT_FALSE(read.ok());
  EXPECT_THAT(read.error().Text(), StartsWith("a record of the realm's chain could not be read: "));

  // One record over the limit, 65,537 in all. At two bytes each they come to 131,074 bytes, far
  // below the byte limit, so it is the count that fails the read.
  node.node->lists().ServeChain(std::vector<gob::Bytes>(kMaxChainRecords + 1, BytesOf("{}")));
  read = NodeChain(node.ref(), acme.list());
  ASSERT_FALSE(read.ok());
  EXPECT_THAT(read.error().Text(), HasSubstr("longer than this device reads"));
}

// What a put sends, counted at the node: nothing for the chain it holds, only the missing tail
// for a prefix, and a differing link again at its own index, which the node refuses.
TEST(PutNodeChain, SendsOnlyWhatDiffers) {
  // Both chains grow from this one founding, so they share generation 0 and part at generation 1.
  const vsync::Realm founding = FoundingOf("puts");
  TestChain acme(founding, 4);
  TestChain fork(founding, 1);
  fork.Add().Add();  // generations 1 and 2 of other seeds
  // In the fork case record 0 matches and is skipped, record 1 is sent and refused, and record 2
  // is never sent, hence a single put.
  struct Case {
    const char* name;
    size_t held;           // records of `acme` the node holds first
    const TestChain* put;  // what is put
    uint64_t puts;         // sent
    std::string error;     // empty: none
  } cases[] = {
      {"the same chain", 4, &acme, 0, ""},
      {"a prefix held", 2, &acme, 2, ""},
      {"nothing held", 0, &acme, 4, ""},
      {"a fork at 1", 3, &fork, 1, "generation 1: devnode: that generation is already kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainNode node;
    node.Keep(acme, c.held);
    // Counted from here, so that filling the node beforehand does not enter the result.
    const uint64_t before = node.Puts();
    auto put = PutNodeChain(node.ref(), c.put->records, acme.list());
    EXPECT_EQ(node.Puts() - before, c.puts);
    EXPECT_EQ(put.ok() ? "" : put.error().Text(), c.error);
    // The node ends with the longer of what it held and what was put. A refused put adds nothing,
    // so the fork case stays at 3 records.
    EXPECT_EQ(node.Held(acme), std::max(c.held, c.error.empty() ? c.put->records.size() : 0));
  }
}

TEST(PutNodeChain, AFailedPutEndsTheCallAtItsGeneration) {
  TestChain acme(FoundingOf("failed put"), 4);
  ChainNode node;
  node.Keep(acme, 2);
  std::vector<vsync::RealmRecord> records = acme.records;
  // Flips one bit of `cont` and leaves `link` as it was. Records 0 and 1 match what the node holds
  // and are skipped, so the altered record is the first one sent; record 3 would follow if the
  // call did not stop.
  records[2].cont[0] ^= 1;
  const uint64_t before = node.Puts();
  auto put = PutNodeChain(node.ref(), records, acme.list());
  ASSERT_FALSE(put.ok());
  EXPECT_THAT(put.error().Text(), StartsWith("generation 2: devnode: "));
  EXPECT_EQ(node.Puts() - before, 1u);  // nothing after generation 2
  EXPECT_EQ(node.Held(acme), 2u);
}

TEST(VerifiedChain, ReachesTheLowestGenerationAndExtendsThePin) {
  const vsync::Realm founding = FoundingOf("verified");
  TestChain acme(founding, 4);
  ChainNode node;
  node.Keep(acme);
  const std::string addr = node.ref().addr;

  // Four records are generations 0 to 3, so asking for at least generation 4 fails by one, while
  // asking for 3 below succeeds.
  auto short_of = VerifiedChain(node.ref(), 4, nullptr, acme.list());
  ASSERT_FALSE(short_of.ok());
  EXPECT_EQ(short_of.error().Text(), addr + "'s chain stops at generation 3 and the realm is at 4");
  auto at = VerifiedChain(node.ref(), 3, nullptr, acme.list());
  ASSERT_TRUE(at.ok()) << at.error().Text();
  EXPECT_EQ(at->chain.Head().gen, 3u);
  EXPECT_EQ(at->records, acme.records);
  // Asked by the organisation key, as claim checks ask.
  const vsync::RealmChainPin pin = TestChain(founding, 1).Add().Pin();
  ASSERT_TRUE(VerifiedChain(node.ref(), 0, nullptr, acme.realm()).ok());

  // The pin stands at generation 1 of a chain with the same founding but a different second
  // record. The node's chain is longer and sound in itself, yet it is refused because it does not
  // pass through the pinned head.
  auto forked = VerifiedChain(node.ref(), 0, &pin, acme.list());
  ASSERT_FALSE(forked.ok());
  EXPECT_EQ(forked.error().Text(), addr + "'s chain is not the one this device holds");
  const vsync::RealmChainPin held = acme.Pin();
  // Pin, lowest generation and the node's head all coincide here: a chain that has not grown since
  // it was pinned still passes.
  EXPECT_TRUE(VerifiedChain(node.ref(), held.gen, &held, acme.list()).ok());
}

// A node that answers a sound chain of another organisation for this one's list.
TEST(VerifiedChain, AnotherOrganisationsChainIsRefused) {
  TestChain acme(FoundingOf("asked for"), 2);
  TestChain other(FoundingOf("served instead"), 2);
  ChainNode node;
  node.node->lists().ServeChain(other.Json());
  // The list id and the organisation key must both lead to the same refusal, since callers may ask
  // by either.
  for (const vsync::PubKey& id : {acme.list(), acme.realm()}) {
    auto read = VerifiedChain(node.ref(), 0, nullptr, id);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().Text(), node.ref().addr + "'s chain is another realm's");
  }
  std::vector<gob::Bytes> broken = acme.Json();
  // These records belong to the right organisation but the first two have changed places, so the
  // error is the chain's own and not the one about another realm.
  std::swap(broken[0], broken[1]);
  node.node->lists().ServeChain(broken);
  auto read = VerifiedChain(node.ref(), 0, nullptr, acme.list());
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(base::Is(read.error(), vsync::ErrRealmChain)) << read.error().Text();
}

TEST(ChainPins, OnlyALaterGenerationReplacesThePinHeld) {
  const vsync::PubKey realm = FoundingOf("pins").ID32();
  vsync::RealmChainPin at5{5, base::Sha256Parts({base::Bytes("head 5")}), {}, {}, {}};
  // Same generation as `at5` with another head: on a tie the pin remembered first stays, so a fork
  // at the same height cannot displace it.
  vsync::RealmChainPin other5 = at5;
  other5.head[0] ^= 1;
  vsync::RealmChainPin at6{6, base::Sha256Parts({base::Bytes("head 6")}), {}, {}, {}};
  vsync::RealmChainPin at4{4, base::Sha256Parts({base::Bytes("head 4")}), {}, {}, {}};
  // Holds only while nothing in this process has pinned the key before; no other test here uses
  // the founding name "pins".
  EXPECT_FALSE(PinOf(realm));
  RememberPin(realm, at5);
  RememberPin(realm, other5);
  EXPECT_EQ(PinOf(realm), at5);
  RememberPin(realm, at6);
  EXPECT_EQ(PinOf(realm), at6);
  RememberPin(realm, at4);
  EXPECT_EQ(PinOf(realm), at6);
}

TEST(ChainPins, EveryMembershipWithAFullKeyFeedsAPin) {
  vsync::PersonSet set;
  // Adds a membership whose `realm_pub` is the 32-byte key cut, or padded with sevens, to
  // `key_size`, and returns the uncut key. A 33-byte value that was merely truncated would match
  // that key, which the lookup of `long_key` rules out.
  auto member = [&](size_t key_size, const std::string& name, bool ended) {
    vsync::Membership m;
    vsync::PubKey key = FoundingOf("fed " + name).ID32();
    m.realm_pub.assign(key.begin(), key.end());
    m.realm_pub.resize(key_size, 7);
    m.chain = vsync::RealmChainPin{3, base::Sha256Parts({base::Bytes(name)}), {}, {}, {}};
    m.ended_at = ended ? 1 : 0;
    set.memberships.push_back(m);
    return key;
  };
  const vsync::PubKey short_key = member(31, "31", false);
  const vsync::PubKey full = member(32, "32", false);
  const vsync::PubKey ended = member(32, "ended", true);
  const vsync::PubKey long_key = member(33, "33", false);
  // The same key once more, without a pin and later in the list: it must not clear the pin the
  // earlier membership fed.
  vsync::Membership unpinned = set.memberships[1];
  unpinned.chain.reset();
  set.memberships.push_back(unpinned);
  RememberPins(set);
  EXPECT_FALSE(PinOf(short_key));
  EXPECT_FALSE(PinOf(long_key));
  EXPECT_EQ(PinOf(full), set.memberships[1].chain);
  // An ended membership feeds its pin just as a live one does.
  EXPECT_EQ(PinOf(ended), set.memberships[2].chain);
}

TEST(ChainPins, EveryLoadOfThePersonSetFeedsThePins) {
  TestPerson bea;
  reconcile::PersonHooks hooks;
  // The hooks are filled first and then moved into the person, so InstallChainPins has to come
  // before SetHooks.
  InstallChainPins(hooks);
  bea.person->SetHooks(std::move(hooks));
  vsync::Membership m;
  m.org = "loaded";
  const vsync::PubKey realm = FoundingOf("loaded").ID32();
  m.realm_pub.assign(realm.begin(), realm.end());
  m.chain = vsync::RealmChainPin{2, base::Sha256Parts({base::Bytes("loaded")}), {}, {}, {}};
  m.updated_at = 1;
  ASSERT_TRUE(identity::UpdatePersonSet(*bea.person, bea.root(), [&](vsync::PersonSet& set) {
                set.PutMembership(m);
                return true;
              }).ok());
  EXPECT_FALSE(PinOf(realm));  // saving is no load
  // ManagedRealms and SettleMemberships load the set through this same call, so with these hooks
  // installed they feed the pins as well.
  ASSERT_TRUE(identity::LoadPersonSetLocked(*bea.person, bea.root()).ok());
  EXPECT_EQ(PinOf(realm), m.chain);
}

TEST(RegisterSet, TakesOnlyLiveVaultsWithSixteenByteIds) {
  const vsync::Realm realm = FoundingOf("register");
  const vsync::VaultID live{1, 2, 3}, upper{0xab, 0xcd};
  vsync::RealmDoc doc;
  // The map key and the `vault` field get the same text, so this test does not tell which of the
  // two RegisterSet reads.
  auto add = [&](const std::string& key, int64_t removed = 0, int64_t deleted = 0) {
    vsync::RealmVaultEntry& e = doc.vaults[key];
    e.vault = key;
    e.removed = removed;
    e.deleted = deleted;
  };
  add(base::Hex(live));
  // Four digits and 28 zeros make 32 digits, which is 16 bytes. They equal `upper`, whose
  // remaining bytes are zero, so upper-case hex has to be accepted.
  add("ABCD" + std::string(28, '0'));
  add(std::string(30, 'a'));              // 15 bytes
  add(std::string(34, 'a'));              // 17 bytes
  // The length is right at 32 characters; only the last one rules the entry out.
  add(std::string(31, 'a') + "g");        // not hex
  // This id and the next are well-formed and differ in their last digit, so they are separate
  // entries that only the `removed` and `deleted` stamps exclude.
  add(std::string(31, 'b') + "1", 5, 0);  // removed
  add(std::string(31, 'b') + "2", 0, 5);  // deleted
  // Exactly the two ids that should survive; the expected value is computed from them with the
  // same realm and seed.
  std::vector<vsync::VaultID> kept = {live, upper};
  EXPECT_EQ(RegisterSet(realm.ID32(), doc, realm.seed),
            vsync::RealmVaultSetSeeded(kept, realm.ID32(), realm.seed));
}

}  // namespace
}  // namespace tavry::orgs
