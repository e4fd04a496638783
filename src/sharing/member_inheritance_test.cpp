/*
 * Runs inheritance passes on one device's vault and checks which of the home's members arrive in a
 * child scope, with what role and under whose certificate. A test sets up the home's membership
 * document, through the shared device or by editing it directly, runs the pass and then reads the
 * child's document again. Document heads stand in for "was anything written": equal heads before
 * and after mean that no change was added. In the first test each block builds on the records left
 * by the one before, so its blocks cannot be reordered.
 */
#include "sharing/member_inheritance.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/crypto.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::sharing {
namespace {

using membership::HexScope;

// The owner's device with a child scope of the home that they founded.
class InheritTest : public ::testing::Test {
 protected:
  // Relies on the order of the declarations below: d is built first, so its vault exists when the
  // home's id is read and the child is founded in it.
  InheritTest() : home(d.vault->VaultId()), child(*ScopeFounding(*d.vault).CreateScope("HR")) {}

  std::shared_ptr<const crdt::Doc> Doc(const vsync::ScopeID& s) {
    return d.vault->records().PeekScopeManifest(s).value();
  }
  // Nothing means that the person has no record in the child. A removed member still has one,
  // whose Active() is false, so removal has to be checked on the record.
  std::optional<notedoc::Member> InChild(const HomeMember& m) {
    const notedoc::MemberMap all = notedoc::Members(*Doc(child));
    auto it = all.find(m.id);
    if (it == all.end()) return std::nullopt;
    return it->second;
  }
  // Whether the child's record of `m` is certified by this person there.
  bool CertifiedByMe(const notedoc::Member& rec) {
    // The certificate is checked against the child's id and this person's identity in the child,
    // since the carrier signs a carried record there with that identity.
    const vident::User me = d.self->IdentityIn(child);
    return notedoc::VerifyMemberCert(me.sign_pub, HexScope(child), rec.cert, rec);
  }
  void Pass() { MemberInheritance(*d.vault).InheritIntoChildren(0, home); }
  void EditHome(const std::function<base::Result<bool>(crdt::Doc&)>& edit) {
    // A failed assertion leaves this helper alone; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(d.registry->EditScope(home, edit).ok());
  }
  HomeMember Me(const vsync::ScopeID& s) const { return d.MeIn(s); }

