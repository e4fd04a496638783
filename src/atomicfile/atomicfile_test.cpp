/*
 * Runs the writes against a real temporary folder and checks the target's content, its permission
 * bits and what else is left beside it. Failures are provoked through
 * `internal::fault_for_testing`, a global hook that the writes ask before a step and that answers
 * an errno value to fail it or 0 to let it run. The same hook lets a test look into the folder in
 * the middle of a write. The hook and the umask belong to the whole process, so a test that
 * changes either has to put it back before the next write that should run normally.
 */
#include "atomicfile/atomicfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>

#include "atomicfile/internal/fault.h"
#include "atomicfile/temp_names.h"
#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"

namespace tavry::atomicfile {
namespace {

namespace fs = std::filesystem;
using internal::Step;

// Each test gets a fresh folder, so a leftover check sees only what that test's own writes made.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/atomicfile_testXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    // A failed ASSERT leaves its test at once, possibly with the hook still set to a lambda that
    // refers to that test's dead locals, so it is cleared here for the next test.
    internal::fault_for_testing = nullptr;
    fs::remove_all(dir_);
  }

  std::string Read(const std::string& path) { return base::ReadFile(path).value(); }
  // The mask keeps setuid, setgid and sticky, so a test notices when one of them survives a write.
  // Lstat shows a link's own bits, not its target's.
  mode_t Mode(const std::string& path) { return base::Lstat(path)->st_mode & 07777; }
  // Everything in `dir` but the named files.
  std::vector<std::string> Leftovers(const std::string& dir, std::vector<std::string> keep) {
    std::vector<std::string> out;
    auto names = base::ReadDirNames(dir);
    // An unreadable folder gives one entry, so a check for an empty list fails and shows the
    // reason instead of passing.
    if (!names.ok()) return {"unreadable: " + names.error().Text()};
    for (const auto& name : *names) {
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) out.push_back(name);
    }
    return out;
  }

  std::string dir_;
};

TEST_F(AtomicFileTest, CreatesFoldersAndGivesTheExactMode) {
  // Under this umask a plain create with 0644 would end as 0600; the 0644 expected below is
  // reached only because the bits are set explicitly after creation.
  mode_t old_mask = umask(077);
  std::string path = dir_ + "/a/b/notes.json";
  ASSERT_TRUE(WriteFile(path, "one", 0644).ok());
  EXPECT_EQ(Read(path), "one");
  EXPECT_EQ(Mode(path), 0644u);
  ASSERT_TRUE(WriteFile(path, "two", 0600).ok());
  umask(old_mask);
  EXPECT_EQ(Read(path), "two");
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_TRUE(Leftovers(dir_ + "/a/b", {"notes.json"}).empty());
}

TEST_F(AtomicFileTest, AFailureAtEachStepKeepsTheOldFileAndNoTemporary) {
  // The first two steps answer their error unwrapped, so their texts start with the system call.
  // The later ones are wrapped with what was being done to the temporary.
  struct Case {
    Step step;
    std::string prefix;  // of the error text; the temporary path follows it
  } cases[] = {
      {Step::kMakeDirs, "mkdir "}, {Step::kCreateTemp, "open "}, {Step::kWrite, "writing "},
      {Step::kSync, "syncing "},   {Step::kClose, "closing "},   {Step::kRename, "renaming "},
  };
  std::string path = dir_ + "/note.md";
  ASSERT_TRUE(WriteFile(path, "old", 0644).ok());
  for (const auto& c : cases) {
    // The steps before the chosen one really run. With kRename, for instance, a complete and
    // closed temporary already exists and the write has to remove it.
    internal::fault_for_testing = [&](Step step) { return step == c.step ? ENOENT : 0; };
    auto written = WriteFile(path, "new content", 0644);
    internal::fault_for_testing = nullptr;
    ASSERT_FALSE(written.ok()) << c.prefix;
    EXPECT_TRUE(written.error().Text().starts_with(c.prefix + dir_)) << written.error().Text();
    EXPECT_TRUE(written.error().Text().ends_with(": no such file or directory"));
    // Is has to find the cause through the wrapping, as callers do who tell errors apart by
    // identity and not by text.
    EXPECT_TRUE(base::Is(written.error(), base::ErrNotExist)) << c.prefix;
    EXPECT_EQ(Read(path), "old") << c.prefix;
    EXPECT_TRUE(Leftovers(dir_, {"note.md"}).empty()) << c.prefix;
  }
}

