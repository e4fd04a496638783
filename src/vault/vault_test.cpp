#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "base/os_error.h"
#include "notefile/notefile.h"
#include "vault/stale_temps.h"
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

// In the note folders a leftover of a killed write may be the file an exchange displaced, the
// only copy of another program's save: only the program's own, older than this run and not
// older than the vault, that copy the note beside them or the store's text for it, or that still
// lack every permission bit (cut short while being filled), go.
TEST_F(OpenTest, OpeningRemovesOnlyNoteTemporariesThatHoldACopyOrWereCutShort) {
  enum Age { kFresh, kOld, kBeforeVault };
  enum Fate { kStays, kGoes, kGoesByStore };
  struct Case {
    const char* rel;
    const char* bytes;
    Age age;
    Fate fate;
    mode_t mode = 0644;
  } cases[] = {
      {".a.md.tmp42", "alpha", kOld, kGoes},
      {"Sub/.b.md.tmp4294967295", "beta", kOld, kGoes},
      {".c.md.tmp5", "gamma", kOld, kGoesByStore},  // no file beside it; the store holds it
      {".a.md.tmp43", "saved by another program", kOld, kStays},
      {".a.md.tmp46", "alph", kOld, kGoes, 0},  // a write cut short
      {".a.md.tmp49", "", kOld, kGoes},         // cut short as it was made
      {".a.md.tmp47", "alph", kFresh, kStays, 0},
      {".a.md.tmp48", "alph", kBeforeVault, kStays, 0},
      {".c.md.tmp6", "not the store's", kOld, kStays},
      {".a.md.tmp44", "alpha", kFresh, kStays},        // written during this run
      {".a.md.tmp45", "alpha", kBeforeVault, kStays},  // the user's own, from before the vault
      {".a.md.tmp007", "alpha", kOld, kStays},
      {".a.md.tmp4294967296", "alpha", kOld, kStays},
      {".pic.png.tmp7", "png", kOld, kStays},  // not a note's
      {".hidden/.a.md.tmp8", "alpha", kOld, kStays},
  };
  const int64_t now = time(nullptr);
  auto age = [&](const std::string& rel, int64_t seconds_ago) {
    struct timespec times[2] = {{now - seconds_ago, 0}, {now - seconds_ago, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/" + rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  const StoredText stored = [](const std::string& rel, const std::string& bytes) {
    return rel == "c.md" && bytes == "gamma";
  };
  for (bool with_store : {false, true}) {
    Put("a.md", "alpha");
    Put("Sub/b.md", "beta");
    Put("pic.png", "png");
    Put(".hidden/a.md", "alpha");
    Put(".tavry/viewstate.json", "{}");
    age(".tavry/viewstate.json", 7200);  // the vault's oldest record: made two hours ago
    for (const Case& c : cases) {
      Put(c.rel, c.bytes);
      ASSERT_EQ(chmod((root_ + "/" + c.rel).c_str(), c.mode), 0);
      if (c.age != kFresh) age(c.rel, c.age == kOld ? 3600 : 3 * 7200);
    }
    std::filesystem::remove(root_ + "/.a.md.tmp50");
    ASSERT_EQ(symlink("a.md", (root_ + "/.a.md.tmp50").c_str()), 0);
    age(".a.md.tmp50", 3600);
    if (with_store) {
      auto v = Vault::Open(root_, {Vault::WithSweepLater()});
      ASSERT_TRUE(v.ok());
      SweepStaleTemps(**v, stored);
    } else {
      ASSERT_TRUE(Vault::Open(root_).ok());
    }
    for (const Case& c : cases) {
      const bool goes = c.fate == kGoes || (c.fate == kGoesByStore && with_store);
      EXPECT_EQ(Exists(c.rel), !goes) << c.rel << " with_store=" << with_store;
    }
    EXPECT_TRUE(Exists(".a.md.tmp50")) << "a link is no write's";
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
