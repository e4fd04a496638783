// "An owned organisation" for tests: a person folder with an identity root, the organisation's
// seed and entry in the person set, and an owner membership with the seed's list id and a
// credential at a DevHub.
//
//   DevHub hub;
//   OwnedOrg acme(hub, "acme", {"127.0.0.1", port});
//   HubClient owner(hub.URL(), acme.membership.credential);
//
// Thread safety: as the person set's own functions.
#ifndef TAVRY_ORGS_OWNED_ORG_TEST_UTIL_H_
#define TAVRY_ORGS_OWNED_ORG_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devhub/devhub.h"
#include "identity/person_lock.h"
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

struct OwnedOrg : TestPerson {
  vsync::Realm realm;
  vsync::RealmEntry entry;
  vsync::Membership membership;

  OwnedOrg(devhub::DevHub& hub, const std::string& org, vsync::NodeRef home) {
    realm.seed = base::Key32(base::Sha256Parts({base::Bytes("seed of " + org)}));
    entry.hub = hub.URL();
    entry.org = org;
    entry.seed = realm.seed;
    entry.created_at = 1;
    entry.home = home;
    membership.hub = hub.URL();
    membership.org = org;
    membership.list = realm.ListID();
    membership.tag_key = realm.TagKey().pub;
    membership.realm_pub = realm.ID();
    membership.home = home;
    membership.credential = hub.AddOrganisation(org);
    membership.member = "owner-" + org;
    membership.role = "owner";
    membership.owner_name = "Owner of " + org;
    membership.updated_at = reconcile::StampAfter(0);
    auto put = identity::UpdatePersonSet(*person, root(), [&](vsync::PersonSet& set) {
      set.PutRealm(entry);
      set.PutMembership(membership);
      return true;
    });
    EXPECT_TRUE(put.ok());
  }
};

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_OWNED_ORG_TEST_UTIL_H_
