// The vault's people through the method table over a real vault: this person's ids, the
// "mentions:" search operator answered by the open vault, the people view, a pending person
// recorded and removed again.
#include <gtest/gtest.h>

#include <set>

#include "reconcile/coordinator/eventually_test_util.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;

using PeopleMethodsTest = MethodTableTest;

std::set<std::string> Paths(const Json& found) {
  std::set<std::string> paths;
  for (const Json& r : found["results"]) paths.insert(r["relPath"].get<std::string>());
  return paths;
}

TEST_F(PeopleMethodsTest, MentionsSearchAndThePeopleView) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n\nnobody here\n"}}));
  const Json mine = Ok("MyPersonIDs", Json::array());
  ASSERT_FALSE(mine.empty()) << mine.dump();
  const std::string me = mine[0].get<std::string>();
  Ok("SaveNote", {"Ask.md", "# Ask\n\nAsk [Me](tavry-person:" + me + ") today.\n"});
  // The search index takes the saved note up on its own task.
  EXPECT_TRUE(reconcile::Eventually(
      [&] { return Paths(Ok("Search", {"mentions:@me"})) == std::set<std::string>{"Ask.md"}; }));
  EXPECT_TRUE(Paths(Ok("Search", {"mentions:@nobody-is-called-so"})).empty());

  Json view = Ok("VaultPeople", Json::array());
  EXPECT_EQ(view["myRole"], "owner") << view.dump();
  EXPECT_TRUE(view["mayManage"].get<bool>());
  EXPECT_TRUE(view["roster"].is_array());
  EXPECT_TRUE(view["invites"].is_array());
  EXPECT_EQ(Ok("PersonConflicts", Json::array()), Json::array());

  const std::string pat = Ok("AddPendingPerson", {"  Pat  ", "reader"}).get<std::string>();
  view = Ok("VaultPeople", Json::array());
  ASSERT_EQ(view["roster"].size(), 1u) << view.dump();
  EXPECT_EQ(view["roster"][0]["name"], "Pat");
  EXPECT_TRUE(view["roster"][0]["pending"].get<bool>());
  EXPECT_EQ(Ok("RemovePersonEverywhere", {pat}), Json::array());
  EXPECT_GT(Ok("VaultPeople", Json::array())["roster"][0]["leftAt"].get<int64_t>(), 0);
  EXPECT_EQ(Call("RemovePersonEverywhere", {"00"}).error().Text(),
            "this person is not on this vault's roster");
}

}  // namespace
}  // namespace tavry
