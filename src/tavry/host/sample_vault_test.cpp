#include "tavry/host/sample_vault.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "base/fs.h"
#include "base/path.h"
#include "reconcile/plain_files_choice.h"
#include "tavry/host/vault_service.h"

namespace tavry::samplevault {
namespace {

namespace fs = std::filesystem;

std::string Stem(const std::string& path) {
  std::string base = base::BasePath(path);
  return base.substr(0, base.rfind('.'));
}

TEST(SampleFilesTest, TheSameCountGivesTheSameNotesWhoseLinksAllResolve) {
  const std::vector<SampleFile> files = SampleFiles("/v/Sample", 200);
  const std::vector<SampleFile> again = SampleFiles("/v/Sample", 200);
  ASSERT_EQ(files.size(), again.size());
  std::set<std::string> titles, paths, folders;
  int notes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].path, again[i].path);
    EXPECT_EQ(files[i].bytes, again[i].bytes) << files[i].path;
    EXPECT_TRUE(paths.insert(files[i].path).second) << files[i].path;
    if (files[i].path.ends_with(".md")) {
      ++notes;
      titles.insert(Stem(files[i].path));
      folders.insert(base::DirPath(files[i].path));
    }
  }
  EXPECT_EQ(notes, 200);
  EXPECT_EQ(files[0].path, "Welcome to Tavry.md");
  EXPECT_NE(files[0].bytes.find("[[Linking notes]]"), std::string::npos);
  EXPECT_NE(files[0].bytes.find("`/v/Sample`"), std::string::npos);
  EXPECT_EQ(files[1].path, "Linking notes.md");
  for (const char* f : {"Daily Notes", "Templates", "Projects", "People", "Reading", "Recipes"}) {
    EXPECT_EQ(folders.count(f), 1u) << f;
  }
  EXPECT_EQ(files.back().path, "assets/sketch.png");
  EXPECT_EQ(files.back().bytes.substr(1, 3), "PNG");

  const std::regex link(R"(\[\[([^\]]+)\]\])");
  int links = 0, tagged = 0, embeds = 0;
  for (const SampleFile& f : files) {
    if (!f.path.ends_with(".md")) continue;
    for (std::sregex_iterator m(f.bytes.begin(), f.bytes.end(), link), end; m != end; ++m) {
      ++links;
      EXPECT_EQ(titles.count((*m)[1]), 1u) << f.path << " links to " << (*m)[1];
    }
    if (f.bytes.find("\n#project ") != std::string::npos) ++tagged;
    if (f.bytes.find("](../assets/sketch.png)") != std::string::npos) ++embeds;
  }
  EXPECT_GT(links, 300);
  EXPECT_GT(tagged, 10);
  EXPECT_EQ(embeds, 1);
}

TEST(SampleFilesTest, CountsBeyondOneRoundOfTitlesStayDistinct) {
  std::set<std::string> paths;
  for (const SampleFile& f : SampleFiles("/v", 700)) paths.insert(f.path);
  EXPECT_EQ(paths.size(), 701u);
  EXPECT_EQ(SampleFiles("/v", 1).size(), static_cast<size_t>(kMinNotes) + 1);
}

class MakeSampleVaultTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("samplevault-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* was = getenv(name);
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
    EXPECT_TRUE(bytes->ends_with("---\n\n" + f.bytes)) << f.path << ":\n" << *bytes;
  }
  VaultService svc;
  auto opened = svc.opening().OpenVault({}, root);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  vault::Settings settings = svc.RuntimeByRoot(opened->path)->v->settings().CurrentSettings();
  EXPECT_EQ(settings.templates_folder, "Templates");
  EXPECT_EQ(settings.last_open_note, "Welcome to Tavry.md");
  EXPECT_TRUE(svc.Shutdown());
}

TEST_F(MakeSampleVaultTest, AFolderThatHoldsAnythingIsLeftAlone) {
  const std::string root = (dir_ / "busy").string();
  ASSERT_TRUE(base::MakeDirs(root, 0755).ok());
  std::ofstream(root + "/mine.md") << "# Mine\n";
  auto made = MakeSampleVault(root, 40);
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().Text().find("is not empty"), std::string::npos) << made.error().Text();
  EXPECT_EQ(*base::ReadDirNames(root), std::vector<std::string>{"mine.md"});
}

}  // namespace
}  // namespace tavry::samplevault