  SharingDevice d;
  const vsync::ScopeID home, child;
};

TEST_F(InheritTest, MembersRolesAndRemovalsFollowTheParent) {
  const HomeMember carried = d.AddHomeMember("writer");
  const HomeMember direct = d.AddHomeMember("writer");
  // Given a role in the child before the pass, and a different one from the home's "writer", so
  // that a kept role can be told from a carried one.
  d.CertifyInScope(child, Me(child), direct, "commenter");
  Pass();
  std::optional<notedoc::Member> rec = InChild(carried);
  ASSERT_TRUE(rec.has_value());
  EXPECT_TRUE(rec->Active());
  EXPECT_EQ(rec->role, "writer");
  // The origin separates the two kinds of record: the home's hex id on a carried one, empty on one
  // made in the child. Removal in the home reaches the first kind and leaves the second.
  EXPECT_EQ(rec->origin, HexScope(home));
  EXPECT_TRUE(CertifiedByMe(*rec));
  EXPECT_EQ(InChild(direct)->role, "commenter") << "a direct member keeps their own role";
  EXPECT_EQ(InChild(direct)->origin, "");

  // The parent's new role is a re-admission with a fresh certificate.
  d.CertifyAtHome(carried, "reader", 2000);
  Pass();
  rec = InChild(carried);
  EXPECT_EQ(rec->role, "reader");
  EXPECT_TRUE(CertifiedByMe(*rec));

  // Removed in the parent: the cutoff first, once, then the removal.
  const HomeMember owner = Me(home);
  EditHome([&](crdt::Doc& doc) -> base::Result<bool> {
    // Both people leave the home in a single edit, so the next pass meets both removals at once. A
    // cutoff is set for the carried member alone, and it has to turn up in the child.
    TAVRY_RETURN_IF_ERROR(notedoc::SetCutoffBy(doc, carried.id,
                                               {{"0123456789abcdef0123456789abcdef", "f@1"}},
                                               owner.id, owner.key.priv.span()));
    TAVRY_RETURN_IF_ERROR(notedoc::RemoveMemberBy(doc, carried.id, owner.id, base::NowUnixMillis(),
                                                  owner.key.priv.span()));
    TAVRY_RETURN_IF_ERROR(notedoc::RemoveMemberBy(doc, direct.id, owner.id, base::NowUnixMillis(),
                                                  owner.key.priv.span()));
    return true;
  });
  Pass();
  EXPECT_FALSE(InChild(carried)->Active());
  EXPECT_TRUE(notedoc::CutoffRecorded(*Doc(child), carried.id));
  EXPECT_TRUE(InChild(direct)->Active()) << "a direct member stays";
  const auto heads = Doc(child)->Heads();
  Pass();
  EXPECT_EQ(Doc(child)->Heads(), heads) << "nothing is written twice";
}

// A parent record whose certificate leads to nobody is not carried.
TEST_F(InheritTest, UncertifiedParentMember) {
  // The forger gets no record in the home. The signature itself is genuine, so the record has to
  // be turned down by following added_by and not because the certificate is malformed.
  const HomeMember forger = NewPerson();
  const HomeMember planted = NewPerson();
  EditHome([&](crdt::Doc& doc) {
    notedoc::Member rec{.id = planted.id,
                        .sign_pub = {planted.key.pub.begin(), planted.key.pub.end()},
                        .role = "admin",
                        .added_by = forger.id,
                        .added_at = 1000};
    // The binding is computed from the record before cert is filled in, so the other fields must
    // have their final values by this point.
    const auto cert =
        base::Ed25519Sign(forger.key.priv.span(), notedoc::MemberBinding(HexScope(home), rec));
    rec.cert.assign(cert.begin(), cert.end());
    return notedoc::PutMember(doc, rec);
  });
  Pass();
  EXPECT_FALSE(InChild(planted).has_value());
}

// An admin of the child carries a parent owner in as admin, never above their own rank.
TEST_F(InheritTest, CarriedRoleIsCappedAtTheCarrier) {
  const HomeMember founder = NewPerson();
  const vsync::ScopeID theirs = d.HoldScopeFoundedBy(founder);
  d.CertifyInScope(theirs, founder, Me(theirs), "admin");
  // This scope was not founded under the home, so the home's document has to list it as a child
  // before a pass can reach it.
  EditHome([&](crdt::Doc& doc) {
    return notedoc::SetChildGen(doc, notedoc::ChildMap::kChildren, HexScope(theirs), 0, 0);
  });
  const HomeMember boss = d.AddHomeMember("owner");
  Pass();
  const notedoc::MemberMap there = notedoc::Members(*Doc(theirs));
  ASSERT_TRUE(there.contains(boss.id));
  // The boss is "owner" at home and the carrier is "admin" here; the lower of the two is written.
  EXPECT_EQ(there.at(boss.id).role, "admin");
}

// The scope is not listed in the home, so InheritInto is called on it directly. The reader added
// at home gives the call somebody to carry; without them, unchanged heads would prove nothing.
TEST_F(InheritTest, OnlyAManagerOfTheChildWrites) {
  const HomeMember founder = NewPerson();
  const vsync::ScopeID theirs = d.HoldScopeFoundedBy(founder);
  d.CertifyInScope(theirs, founder, Me(theirs), "writer");
  d.AddHomeMember("reader");
  const auto heads = Doc(theirs)->Heads();
  MemberInheritance(*d.vault).InheritInto(MemberInheritance(*d.vault).ReadParent(home), home,
                                          theirs);
  EXPECT_EQ(Doc(theirs)->Heads(), heads);
}

// A child listing itself is passed over, a cycle ends at the depth limit, and a child listing
// the home never has its members carried into the home.
TEST_F(InheritTest, SelfListingCyclesAndTheHomeAsAChild) {
  const vsync::ScopeID grandchild = *ScopeFounding(*d.vault).CreateScopeUnder("2024", child);
  auto lists = [&](const vsync::ScopeID& in, const std::vector<vsync::ScopeID>& children) {
    ASSERT_TRUE(d.registry
                    ->EditScope(in,
                                [&](crdt::Doc& doc) -> base::Result<bool> {
                                  for (const vsync::ScopeID& c : children) {
                                    TAVRY_RETURN_IF_ERROR(notedoc::SetChildGen(
                                        doc, notedoc::ChildMap::kChildren, HexScope(c), 0, 0));
                                  }
                                  return true;
                                })
                    .ok());
  };
  // These links let a walk go from home to child, to grandchild and to child again, and also from
  // child straight to itself or back up to the home. That Pass returns at all is part of the test.
  lists(child, {child, home});
  lists(grandchild, {child});
  // Has a record in the child and none in the home, so finding them in the home afterwards would
  // mean that the link back up was followed as parent to child.
  const HomeMember outsider = NewPerson();
  d.CertifyInScope(child, Me(child), outsider, "writer");
  const HomeMember m = d.AddHomeMember("writer");
  Pass();
  ASSERT_TRUE(InChild(m).has_value());
  EXPECT_TRUE(InChild(m)->Active());
  EXPECT_TRUE(notedoc::Members(*Doc(grandchild)).contains(m.id)) << "carried on down";
  EXPECT_FALSE(notedoc::Members(*Doc(home)).contains(outsider.id));
}

}  // namespace
}  // namespace tavry::sharing
