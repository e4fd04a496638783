// People of "acme" for tests of the people operations, on a ManagedOrg: somebody who took an
// invitation up at the membership service, their tag at a node, and a second person folder
// made an admin of the organisation the way the people settling makes one.
//
//   ManagedOrg org;
//   Joined bea = JoinAt(org, "member");
//   PutTagAt(org, *org.node, bea.key, TagFor(bea));
//   TestPerson ann;
//   MakeAdmin(org, ann);   // RealmManager::Of(*ann.person, ann.root(), "acme") now succeeds
//   MakeOwner(org, cy);    // and for Cy as an owner holding the organisation's keys
//
// Thread safety: as the dev node's and the person set's own functions.
#ifndef TAVRY_ORGS_ORG_PEOPLE_TEST_UTIL_H_
#define TAVRY_ORGS_ORG_PEOPLE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/crypto.h"
#include "hubaccount/members.h"
#include "identity/person_lock.h"
#include "orgs/member_key.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/person_cache.h"
#include "orgs/realm_admins.h"
#include "orgs/realm_settle.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/realm/list_tag.h"
#include "vsync/realm/member_keys.h"

namespace tavry::orgs {

// Somebody who redeemed an invitation of "acme".
struct Joined {
  std::string invite, member, credential;
  base::Ed25519Pair key = base::Ed25519Random();
};

inline hubaccount::HubClient OwnerHub(ManagedOrg& org) {
  return hubaccount::HubClient(org.hub.URL(), org.acme.membership.credential);
}

// Redeems the invitation with `secret`.
inline Joined Redeem(ManagedOrg& org, const std::string& invite, const std::string& secret) {
  auto redeemed = hubaccount::HubClient(org.hub.URL(), "").MemberRedeem(secret);
  EXPECT_TRUE(redeemed.ok());
  return redeemed.ok() ? Joined{invite, redeemed->member, redeemed->credential} : Joined{};
}

// Invites as the owner at the service alone and redeems at once.
inline Joined JoinAt(ManagedOrg& org, std::string_view role) {
  auto made = OwnerHub(org).MemberInviteAs(0, role);
  EXPECT_TRUE(made.ok());
  return made.ok() ? Redeem(org, made->id, made->secret) : Joined{};
}

inline vsync::ListTag TagFor(const Joined& j) {
  vsync::ListTag tag;
  tag.invite = j.invite;
  tag.member = j.member;
  tag.box[0] = 7;
  tag.user = "u-" + j.member;
  return tag;
}

// Puts `key` on the organisation's list at `node` under `tag`.
inline void PutTagAt(ManagedOrg& org, devnode::Node& node, const base::Ed25519Pair& key,
                     const vsync::ListTag& tag) {
  // Sealed to the tag key of the generation the organisation is at now.
  auto sealed = vsync::SealListTag(org.Current().realm()->TagKey().pub, tag);
  ASSERT_TRUE(sealed.ok());
  ASSERT_TRUE(node.lists().Join(org.acme.realm.ListID(), key.pub, *sealed).ok());
}

inline void Settle(ManagedOrg& org) {
  auto settled = SettleRealmPeople(*org.acme.person, org.acme.root(), org.acme.membership);
  ASSERT_TRUE(settled.ok()) << settled.error().Text();
}

// Somebody who joined with `role` (and `kind`), tagged at the home node and settled into the
// people document with that role.
inline Joined JoinSettled(ManagedOrg& org, const std::string& role, const std::string& kind = "") {
  Joined j = JoinAt(org, role);
  PutTagAt(org, *org.node, j.key, TagFor(j));
  auto put = org.Current().EditDoc([&](RealmDocument& doc) {
    vsync::RealmPerson p = doc.Person(j.invite);
    p.role = role;
    p.kind = kind;
    doc.Put(p);
    return true;
  });
  EXPECT_TRUE(put.ok());
  Settle(org);
  return j;
}

// The membership of `j`, who redeemed an invitation of "acme" to `role`, as their person set
// keeps it.
inline vsync::Membership JoinedMembership(ManagedOrg& org, const Joined& j,
                                          const std::string& role) {
  vsync::Membership mine;
  mine.hub = org.hub.URL();
  mine.org = "acme";
  mine.list = org.acme.realm.ListID();
  mine.home = org.acme.membership.home;
  mine.tag_key = org.acme.membership.tag_key;
  mine.realm_pub = org.acme.membership.realm_pub;
  mine.owner_name = org.acme.membership.owner_name;
  mine.member = j.member;
  mine.invite = j.invite;
  mine.credential = j.credential;
  mine.role = role;
  mine.tagged = {mine.home};
  mine.updated_at = reconcile::StampAfter(0);
  return mine;
}

// Tags `j` at the home node with the member key and box key of the folder of `who`, and settles
// the people document with `j` at `role`. `j` with its member key.
inline Joined TaggedAs(ManagedOrg& org, TestPerson& who, Joined j, const std::string& role) {
  const base::Key32 root = *RootSecret(who.root());
  const vsync::Membership mine = JoinedMembership(org, j, role);
  j.key = MemberKeyOf(root, mine);
  vsync::ListTag tag = TagFor(j);
  tag.box = vsync::MemberBoxKey(root, mine.list).pub;
  PutTagAt(org, *org.node, j.key, tag);
  auto put = org.Current().EditDoc([&](RealmDocument& doc) {
    vsync::RealmPerson p = doc.Person(j.invite);
    p.role = role;
    doc.Put(p);
    return true;
  });
  EXPECT_TRUE(put.ok());
  Settle(org);
  return j;
}

// Makes the person of `admin`, who redeemed the admin invitation `j`, an admin of "acme": tagged
// with the member key of their own folder, settled into a grant, and the membership with the
// grant kept in their person set. Their Joined.
inline Joined AdminOf(ManagedOrg& org, TestPerson& admin, Joined j) {
  j = TaggedAs(org, admin, std::move(j), "admin");
  vsync::Membership mine = JoinedMembership(org, j, "admin");
  auto grant = FetchGrant(*RootSecret(admin.root()), mine);
  EXPECT_TRUE(grant.ok() && grant->has_value());
  if (grant.ok() && grant->has_value()) mine.grant = **grant;
  auto put = identity::UpdatePersonSet(*admin.person, admin.root(), [&](vsync::PersonSet& set) {
    set.PutMembership(mine);
    return true;
  });
  EXPECT_TRUE(put.ok());
  return j;
}

// Makes the person of `owner` another owner of "acme", invited and joined here: tagged with their
// own folder's keys, listed in the owners' part, and holding the organisation's entry as the
// owner's device holds it now and an owner membership.
inline Joined MakeOwner(ManagedOrg& org, TestPerson& owner) {
  Joined j = TaggedAs(org, owner, JoinAt(org, "owner"), "owner");
  const vsync::RealmEntry entry = org.Entry();
  auto put = identity::UpdatePersonSet(*owner.person, owner.root(), [&](vsync::PersonSet& set) {
    set.PutRealm(entry);
    set.PutMembership(JoinedMembership(org, j, "owner"));
    return true;
  });
  EXPECT_TRUE(put.ok());
  return j;
}

// The same for somebody invited and joined as an admin here.
inline Joined MakeAdmin(ManagedOrg& org, TestPerson& admin) {
  return AdminOf(org, admin, JoinAt(org, "admin"));
}

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_ORG_PEOPLE_TEST_UTIL_H_
