// Adversarial certificate chains over the cast.
#include <gtest/gtest.h>

#include <functional>

#include "base/base64url.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Person;
using testing::Sign;

// The invitation helper and the joiner records share this one link, so a join names the very
// invitation that a case records.
const std::string kLink = base::Base64UrlEncode(ByteString(16, 7));

// The chain is checked against the cast owner's key and id, handed in from outside, not against
// whatever founder the document itself records.
bool Chain(const Doc& doc, const Cast& cast, const std::string& id) {
  return VerifyMemberChain(doc, cast.scope, cast.owner.pub(), cast.owner.id,
                           LinkRedeemed(cast.scope), id);
}

// Each edit writes over the cast's manifest; then the chain of `who` is checked.
TEST(MemberChainTest, Table) {
  Cast cast;
  const Person& f = cast.forger;
  struct Case {
    const char* name;
    std::function<void(Doc&)> edit;
    std::string who;
    bool stands;
  };
  // The member is captured by value because the returned edit runs after this call has ended.
  // Asserting the write keeps a refused record from passing as a rejected chain in the cases that
  // expect false.
  auto put = [](Member m) { return [m](Doc& d) { ASSERT_TRUE(PutMember(d, m).value()); }; };
  // The times are copied into the edit while the cast stays a reference. A `revoked` of 0 skips
  // the revocation, and a deadline of 0 sets no limit: the join at 4000 under deadline 0 still
  // stands below.
  auto invite = [&](int64_t at, int64_t deadline, int64_t revoked) {
    return [=, &cast](Doc& d) {
      ASSERT_TRUE(PutInvite(d, kLink, "writer", cast.admin.id, at, deadline, "").value());
      if (revoked) {
        ASSERT_TRUE(RevokeInvite(d, kLink, revoked).value());
      }
    };
  };
  auto both = [](std::function<void(Doc&)> a, std::function<void(Doc&)> b) {
    return [a, b](Doc& d) {
      a(d);
      b(d);
    };
  };
  // The removal at 3500 falls between the two kinds of certificate tried against it: the one admin
  // gives at 4000 must fall, while the one he gave writer earlier must hold.
  auto remove_admin = [&](Doc& d) {
    ASSERT_TRUE(RemoveMemberBy(d, cast.admin.id, cast.owner.id, 3500, cast.owner.priv()).value());
  };
  // Both ends of an invitation are inclusive. With the deadline 5000 a join at 5000 stands and one
  // at 5001 falls; with a revocation at 4000 a join at 4000 stands, but a revocation at 3500
  // defeats it. A join at 2999 precedes the invitation of 3000 and falls.
  const Case cases[] = {
      {"the cast stands", [](Doc&) {}, cast.writer.id, true},
      {"founder", [](Doc&) {}, cast.owner.id, true},
      {"a writer as certifier", put(cast.Certified(f, cast.writer, "reader", 4000)), f.id, false},
      {"a certifier ranked below", put(cast.Certified(f, cast.admin, "owner", 4000)), f.id, false},
      {"forger's self-made certificate", put(cast.Certified(f, f, "owner", 4000)), f.id, false},
      {"admin removed, then certifying",
       both(remove_admin, put(cast.Certified(f, cast.admin, "reader", 4000))), f.id, false},
      {"admin removed, his earlier certificate", remove_admin, cast.writer.id, true},
      {"link join at the deadline",
       both(invite(3000, 5000, 0), put(cast.Joined(f, cast.admin, kLink, 5000, 5000))), f.id, true},
      {"link join 1 ms after the deadline",
       both(invite(3000, 5000, 0), put(cast.Joined(f, cast.admin, kLink, 5001, 5000))), f.id,
       false},
      {"link join through an unrecorded invitation",
       put(cast.Joined(f, cast.admin, kLink, 4000, 0)), f.id, false},
      {"link join after the invitation's revocation",
       both(invite(3000, 0, 3500), put(cast.Joined(f, cast.admin, kLink, 4000, 0))), f.id, false},
      {"link join at the revocation",
       both(invite(3000, 0, 4000), put(cast.Joined(f, cast.admin, kLink, 4000, 0))), f.id, true},
      {"link join backdated before the invitation",
       both(invite(3000, 0, 0), put(cast.Joined(f, cast.admin, kLink, 2999, 0))), f.id, false},
      {"link join granted by forger",
       both(invite(3000, 0, 0), put(cast.Joined(f, f, kLink, 4000, 0))), f.id, false},
  };
  // Each case starts from a new manifest, so no edit leaks into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = cast.Manifest();
    c.edit(doc);
    EXPECT_EQ(Chain(doc, cast, c.who), c.stands);
  }
}

// The member maps are built by hand and walked directly, without a document. Writer and reader
// certify each other, so neither path reaches the owner, and the walk must end with false instead
// of circling.
TEST(MemberChainTest, LoopsAndFounderMismatch) {
  Cast cast;
  const Person& f = cast.forger;
  MemberMap members;
  Member a = cast.Certified(cast.writer, cast.reader, "reader", 1);
  Member b = cast.Certified(cast.reader, cast.writer, "reader", 1);
  members[a.id] = a;
  members[b.id] = b;
  RemovalLedger none;
  ChainWalk loop(members, cast.scope, cast.owner.pub(), cast.owner.id, nullptr, {}, none);
  EXPECT_FALSE(loop.Verify(a.id));
  EXPECT_FALSE(loop.Verify(b.id));
  // The founder's record names another key than the recorded founder.
  Member fake = cast.Certified(f, f, "owner", 1);
  // The certificate is signed again after the id changes, so that it matches the altered record
  // and the differing founder key is what remains to be refused.
  fake.id = cast.owner.id;
  fake.cert = Sign(f, MemberBinding(cast.scope, fake));
  members[fake.id] = fake;
  ChainWalk mismatch(members, cast.scope, cast.owner.pub(), cast.owner.id, nullptr, {}, none);
  EXPECT_FALSE(mismatch.Verify(cast.owner.id));
  // With an empty founder key nothing can anchor a chain, not even the founder's own.
  ChainWalk no_founder(members, cast.scope, {}, cast.owner.id, nullptr, {}, none);
  EXPECT_FALSE(no_founder.Verify(cast.owner.id));
}

// One flipped byte in any signature: the chain falls.
TEST(MemberChainTest, FlippedSignatureBytes) {
  Cast cast;
  // These three are the links of writer's chain, so damage to any one of them must bring down
  // writer, who is checked each time.
  for (const Person* p : {&cast.owner, &cast.admin, &cast.writer}) {
    // An Ed25519 signature is two halves of 32 bytes: 0 and 31 are the ends of the first half, and
    // 63 is the last byte of the second.
    for (size_t at : {size_t{0}, size_t{31}, size_t{63}}) {
      Doc doc = cast.Manifest();
      MemberMap members = RawMembers(doc);
      members[p->id].cert[at] ^= 1;
      RemovalLedger none;
      ChainWalk walk(members, cast.scope, cast.owner.pub(), cast.owner.id, nullptr, {}, none);
      EXPECT_FALSE(walk.Verify(cast.writer.id)) << p->role << " byte " << at;
    }
  }
}

}  // namespace
}  // namespace tavry::notedoc
