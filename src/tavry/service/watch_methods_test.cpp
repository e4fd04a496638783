// Watches of notes and folders through the method table, over a real vault folder opened by the
// program's own wiring: they are kept in the person's set in the identity folder, so they hold
// after a restart, and a vault the set does not list says why it cannot keep one.
#include <gtest/gtest.h>

#include "identity/person_file.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;

using WatchMethodsTest = MethodTableTest;

Json State(bool watched, const char* why) {
  return Json{{"watched", watched}, {"why", why}, {"available", true}};
}

TEST_F(WatchMethodsTest, WatchesAreKeptInThePersonSetAcrossRestarts) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Work/Plan.md", "# Plan\n"}, {"Loose.md", "# Loose\n"}}));
  // Made by this person, a note is watched until they say otherwise.
  EXPECT_EQ(Ok("NoteWatch", {"Loose.md"}), State(true, "created"));
  Ok("SetNoteWatch", {"Loose.md", false});
  EXPECT_EQ(Ok("NoteWatch", {"Loose.md"}), State(false, ""));
  EXPECT_EQ(Ok("FolderWatch", {"Work"}), State(false, "folder"));
  Ok("SetFolderWatch", {"Work", true});
  EXPECT_EQ(Ok("FolderWatch", {"Work"}), State(true, "folder"));
  EXPECT_EQ(Ok("NoteWatch", {"Work/Plan.md"}), State(true, "folder"));

  const vsync::VaultID vault =
      Svc().CoordinatorWait({1}, std::chrono::seconds(30)).coord->VaultId();
  auto set = identity::LoadPersonSet(identity_->IdentityDir().value());
  ASSERT_TRUE(set.ok()) << set.error().Text();
  const vsync::VaultEntry* entry = set->Vault(vault);
  ASSERT_NE(entry, nullptr);
  // The stored set keeps its watches in its own order.
  ASSERT_EQ(entry->watches.size(), 2u);
  for (const vsync::Watch& w : entry->watches) EXPECT_EQ(w.on, w.folder);
  // The entry keeps the folder's own name: watching publishes nothing else.
  EXPECT_EQ(entry->name, "Notes");

  Restart();
  BindMethodTable(b_, Svc());
  ASSERT_TRUE(Svc().opening().OpenPath({1}, root_dir_).ok());
  ASSERT_NE(Svc().CoordinatorWait({1}, std::chrono::seconds(30)).coord, nullptr);
  EXPECT_EQ(Ok("NoteWatch", {"Loose.md"}), State(false, ""));
  EXPECT_EQ(Ok("NoteWatch", {"Work/Plan.md"}), State(true, "folder"));
  auto missing = Call("SetNoteWatch", {"Gone.md", true});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "nothing at \"Gone.md\"");
}

TEST_F(WatchMethodsTest, AVaultThePersonSetDoesNotListCannotKeepWatches) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Loose.md", "# Loose\n"}}));
  ASSERT_EQ(Ok("NoteWatch", {"Loose.md"})["available"], true);
  // Another device's set, merged in, that no longer lists the vault.
  const std::string dir = identity_->IdentityDir().value();
  vsync::PersonSet set = identity::LoadPersonSet(dir).value();
  set.vaults.clear();
  ASSERT_TRUE(identity::SavePersonSet(dir, set).ok());
  EXPECT_EQ(Ok("NoteWatch", {"Loose.md"})["available"], false);
  auto refused = Call("SetNoteWatch", {"Loose.md", true});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "watches need this vault in the person's set");
}

}  // namespace
}  // namespace tavry
