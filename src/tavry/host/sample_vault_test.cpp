/*
 * Tests MakeSampleVault against real folders on disk, once into a path that does not exist yet and
 * once into one that already holds a file. The success case checks the reported count, compares
 * the files with what SampleFiles generates for the same arguments, then opens the result through
 * a VaultService to read its settings. A fixture points the home and XDG variables into a
 * per-process temporary folder for the length of each test.
 */
#include "tavry/host/sample_vault.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/fs.h"
#include "base/path.h"
#include "reconcile/plain_files_choice.h"
#include "samplevault/sample_files.h"
#include "tavry/host/vault_service.h"

namespace tavry::samplevault {
namespace {

namespace fs = std::filesystem;

class MakeSampleVaultTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("samplevault-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* was = getenv(name);
      // Copied into a string before setenv, which may invalidate the pointer getenv returned.
      saved_[name] = was != nullptr ? was : "";
      setenv(name, (dir_ / name).c_str(), 1);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::map<std::string, std::string> saved_;
};

TEST_F(MakeSampleVaultTest, MakesAVaultWithPlainFilesThatOpensAtTheWelcomeNote) {
  const std::string root = (dir_ / "vault").string();
  auto made = MakeSampleVault(root, 40);
  ASSERT_TRUE(made.ok()) << made.error().Text();
  EXPECT_EQ(made->notes, 40);
  EXPECT_TRUE(reconcile::IsVaultFolder(root));
  EXPECT_TRUE(reconcile::LoadPlainFiles(root));
  // Every note stayed on disk as written, below the id its file was given.
  for (const SampleFile& f : SampleFiles(root, 40)) {
    auto bytes = base::ReadFile(base::JoinPath(root, f.path));
    ASSERT_TRUE(bytes.ok()) << f.path;
    if (!f.path.ends_with(".md")) {
      EXPECT_EQ(*bytes, f.bytes) << f.path;
      continue;
    }
    EXPECT_TRUE(bytes->starts_with("---\nid: ")) << f.path << ":\n" << *bytes;
    // For a body of "# A\n" the file must end in "---\n\n# A\n": the header closes, one blank line
    // follows, then the body unchanged.
    EXPECT_TRUE(bytes->ends_with("---\n\n" + f.bytes)) << f.path << ":\n" << *bytes;
  }
  VaultService svc;
  auto opened = svc.opening().OpenVault({}, root);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  vault::Settings settings = svc.RuntimeByRoot(opened->path)->v->settings().CurrentSettings();
  EXPECT_EQ(settings.templates_folder, "Templates");
  EXPECT_EQ(settings.last_open_note, "Welcome to Tavry.md");
  // Shut down while the folder still exists, since TearDown deletes it.
  EXPECT_TRUE(svc.Shutdown());
}

TEST_F(MakeSampleVaultTest, AFolderThatHoldsAnythingIsLeftAlone) {
  const std::string root = (dir_ / "busy").string();
  ASSERT_TRUE(base::MakeDirs(root, 0755).ok());
  // The stream is a temporary, so the file is flushed and closed before MakeSampleVault looks at
  // the folder.
  std::ofstream(root + "/mine.md") << "# Mine\n";
  auto made = MakeSampleVault(root, 40);
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().Text().find("is not empty"), std::string::npos) << made.error().Text();
  EXPECT_EQ(*base::ReadDirNames(root), std::vector<std::string>{"mine.md"});
}

}  // namespace
}  // namespace tavry::samplevault