// Until it is renamed in the temporary has no permission bits, the mark by which the next open
// knows a write cut short from a file another program saved; the target gets its bits all the
// same, for every kind of write.
TEST_F(AtomicFileTest, TheTemporaryHasNoBitsUntilItIsRenamedIn) {
  const std::string path = dir_ + "/note.md";
  ASSERT_TRUE(WriteFile(path, "old", 0640).ok());
  const std::function<base::Result<void>()> writes[] = {
      [&] { return WriteFile(path, "new", 0640); },
      [&] { return WriteKeepingMode(path, "new", 0600); },
      [&]() -> base::Result<void> {
        TAVRY_ASSIGN_OR_RETURN(Exchanged ex, ExchangeFile(path, "new", 0600));
        Discard(ex);
        return base::Ok();
      },
  };
  for (const auto& write : writes) {
    std::vector<mode_t> seen;
    internal::fault_for_testing = [&](Step step) {
      // No temporary exists yet at these two steps, so there is nothing to look at.
      if (step == Step::kMakeDirs || step == Step::kCreateTemp) return 0;
      for (const std::string& name : Leftovers(dir_, {"note.md"})) {
        seen.push_back(Mode(dir_ + "/" + name));
      }
      return 0;
    };
    ASSERT_TRUE(write().ok());
    internal::fault_for_testing = nullptr;
    // One look each at write, sync, close and rename. The data is a single piece, so the write
    // step comes once, and the rename step is asked before the bits are given, so it too still
    // sees 0.
    EXPECT_EQ(seen, (std::vector<mode_t>{0, 0, 0, 0}));
    EXPECT_EQ(Mode(path), 0640u);
    EXPECT_EQ(Read(path), "new");
  }
}

TEST_F(AtomicFileTest, AStreamedWriteTakesEveryPieceOrLeavesTheOldFile) {
  std::string path = dir_ + "/copy.bin";
  ASSERT_TRUE(WriteFile(path, "old", 0644).ok());
  const std::vector<std::string> pieces = {"one ", "two ", "three"};
  // Builds a new source with its own position at each call. It hands out views into `pieces`,
  // which therefore has to outlive it. With 2 it gives "one " and "two " and then fails; 99 lies
  // past the end, so it never fails and the empty view ends the data.
  auto from = [&](size_t fail_at) {
    return [&pieces, fail_at, i = size_t{0}]() mutable -> base::Result<std::string_view> {
      if (i == fail_at) return base::Error::New("the source broke");
      return i < pieces.size() ? std::string_view(pieces[i++]) : std::string_view();
    };
  };
  auto broken = WriteFileFrom(path, from(2), 0644);
  ASSERT_FALSE(broken.ok());
  // The source's error comes back as it is, without a "writing" prefix, although two pieces were
  // already in the temporary.
  EXPECT_EQ(broken.error().Text(), "the source broke");
  EXPECT_EQ(Read(path), "old");
  EXPECT_TRUE(Leftovers(dir_, {"copy.bin"}).empty());

  ASSERT_TRUE(WriteFileFrom(path, from(99), 0644).ok());
  EXPECT_EQ(Read(path), "one two three");
}

TEST_F(AtomicFileTest, RenameOntoAFolderFailsWithBothPaths) {
  std::string path = dir_ + "/busy";
  ASSERT_TRUE(base::MakeDirs(path + "/inside", 0755).ok());
  // A file cannot be renamed over a folder, so here the real rename fails, not the hook, after
  // every earlier step has succeeded.
  auto written = WriteFile(path, "x", 0644);
  ASSERT_FALSE(written.ok());
  const std::string& text = written.error().Text();
  EXPECT_TRUE(text.starts_with("renaming " + dir_ + "/.busy.tmp")) << text;
  EXPECT_NE(text.find(" to " + path + ": rename "), std::string::npos) << text;
  EXPECT_TRUE(Leftovers(dir_, {"busy"}).empty());
}

