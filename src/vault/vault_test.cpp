#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "base/os_error.h"
#include "notefile/notefile.h"
#include "vault/vault_test_util.h"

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

// What interrupted writes of an earlier run left in the hidden folder goes when the vault
// opens, or at the caller's sweep when it takes that on; a write of this run, files that only
// look alike and note folders stay.
TEST_F(OpenTest, OpeningRemovesStaleTemporaries) {
  struct Case {
    const char* rel;
    bool old;
    bool stays;
  } cases[] = {
      {".tavry/.settings.json.tmp123", true, false},
      {".tavry/sync/docs/ab/.packindex.bin.tmp9", true, false},
      {".tavry/.settings.json.tmp77", false, true},  // written during this run
      {".tavry/.tmp5", true, true},
      {".tavry/settings.json.tmp5", true, true},
      {".tavry/.a.tmp5x", true, true},
      {"Projects/.n.md.tmp42", true, true},
  };
  for (bool later : {false, true}) {
    for (const Case& c : cases) {
      Put(c.rel, "x");
      if (c.old) {
        struct timespec times[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/" + c.rel).c_str(), times, 0), 0);
      }
    }
    std::vector<Vault::Option> options;
    if (later) options.push_back(Vault::WithSweepLater());
    auto v = Vault::Open(root_, options);
    ASSERT_TRUE(v.ok());
    if (later) {
      EXPECT_TRUE(Exists(cases[0].rel)) << "left to the caller's sweep";
      (*v)->SweepStaleTemps();
    }
    for (const Case& c : cases) EXPECT_EQ(Exists(c.rel), c.stays) << c.rel << " later=" << later;
  }
}

TEST_F(OpenTest, StateFilesAndNotesWithoutPlainFiles) {
  ASSERT_TRUE(v_->WriteState("viewstate.json", "{}", 0600).ok());
  EXPECT_EQ(*v_->ReadState("viewstate.json"), "{}");
  EXPECT_EQ(base::Lstat(root_ + "/.tavry/viewstate.json")->st_mode & 0777, 0600u);

  auto no_files = Vault::Open(root_, {Vault::WithPlainFiles([] { return false; })}).value();
  Put("on-disk.md", "text");
  auto content = no_files->notes().NoteContent("on-disk.md");
  ASSERT_FALSE(content.ok());
  EXPECT_TRUE(base::Is(content.error(), base::ErrNotExist));
  EXPECT_EQ(content.error().Text(), "file does not exist: on-disk.md");
  EXPECT_FALSE(no_files->IsDir(""));
}

TEST_F(OpenTest, PathsNamesAndTheWalk) {
  for (auto [in, want] :
       std::initializer_list<std::pair<const char*, const char*>>{{"", ""},
                                                                  {"../../x", "/x"},
                                                                  {"/x", "/x"},
                                                                  {"a/../../x", "/x"},
                                                                  {"a/./b//c.md", "/a/b/c.md"}}) {
    EXPECT_EQ(*v_->Abs(in), root_ + want) << in;
  }
  EXPECT_EQ(notefile::BaseName("Folder/Plan.final.md"), "Plan.final");
  EXPECT_EQ(notefile::BaseName("Folder/README"), "README");
  for (auto [name, want] : std::initializer_list<std::pair<const char*, bool>>{
           {"Board.SVG", true}, {"a.MD", true}, {"notes.markdown", false}, {"x.md.bak", false}}) {
    EXPECT_EQ(IsNoteFile(name), want) << name;
  }

  std::string hidden_root = root_ + "/.notes";
  for (const char* rel :
       {"a.md", "b.svg", "assets/c.md", ".git/d.md", ".scratch.md", "x.txt", "sub/.hidden/e.md"}) {
    Put(".notes/" + std::string(rel), "x");
  }
  auto v = Vault::Open(hidden_root).value();
  std::vector<std::string> walked;
  v->WalkNotes([&](const std::string& rel, const FileInfo& info) {
    walked.push_back(rel);
    EXPECT_EQ(info.size, 1);
  });
  EXPECT_THAT(walked, ::testing::ElementsAre("a.md", "assets/c.md", "b.svg"));
}

TEST_F(OpenTest, PlainFilesMode) {
  class Flag : public PlainFiles {
   public:
    bool KeepsPlainFiles() override { return true; }
  };
  EXPECT_TRUE(v_->notes().KeepsFiles());
  auto v = Vault::Open(root_, {Vault::WithPlainFiles([] { return false; })}).value();
  EXPECT_FALSE(v->notes().KeepsFiles());
  v->providers().SetPlainFiles(std::make_shared<Flag>());
  EXPECT_TRUE(v->notes().KeepsFiles()) << "the engine's answer counts once it is set";
}

}  // namespace
}  // namespace tavry::vault
