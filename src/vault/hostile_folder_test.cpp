// A vault folder that carries symbolic links at the program's own folders, as one from an
// archive, a shared drive or a cloned repository may: whatever each operation does, nothing
// outside the vault changes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "trash/trash.h"
#include "vault/vault.h"

namespace tavry::vault {
namespace {

namespace fs = std::filesystem;

// Every entry below `dir` with its content (a folder's is empty, a link's its target).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      out[rel] = base::ReadFile(e.path().string()).value();
    } else {
      out[rel] = "";
    }
  }
  return out;
}

TEST(HostileFolder, NothingOutsideTheVaultChanges) {
  const char* places[] = {".tavry", ".tavry/trash", ".tavry/trash/Projects", "assets"};
  struct Operation {
    const char* name;
    std::function<void(const std::string& root, Vault& v)> run;
  } operations[] = {
      {"open", [](const std::string& root, Vault&) { (void)Vault::Open(root); }},
      {"move to trash",
       [](const std::string&, Vault& v) { (void)v.moves().MoveToTrash("Projects/n.md"); }},
      {"restore",
       [](const std::string& root, Vault&) {
         (void)trash::Restore(root, trash::TrashRoot(root) + "/Projects/n.md", "Projects/back.md");
       }},
      {"remove",
       [](const std::string& root, Vault&) {
         (void)trash::Remove(root, trash::TrashRoot(root) + "/Projects/n.md");
       }},
      {"discard", [](const std::string& root, Vault&) { trash::Discard(root, "Projects/n.md"); }},
      {"empty", [](const std::string& root, Vault&) { (void)trash::Empty(root); }},
      {"write an attachment",
       [](const std::string&, Vault& v) { (void)v.assets().WriteAsset("photo.png", "png"); }},
      {"pin", [](const std::string&, Vault& v) { (void)v.settings().Pin("Projects/n.md"); }},
  };
  char tmpl[] = "/tmp/hostile_vaultXXXXXX";
  const std::string top = mkdtemp(tmpl);
  for (const char* place : places) {
    for (const Operation& op : operations) {
      SCOPED_TRACE(std::string(place) + " linked out, " + op.name);
      std::string root = top + "/vault", outside = top + "/outside";
      fs::remove_all(root);
      fs::remove_all(outside);
      for (const char* rel : {"keep.txt", "n.md", "Projects/n.md", "trash/Projects/n.md",
                              "settings.json", "photo.png"}) {
        ASSERT_TRUE(atomicfile::WriteFile(outside + "/" + rel, "outside", 0644).ok());
      }
      ASSERT_TRUE(atomicfile::WriteFile(root + "/Projects/n.md", "# n\n", 0644).ok());
      auto v = Vault::Open(root);
      ASSERT_TRUE(v.ok()) << v.error().Text();
      // The place is swapped for a link once the vault is open, and the operation meets it.
      std::string at = root + "/" + place;
      fs::remove_all(at);
      fs::create_directories(fs::path(at).parent_path());
      fs::create_directory_symlink(outside, at);
      auto before = Snapshot(outside);
      op.run(root, **v);
      EXPECT_EQ(Snapshot(outside), before);
    }
  }
  fs::remove_all(top);
}

// The checks let an ordinary vault work, a link inside it included.
TEST(HostileFolder, LinksThatStayInsideStillWork) {
  char tmpl[] = "/tmp/hostile_vaultXXXXXX";
  const std::string root = mkdtemp(tmpl);
  ASSERT_TRUE(atomicfile::WriteFile(root + "/Projects/n.md", "# n\n", 0644).ok());
  fs::create_directories(root + "/files");
  fs::create_directory_symlink(root + "/files", root + "/assets");
  auto v = Vault::Open(root);
  ASSERT_TRUE(v.ok()) << v.error().Text();
  ASSERT_TRUE((*v)->moves().MoveToTrash("Projects/n.md").ok());
  EXPECT_TRUE(fs::exists(trash::TrashRoot(root) + "/Projects/n.md"));
  auto listed = trash::List(root);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->size(), 1u);
  ASSERT_TRUE(
      trash::Restore(root, trash::TrashRoot(root) + "/Projects/n.md", "Projects/n.md").ok());
  auto asset = (*v)->assets().WriteAsset("photo.png", "png");
  ASSERT_TRUE(asset.ok()) << asset.error().Text();
  EXPECT_TRUE(fs::exists(root + "/files/photo.png"));
  EXPECT_TRUE((*v)->settings().Pin("Projects/n.md").ok());
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavry::vault
