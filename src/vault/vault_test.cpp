#include <gmock/gmock.h>

#include "base/os_error.h"
#include "vault/vault_fixture.h"

namespace tavry::vault {
namespace {

class OpenTest : public VaultTest {};

TEST_F(OpenTest, OpenAndCreate) {
  Put("file.md", "x");
  auto file = Vault::Open(root_ + "/file.md");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().Text(), "vault path is not a directory: " + root_ + "/file.md");
  EXPECT_TRUE(base::Is(Vault::Open(root_ + "/missing").error(), base::ErrNotExist));
  auto made = Vault::Create(root_ + "/a/b/new");
  ASSERT_TRUE(made.ok());
  EXPECT_EQ((*made)->Root(), root_ + "/a/b/new");
  EXPECT_EQ((*made)->Name(), "new");
  EXPECT_TRUE(Exists("a/b/new/.tavry/trash"));
  EXPECT_TRUE(v_->IsDir(""));
  EXPECT_FALSE(v_->IsDir("file.md"));
}

TEST_F(OpenTest, StateFilesAndNotesWithoutPlainFiles) {
  ASSERT_TRUE(v_->WriteState("viewstate.json", "{}", 0600).ok());
  EXPECT_EQ(*v_->ReadState("viewstate.json"), "{}");
  EXPECT_EQ(base::Lstat(root_ + "/.tavry/viewstate.json")->st_mode & 0777, 0600u);

  auto no_files = Vault::Open(root_, {Vault::WithPlainFiles([] { return false; })}).value();
  Put("on-disk.md", "text");
  auto content = no_files->NoteContent("on-disk.md");
  ASSERT_FALSE(content.ok());
  EXPECT_TRUE(base::Is(content.error(), base::ErrNotExist));
  EXPECT_EQ(content.error().Text(), "file does not exist: on-disk.md");
  EXPECT_FALSE(no_files->IsDir(""));
}

}  // namespace
}  // namespace tavry::vault
