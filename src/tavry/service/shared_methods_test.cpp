// The page's methods for what others shared, over a vault that holds only its own notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using SharedMethodsTest = testing::MethodTableTest;

// Covers a vault to which nothing has been shared. Asking is no error: both lists come back as
// empty arrays and the role as empty text, while opening or changing its own note through these
// methods is refused.
TEST_F(SharedMethodsTest, AVaultsOwnNoteIsNoSharedNote) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  const std::string id = Ok("NoteIdentity", {"Plan.md"});
  EXPECT_EQ(Ok("SharedWithMe", Json::array()), Json::array());
  EXPECT_EQ(Ok("SharedFolders", Json::array()), Json::array());
  EXPECT_EQ(Ok("SharedRole", {id}), "");
  struct Case {
    const char* method;
    Json args;
    std::string want;
  };
  const std::string not_shared = "reconcile: not a note shared with this vault";
  // The last three rows fail while the arguments are read. "zz" is refused by SharedRole too,
  // although a well-formed id of an unshared note gives "" there.
  const std::vector<Case> refused = {
      {"OpenSharedDoc", {id}, not_shared},
      {"ReopenSharedDoc", {id, "# Plan\n"}, not_shared},
      {"RenameSharedNote", {id, "Other"}, not_shared},
      {"MoveSharedNote", {id, std::string(32, 'f')}, not_shared},
      {"TrashSharedNote", {id}, not_shared},
      {"TrashSharedNote", {"zz"}, "not a note id: \"zz\""},
      {"SharedRole", {"zz"}, "not a note id: \"zz\""},
      {"CreateSharedNote", {std::string(32, 'f'), "Plan", "zz"}, "not a scope id: \"zz\""},
  };
  // Drops whatever the setup emitted, so the count below covers the refused calls alone.
  events_.Clear();
  for (const Case& c : refused) {
    auto r = Call(c.method, c.args);
    ASSERT_FALSE(r.ok()) << c.method;
    EXPECT_EQ(r.error().Text(), c.want) << c.method;
  }
  // The changes emit only after they succeed, so no refusal may reach the windows.
  EXPECT_EQ(events_.Count("vault:changed"), 0);
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "# Plan\n");
}

}  // namespace
}  // namespace tavry
