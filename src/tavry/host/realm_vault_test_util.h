// An organisation vault at a dev node and a dev hub on this machine, for the tests of its
// organisation upkeep: this device's person owns the organisation "acme" and founded the vault
// "Team" for it; people are put on the plan by hand, each with the keys of both inboxes.
//
//   Someone sam{.invite = "inv-s", .name = "Sam", .user = RandomHex()};
//   EditPlan([&](orgs::RealmDocument& d) { d.Put(PersonOf(sam, /*synced=*/true)); });
//
// Thread safety: a test's own thread.
#ifndef TAVRY_TAVRY_HOST_REALM_VAULT_TEST_UTIL_H_
#define TAVRY_TAVRY_HOST_REALM_VAULT_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "identity/founder_trust.h"
#include "identity/person_lock.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "orgs/list_call.h"
#include "orgs/member_key.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/person_cache.h"
#include "orgs/realm_manager.h"
#include "people/people_reads.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/person_set.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/host/realm_register.h"
#include "tavry/host/realm_vault_people.h"
#include "tavry/host/vault_host_test_util.h"
#include "vsync/keys/keyring.h"
#include "vsync/realm/realm_grant.h"

namespace tavry {

// A person of the organisation with the keys of both inboxes.
struct Someone {
  std::string invite, name, user;
  base::Ed25519Pair member = base::Ed25519Random();
  base::X25519Pair box = base::X25519Random();
  base::Ed25519Pair invite_box = base::Ed25519Random();
  base::X25519Pair invite_seal = base::X25519Random();
};

inline std::string RandomHex() {
  const base::Ed25519Pair p = base::Ed25519Random();
  return base::Hex(std::span<const uint8_t>(p.pub).first(16));
}

class RealmVaultTest : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    auto node = devnode::Node::Start(devnode::Options{});
    ASSERT_TRUE(node.ok());
    node_ = std::move(*node);
    WriteIdentity();
    dir_ = identity_->IdentityDir().value();
    home_ = vsync::NodeRef{"tcp://" + node_->Addresses().front().second, 0};
    org_ = orgs::OwnOrg(*Svc().person(), dir_, hub_, org_name_, home_);
    setenv("TAVRY_CLOUD_ADDR", home_.addr.c_str(), 1);  // the vault's own node too
    Svc().passes().SetOrgTick(std::chrono::hours(24));  // the tests run every upkeep themselves
    Svc().folders().FoundNextVaultIn(hub_.URL(), org_name_);
    ASSERT_TRUE(Svc().folders().CreateVault({}, Folder("Team")).ok());
    c_ = Svc().CoordinatorWait({}, std::chrono::seconds(30)).coord;
    ASSERT_NE(c_, nullptr);
    ASSERT_TRUE(VaultRealmManager(*c_, *Svc().person()).has_value());
    // This person's own member record and the vault's master reach the new vault after it opens;
    // until then no invitation can vouch for the founder and no master is sealed, and a settle
    // would leave them for the next one.
    ASSERT_TRUE(reconcile::Eventually([&] {
      return c_->sync().CurrentKeyring()->HasMaster() &&
             identity::FounderToHandOn(*c_, SelfUser(), c_->VaultId()).ok();
    }));
  }

  orgs::RealmManager Manager() {
    return orgs::RealmManager::Of(*Svc().person(), dir_, org_name_).value();
  }
  // Puts `p` on the plan: synced (member key, box and user) or only joined (invitation box).
  vsync::RealmPerson PersonOf(const Someone& p, bool synced) {
    vsync::RealmPerson r;
    r.invite = p.invite;
    r.member = "m-" + p.invite;
    r.name = p.name;
    r.role = "member";
    if (synced) {
      r.member_key = p.member.pub;
      r.box = p.box.pub;
      r.user = p.user;
    } else {
      r.invite_box = p.invite_box.pub;
      r.invite_seal = p.invite_seal.pub;
      r.invite_until = base::NowUnixMillis() + 3600 * 1000;
    }
    return r;
  }
  void EditPlan(const std::function<void(orgs::RealmDocument&)>& edit) {
    ASSERT_TRUE(Manager()
                    .EditDoc([&](orgs::RealmDocument& d) {
                      edit(d);
                      return true;
                    })
                    .ok());
  }
  static void PutGroup(orgs::RealmDocument& d, const std::string& id,
                       std::vector<std::string> people, bool deleted = false) {
    vsync::RealmGroup& g = d.doc.groups[id];
    g.id = id;
    g.name = "Group " + id.substr(0, 4);
    g.people = std::move(people);
    g.deleted = deleted;
    g.updated_at = base::NowUnixMillis() + static_cast<int64_t>(d.doc.groups.size());
  }
  // The deliveries waiting in an inbox, opened with its box key.
  std::vector<vsync::RealmDelivery> Inbox(const base::Ed25519Pair& signer,
                                          const base::X25519Pair& box) {
    auto listed = orgs::SignedListCall(home_, signer, org_->membership.list, "list-mine", {});
    EXPECT_TRUE(listed.ok()) << listed.error().Text();
    std::vector<vsync::RealmDelivery> out;
    if (!listed.ok()) return out;
    for (const auto& item : listed->list_inbox) {
      auto d = vsync::OpenRealmDelivery(item, box.pub, box.priv);
      EXPECT_TRUE(d.ok());
      if (d.ok()) out.push_back(*d);
    }
    return out;
  }
  // This device then holds the organisation as an admin with a running grant, not as its owner.
  void BecomeAdmin() {
    const vsync::Realm realm = org_->entry.Realm();
    const int64_t until = base::NowUnixMillis() + 3600 * 1000;
    vsync::RealmGrant grant;
    grant.gen = 1;
    grant.doc_key = realm.DocKey(1);
    grant.tag_priv = realm.TagKey().priv;
    const auto member_key = orgs::MemberKeyOf(*orgs::RootSecret(dir_), org_->membership).pub;
    const auto cert = realm.ManagerCert(member_key, until);
    grant.manager_cert.assign(cert.begin(), cert.end());
    grant.manager_until = until;
    grant.hub = hub_.URL();
    grant.realm_pub = org_->membership.realm_pub;
    ASSERT_TRUE(identity::UpdatePersonSet(*Svc().person(), dir_, [&](vsync::PersonSet& set) {
                  vsync::Membership m = org_->membership;
                  m.role = "admin";
                  m.grant = grant;
                  m.updated_at = reconcile::StampAfter(m.updated_at);
                  set.PutMembership(m);
                  return true;
                }).ok());
  }
  uint64_t Requests(const std::string& kind) { return node_->counters().BucketRequests(kind); }
  std::map<std::string, notedoc::Invite> Invites() {
    return notedoc::Invites(**c_->records().PeekManifest());
  }
  size_t OpenInvites() {
    size_t open = 0;
    for (const auto& [id, invite] : Invites()) open += invite.revoked_at == 0 ? 1 : 0;
    return open;
  }
  std::string SelfUser() { return membership::PeopleReads(*c_).SelfUserID(); }
  // A new member key of its own person at `role`, certified by this person; its member id.
  std::string AddMember(const std::string& role) {
    membership::HomeRights& rights = *membership::HomeRights::Of(*c_);
    const vident::User& me = rights.Identity()->user;
    const base::Ed25519Pair key = base::Ed25519Random();
    const base::X25519Pair box = base::X25519Random();
    notedoc::Member m{.id = notedoc::UserIDHex(key.pub),
                      .sign_pub = {key.pub.begin(), key.pub.end()},
                      .box_pub = {box.pub.begin(), box.pub.end()},
                      .role = role,
                      .added_by = me.id.Hex(),
                      .added_at = base::NowUnixMillis()};
    const auto sig =
        base::Ed25519Sign(me.sign_priv.span(), notedoc::MemberBinding(base::Hex(c_->VaultId()), m));
    m.cert.assign(sig.begin(), sig.end());
    EXPECT_TRUE(rights
                    .EditStatements(std::nullopt,
                                    [&](crdt::Doc& doc) { return notedoc::PutMember(doc, m); })
                    .ok());
    return m.id;
  }
  std::optional<std::string> RoleHere(const std::string& user) {
    return PersonRoleHere(*membership::HomeRights::Of(*c_)->HomeReading()->doc, user);
  }

  const std::string org_name_ = "acme";
  devhub::DevHub hub_;
  std::unique_ptr<devnode::Node> node_;
  std::string dir_;
  vsync::NodeRef home_;
  std::optional<orgs::OrgOwnership> org_;
  std::shared_ptr<reconcile::Coordinator> c_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_VAULT_TEST_UTIL_H_