TEST_F(AtomicFileTest, AReadOnlyFolderFailsBeforeTouchingTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  std::string path = dir_ + "/note.md";
  ASSERT_TRUE(WriteFile(path, "old", 0644).ok());
  // Without write permission no name can be created in the folder, so the write ends before there
  // is a temporary. The bits are given back before the first ASSERT so that TearDown can empty the
  // folder.
  chmod(dir_.c_str(), 0555);
  auto written = WriteFile(path, "new", 0644);
  chmod(dir_.c_str(), 0755);
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(base::Is(written.error(), base::ErrPermission));
  EXPECT_EQ(Read(path), "old");
}

// A child replaces one file over and over with one of two contents until it is killed at a random
// moment; whatever the moment, the file holds one whole content.
TEST_F(AtomicFileTest, KillingTheWriterNeverLeavesATornFile) {
  std::string path = dir_ + "/state.bin";
  // The contents differ in both byte and length, so a mix shows up as a wrong byte or as a size
  // that is neither 200000 nor 300000.
  const std::string a(200000, 'a'), b(300000, 'b');
  ASSERT_TRUE(WriteFile(path, a, 0600).ok());
  std::mt19937 rng(7);
  for (int round = 0; round < 12; round++) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; i++) {
        // _exit ends the child without unwinding into the test framework, whose TearDown would
        // delete the folder the parent is still using.
        if (!WriteFile(path, i % 2 ? a : b, 0600).ok()) _exit(1);
      }
    }
    usleep(std::uniform_int_distribution<useconds_t>(1000, 30000)(rng));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // True only when the signal ended the child; one whose write failed has exited with 1 instead.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
    std::string got = Read(path);
    // Leftovers are not checked here, since a killed writer has no chance to remove its temporary.
    EXPECT_TRUE(got == a || got == b) << "torn file of " << got.size() << " bytes";
  }
}

TEST_F(AtomicFileTest, AnExchangeHandsBackExactlyTheFileItReplaced) {
  const std::string path = dir_ + "/n.md";
  // With no file to swap with, the exchange falls back to a rename that replaces nothing and
  // reports no displaced file.
  auto first = ExchangeFile(path, "one", 0644);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_TRUE(first->displaced.empty());  // nothing stood there
  EXPECT_EQ(Read(path), "one");

  // Another program saves while the caller still believes the file holds "one".
  ASSERT_TRUE(WriteFile(path, "edited elsewhere", 0600).ok());
  auto second = ExchangeFile(path, "two", 0644);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(Read(path), "two");
  EXPECT_EQ(Mode(path), 0600u) << "the mode of the file it replaced";
  EXPECT_EQ(Read(second->displaced), "edited elsewhere");
  EXPECT_EQ(TempTarget(base::BasePath(second->displaced)), "n.md") << second->displaced;

  // Restore swaps the two files back and then removes "two", which by then has the temporary name,
  // so only n.md remains.
  ASSERT_TRUE(Restore(path, *second).ok());
  EXPECT_EQ(Read(path), "edited elsewhere");
  EXPECT_EQ(Leftovers(dir_, {"n.md"}), std::vector<std::string>{});

  auto third = ExchangeFile(path, "three", 0644);
  ASSERT_TRUE(third.ok());
  Discard(*third);
  EXPECT_EQ(Read(path), "three");
  EXPECT_EQ(Leftovers(dir_, {"n.md"}), std::vector<std::string>{});
}

// An empty target means the name is not one of ours. The numbers come from a 32-bit generator and
// are printed without leading zeros, so 4294967295 is the largest possible, while 4294967296 and
// 007 cannot occur. In ".a.tmp.md.tmp12" the last ".tmp" is the one that counts. IsTempName is
// looser and accepts any digits.
TEST(TempTargetTest, OnlyTheNamesTheWritesDraw) {
  const struct {
    const char* name;
    const char* target;
  } cases[] = {
      {".n.md.tmp0", "n.md"},
      {".n.md.tmp4294967295", "n.md"},
      {".a.tmp.md.tmp12", "a.tmp.md"},
      {".n.md.tmp4294967296", ""},
      {".n.md.tmp007", ""},
      {".n.md.tmp", ""},
      {".n.md.tmp1x", ""},
      {"n.md.tmp1", ""},
      {".tmp1", ""},
      {".n.md.tmp12345678901", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TempTarget(c.name), c.target) << c.name;
}

TEST_F(AtomicFileTest, AFailedExchangeLeavesTheFileAndNoTemporary) {
  const std::string path = dir_ + "/n.md";
  ASSERT_TRUE(WriteFile(path, "old", 0644).ok());
  // The failure comes before the bits are given and before the swap, so the old file is still in
  // place and only the temporary has to go.
  internal::fault_for_testing = [](Step step) { return step == Step::kRename ? EIO : 0; };
  EXPECT_FALSE(ExchangeFile(path, "new", 0644).ok());
  internal::fault_for_testing = nullptr;
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Leftovers(dir_, {"n.md"}), std::vector<std::string>{});
}

