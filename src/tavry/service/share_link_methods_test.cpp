// Sharing by link through the page's methods over a real vault opened as a person, its node a
// dev node on loopback.
#include <gtest/gtest.h>

#include "devnode/node.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/invites.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;

class ShareLinkMethodsTest : public testing::MethodTableTest {
 protected:
  std::string ErrorOf(const std::string& name, Json args) {
    auto r = Call(name, std::move(args));
    return r.ok() ? "<ok>" : r.error().Text();
  }
};

TEST_F(ShareLinkMethodsTest, AFolderLinkIsMadeAndWithdrawn) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Projects/Plan.md", "# Plan\n"}}));
  std::shared_ptr<reconcile::Coordinator> c = Svc().CoordinatorOf({1});
  ASSERT_NE(c, nullptr);
  c->sync().cloud().SetCloudURL("");
  EXPECT_EQ(ErrorOf("CreateFolderShareLink", {"Projects", "Bea", "pw", true, 0}),
            "a share link needs a cloud node; this vault has none");

  auto node = devnode::Node::Start(devnode::Options{});
  ASSERT_TRUE(node.ok()) << node.error().Text();
  c->sync().cloud().SetCloudURL("tcp://" + (*node)->Addresses().front().second);
  const Json link = Ok("CreateFolderShareLink", {"Projects", "Bea", "pw", true, 0});
  EXPECT_EQ(link["role"], "writer");
  EXPECT_EQ(link["id"].get<std::string>().size(), 22u);
  EXPECT_FALSE(link["fragment"].get<std::string>().empty());
  EXPECT_FALSE(link.contains("vault"));
  EXPECT_EQ(Ok("CreateShareLink", {"Projects/Plan.md", "", "", false, 0})["role"], "reader");
  EXPECT_EQ(ErrorOf("CreateShareLink", {"Nowhere.md", "", "", false, 0}),
            "no such note: Nowhere.md");

  EXPECT_EQ(ErrorOf("CancelShareInvite", {"zz", link["id"]}), "not a scope id: \"zz\"");
  Ok("CancelShareInvite", {link["scope"], link["id"]});
  const vsync::ScopeID scope = *membership::ParseScope(link["scope"].get<std::string>());
  auto doc = c->records().PeekScopeManifest(scope);
  ASSERT_TRUE(doc.ok());
  EXPECT_GT(notedoc::Invites(**doc).at(link["id"].get<std::string>()).revoked_at, 0);
  c->sync().cloud().SetCloudURL("");
}

}  // namespace
}  // namespace tavry
