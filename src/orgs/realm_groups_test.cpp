/*
 * Runs the group calls as the owner of an organisation whose home is a dev node in this process,
 * with a dev hub beside it. One test takes a single group through creation, refusals, change and
 * deletion, each step building on the one before; the other changes the owner's memberships and
 * checks what can still be managed.
 */
#include "orgs/realm_groups.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devhub/devhub.h"
#include "devnode/node.h"
#include "orgs/managed_realms.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/realm_manager.h"

namespace tavry::orgs {
namespace {

// The node and hub are declared before the organisation that uses them, so they are destroyed
// after it.
class RealmGroupsTest : public ::testing::Test {
 protected:
  RealmGroupsTest() {
    auto node = devnode::Node::Start(devnode::Options{});
    EXPECT_TRUE(node.ok());
    node_ = std::move(*node);
    acme_ = std::make_unique<OwnedOrg>(
        hub_, "acme", vsync::NodeRef{"tcp://" + node_->Addresses().front().second, 0});
  }
  base::Result<std::string> Apply(std::string group, std::string_view name,
                                  std::vector<std::string> members, bool remove = false) {
    return ApplyRealmGroup(*acme_->person, acme_->root(), "acme", std::move(group), name,
                           std::move(members), remove);
  }
  // A failed read gives an empty list as well as a test failure, so the size is asserted before
  // the first element is used.
  std::vector<vsync::RealmGroup> Groups() {
    auto groups = RealmGroups(*acme_->person, acme_->root(), "acme");
    EXPECT_TRUE(groups.ok());
    return groups.ok() ? *groups : std::vector<vsync::RealmGroup>{};
  }

  std::unique_ptr<devnode::Node> node_;
  devhub::DevHub hub_;
  std::unique_ptr<OwnedOrg> acme_;
};

TEST_F(RealmGroupsTest, GroupsAreMadeChangedAndDeletedOverThePlansPeople) {
  auto m = RealmManager::Of(*acme_->person, acme_->root(), "acme");
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m->EditDoc([](RealmDocument& doc) {
                 for (const char* invite : {"a", "b", "gone"}) doc.Put(doc.Person(invite));
                 // `gone` is a copy, so the removal mark reaches the document only with the second
                 // Put.
                 vsync::RealmPerson gone = doc.Person("gone");
                 gone.removed_at = 1;
                 doc.Put(gone);
                 return true;
               }).ok());

  auto made = Apply("", " Design ", {"b", "a", "b"});
  ASSERT_TRUE(made.ok()) << made.error().Text();
  // 16 random bytes written in hex.
  EXPECT_EQ(made->size(), 32u);
  ASSERT_EQ(Groups().size(), 1u);
  EXPECT_EQ(Groups()[0].name, "Design");
  EXPECT_EQ(Groups()[0].people, (std::vector<std::string>{"a", "b"}));

  // The cases that name the group just made leave its name empty, so the list of people alone is
  // what gets them refused.
  struct Case {
    const char* name;
    std::string group, text;
    std::vector<std::string> members;
    bool remove;
    std::string error;
  } refused[] = {
      {"a new group without a name", "", "  ", {}, false, "a group needs a name"},
      {"a group the plan lacks", std::string(32, 'f'), "X", {}, false, kNoSuchGroupText},
      {"a removed person",
       *made,
       "",
       {"a", "gone"},
       false,
       "somebody in the group is not on the plan"},
      {"somebody not on the plan",
       *made,
       "",
       {"zed"},
       false,
       "somebody in the group is not on the plan"},
  };
  for (const Case& c : refused) {
    auto r = Apply(c.group, c.text, c.members, c.remove);
    // The placeholder for success equals no expected text, so a call that wrongly goes through
    // fails under its case's name.
    EXPECT_EQ(r.ok() ? "<ok>" : r.error().Text(), c.error) << c.name;
  }
  EXPECT_EQ(Apply("", "", {}, /*remove=*/true).value(), "");  // nothing to delete
  EXPECT_EQ(Groups()[0].people, (std::vector<std::string>{"a", "b"}));

  ASSERT_TRUE(Apply(*made, "", {"a"}).ok());  // an empty name keeps the group's
  EXPECT_EQ(Groups()[0].name, "Design");
  EXPECT_EQ(Groups()[0].people, std::vector<std::string>{"a"});
  ASSERT_TRUE(Apply(*made, "", {}, /*remove=*/true).ok());
  EXPECT_TRUE(Groups().empty());
  // A deleted group's id is not taken up again, even with a new name.
  EXPECT_EQ(Apply(*made, "Again", {}).error().Text(), kNoSuchGroupText);
}

TEST_F(RealmGroupsTest, OnlyOrganisationsThisPersonCanManageAreListed) {
  const ManagedRealm acme{"acme", hub_.URL(), "Owner of acme", "owner"};
  EXPECT_EQ(ManagedRealms(*acme_->person, acme_->root()), std::vector<ManagedRealm>{acme});
  // The globex membership copies acme's but for the name and the role of a plain member; acme's
  // own is ended, with a stamp after the one it replaces. Neither can be managed then, and reading
  // acme's groups fails too.
  ASSERT_TRUE(identity::UpdatePersonSet(*acme_->person, acme_->root(), [&](vsync::PersonSet& set) {
                vsync::Membership member = acme_->membership;
                member.org = "globex";
                member.role = "member";
                set.PutMembership(member);
                vsync::Membership ended = acme_->membership;
                ended.updated_at = reconcile::StampAfter(ended.updated_at);
                ended.ended_at = ended.updated_at;
                set.PutMembership(ended);
                return true;
              }).ok());
  EXPECT_TRUE(ManagedRealms(*acme_->person, acme_->root()).empty());
  EXPECT_FALSE(RealmGroups(*acme_->person, acme_->root(), "acme").ok());
}

}  // namespace
}  // namespace tavry::orgs