// A note keeps the permission bits its owner gave it, whatever the write asks for; a new one
// follows the umask, as every program's new file does. Both writes of a note behave alike.
TEST_F(AtomicFileTest, NoteWritesKeepTheModeOrFollowTheUmask) {
  using Write = std::function<bool(const std::string&, std::string_view)>;
  const std::pair<const char*, Write> writes[] = {
      {"replace",
       [](const std::string& p, std::string_view d) { return WriteKeepingMode(p, d, 0644).ok(); }},
      {"exchange",
       [](const std::string& p, std::string_view d) {
         auto ex = ExchangeFile(p, d, 0644);
         // Without this the displaced file would stay under its temporary name and fail the
         // leftover check. For a new file it does nothing.
         if (ex.ok()) Discard(*ex);
         return ex.ok();
       }},
      {"replace beneath",
       [](const std::string& p, std::string_view d) {
         return WriteKeepingModeBeneath(base::DirPath(p), "note.md", d, 0644).ok();
       }},
      {"exchange beneath",
       [](const std::string& p, std::string_view d) {
         auto ex = ExchangeFileBeneath(base::DirPath(p), "note.md", d, 0644);
         if (ex.ok()) Discard(*ex);
         return ex.ok();
       }},
  };
  // An existing file keeps its bits whatever the umask, less the special ones: 04755 becomes 0755.
  // A new file gets 0644 without the umask's bits, so 027 gives 0640 and 077 gives 0600.
  struct Case {
    int existing;  // -1: no file there yet
    mode_t umask;
    mode_t want;
  } cases[] = {
      {0600, 022, 0600}, {0640, 022, 0640}, {0755, 077, 0755}, {04755, 022, 0755},
      {-1, 022, 0644},   {-1, 077, 0600},   {-1, 027, 0640},
  };
  for (const auto& [name, write] : writes) {
    for (const Case& c : cases) {
      const std::string path = dir_ + "/note.md";
      fs::remove(path);
      if (c.existing >= 0) {
        // WriteFile sets exactly the bits asked for, so the setup can plant even setuid, and it
        // does so before the case's umask applies.
        ASSERT_TRUE(WriteFile(path, "old", static_cast<mode_t>(c.existing)).ok());
      }
      const mode_t old_mask = umask(c.umask);
      // The result is only noted here, so that the umask is back before an ASSERT can leave the
      // test.
      const bool written = write(path, "new");
      umask(old_mask);
      ASSERT_TRUE(written) << name;
      EXPECT_EQ(Read(path), "new") << name;
      EXPECT_EQ(Mode(path), c.want)
          << name << " over " << std::oct << c.existing << " under " << c.umask;
      EXPECT_EQ(Leftovers(dir_, {"note.md"}), std::vector<std::string>{}) << name;
    }
  }
  // A link where the note was is replaced, not read for its target's bits.
  const std::string target = dir_ + "/target";
  // 0700 differs from the 0644 expected below, so bits taken through the link would show.
  ASSERT_TRUE(WriteFile(target, "t", 0700).ok());
  fs::remove(dir_ + "/note.md");
  fs::create_symlink(target, dir_ + "/note.md");
  const mode_t old_mask = umask(022);
  ASSERT_TRUE(WriteKeepingMode(dir_ + "/note.md", "new", 0644).ok());
  umask(old_mask);
  EXPECT_EQ(Mode(dir_ + "/note.md"), 0644u);
  EXPECT_EQ(Read(target), "t");
}

