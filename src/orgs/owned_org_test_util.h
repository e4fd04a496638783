// "An owned organisation" for tests: a person folder with an identity root, the organisation's
// seed and entry in the person set, and an owner membership with the seed's list id and a
// credential at a DevHub.
//
//   DevHub hub;
//   OwnedOrg acme(hub, "acme", {"127.0.0.1", port});
//   HubClient owner(hub.URL(), acme.membership.credential);
//   OrgOwnership mine = OwnOrg(*person, dir, hub, "acme", home);   // for a person of one's own
//   ManagedOrg org;   // the same at a dev node, with its manager
//   org.Register(entry);
//
// Thread safety: as the person set's own functions.
#ifndef TAVRY_ORGS_OWNED_ORG_TEST_UTIL_H_
#define TAVRY_ORGS_OWNED_ORG_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "base/crypto.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "identity/person_lock.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/person_set.h"
#include "reconcile/test_dir_test_util.h"
#include "vident/roots.h"
#include "vsync/person/person_records.h"
#include "vsync/realm/membership.h"
#include "vsync/realm/realm.h"

namespace tavry::orgs {

// A person folder with a "user.json" of its own.
struct TestPerson {
  reconcile::TestDir dir;
  std::shared_ptr<reconcile::PersonContext> person =
      std::make_shared<reconcile::PersonContext>(dir.root());
  TestPerson() { EXPECT_TRUE(vident::LoadOrCreate(dir.root() + "/user.json").ok()); }
  const std::string& root() const { return dir.root(); }
};

// What owning an organisation puts in a person set.
struct OrgOwnership {
  vsync::Realm realm;
  vsync::RealmEntry entry;
  vsync::Membership membership;
};

// Makes the person of `dir` (with a "user.json") the owner of `org` under a fresh seed, at `hub`,
// at home at `home`.
inline OrgOwnership OwnOrg(reconcile::PersonContext& person, const std::string& dir,
                           devhub::DevHub& hub, const std::string& org, vsync::NodeRef home) {
  OrgOwnership o;
  // Fresh for each: the chain pins this process remembers are kept by the organisation's key.
  base::RandomBytes(o.realm.seed.mutable_span());
  o.entry.hub = hub.URL();
  o.entry.org = org;
  o.entry.seed = o.realm.seed;
  o.entry.created_at = 1;
  o.entry.home = home;
  o.membership.hub = hub.URL();
  o.membership.org = org;
  o.membership.list = o.realm.ListID();
  o.membership.tag_key = o.realm.TagKey().pub;
  o.membership.realm_pub = o.realm.ID();
  o.membership.home = home;
  o.membership.credential = hub.AddOrganisation(org);
  o.membership.member = "owner-" + org;
  o.membership.role = "owner";
  o.membership.owner_name = "Owner of " + org;
  o.membership.updated_at = reconcile::StampAfter(0);
  auto put = identity::UpdatePersonSet(person, dir, [&](vsync::PersonSet& set) {
    set.PutRealm(o.entry);
    set.PutMembership(o.membership);
    return true;
  });
  EXPECT_TRUE(put.ok());
  return o;
}

struct OwnedOrg : TestPerson, OrgOwnership {
  OwnedOrg(devhub::DevHub& hub, const std::string& org, vsync::NodeRef home)
      : OrgOwnership(OwnOrg(*person, root(), hub, org, std::move(home))) {}
};

// "acme", owned as above, at home at a dev node of its own, with its owner's manager.
struct ManagedOrg {
  std::unique_ptr<devnode::Node> node = devnode::Node::Start(devnode::Options{}).value();
  devhub::DevHub hub;
  OwnedOrg acme{hub, "acme", vsync::NodeRef{"tcp://" + node->Addresses().front().second, 0}};
  RealmManager manager = RealmManager::Of(*acme.person, acme.root(), "acme").value();

  // The owner's manager as the person set holds the organisation now, after a rotation say.
  RealmManager Current() { return RealmManager::Of(*acme.person, acme.root(), "acme").value(); }
  // The owner's entry of "acme" as the person set holds it.
  vsync::RealmEntry Entry() {
    auto set = identity::PeekPersonSetLocked(*acme.person, acme.root());
    EXPECT_TRUE(set.ok());
    for (const vsync::RealmEntry& e : (*set)->realms) {
      if (e.org == "acme") return e;
    }
    return {};
  }

  // Writes `entry` into the register at the node under its vault id.
  void Register(const vsync::RealmVaultEntry& entry) {
    auto put = manager.EditDoc([&](RealmDocument& d) {
      d.doc.vaults[entry.vault] = entry;
      return true;
    });
    ASSERT_TRUE(put.ok()) << put.error().Text();
  }
};

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_OWNED_ORG_TEST_UTIL_H_