// The writes below a folder never pass a link: not a folder of the path swapped for one to
// elsewhere, not one standing where the file was. The outside file keeps its bytes and times, the
// link stays as it was, and no temporary is left on either side.
TEST_F(AtomicFileTest, WritesBeneathAFolderFollowNoLink) {
  const std::string vault = dir_ + "/vault", outside = dir_ + "/outside";
  ASSERT_TRUE(base::MakeDirs(vault + "/Plain", 0755).ok());
  ASSERT_TRUE(WriteFile(outside + "/a.md", "CANARY", 0644).ok());
  fs::create_directory_symlink(outside, vault + "/Linked");
  fs::create_symlink(outside + "/a.md", vault + "/Plain/a.md");
  // The times are compared to the nanosecond, which also catches a rewrite with the same bytes.
  const struct stat before = base::Lstat(outside + "/a.md").value();
  using Write = std::function<base::Result<void>(const std::string& rel)>;
  const std::pair<const char*, Write> writes[] = {
      {"write", [&](const std::string& rel) { return WriteFileBeneath(vault, rel, "x", 0644); }},
      {"replace",
       [&](const std::string& rel) { return WriteKeepingModeBeneath(vault, rel, "x", 0644); }},
      {"exchange",
       [&](const std::string& rel) -> base::Result<void> {
         auto ex = ExchangeFileBeneath(vault, rel, "x", 0644);
         if (!ex.ok()) return ex.error();
         return base::Ok();
       }},
  };
  for (const auto& [name, write] : writes) {
    // The first path goes through a linked folder to an existing file, the second would have to
    // create a folder beyond the link, and the third ends at a link itself, which is refused
    // before a temporary is made.
    for (const std::string rel : {"Linked/a.md", "Linked/new/b.md", "Plain/a.md"}) {
      auto written = write(rel);
      ASSERT_FALSE(written.ok()) << name << " " << rel;
      EXPECT_TRUE(base::IsLinkRefusal(written.error())) << written.error().Text();
      const struct stat now = base::Lstat(outside + "/a.md").value();
      EXPECT_EQ(Read(outside + "/a.md"), "CANARY") << name << " " << rel;
      EXPECT_EQ(now.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      // This also shows that no folder "new" was made outside.
      EXPECT_EQ(Leftovers(outside, {"a.md"}), std::vector<std::string>{}) << name << " " << rel;
      EXPECT_EQ(Leftovers(vault + "/Plain", {"a.md"}), std::vector<std::string>{}) << name;
      EXPECT_TRUE(fs::is_symlink(vault + "/Plain/a.md"));
    }
  }
  // A plain path below the folder is written, exchanged and put back as ExchangeFile does.
  auto first = ExchangeFileBeneath(vault, "Plain/Deep/n.md", "one", 0644);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_TRUE(first->displaced.empty());
  auto second = ExchangeFileBeneath(vault, "Plain/Deep/n.md", "two", 0644);
  ASSERT_TRUE(second.ok()) << second.error().Text();
  EXPECT_EQ(second->root, vault);
  // `displaced` is relative to `root` here, in the form "Plain/Deep/.n.md.tmp<digits>", so it is
  // read beneath the vault.
  auto displaced = base::ReadFileBeneath(vault, second->displaced);
  EXPECT_EQ(displaced.ok() ? *displaced : "<unread>", "one");
  // The path has to be relative as well: Restore compares its folder with that of `displaced` and
  // answers EXDEV when they differ.
  ASSERT_TRUE(Restore("Plain/Deep/n.md", *second).ok());
  EXPECT_EQ(Read(vault + "/Plain/Deep/n.md"), "one");
  EXPECT_EQ(Leftovers(vault + "/Plain/Deep", {"n.md"}), std::vector<std::string>{});
  // The folder sync a batch of exchanges ends with reaches no folder through a link either.
  for (const char* dir : {".", "Plain", "Plain/Deep"}) {
    EXPECT_TRUE(SyncFolderBeneath(vault, dir).ok()) << dir;
  }
  for (const char* dir : {"Linked", "Linked/new", "Missing"}) {
    EXPECT_FALSE(SyncFolderBeneath(vault, dir).ok()) << dir;
  }
  // Opening a link as a folder without following it can fail with ENOTDIR, so SyncFolderBeneath
  // looks at the name again and answers ELOOP for a link.
  EXPECT_TRUE(base::IsLinkRefusal(SyncFolderBeneath(vault, "Linked").error()));
}

}  // namespace
}  // namespace tavry::atomicfile
