/*
 * Runs one set of checks against both ways of opening a path beneath a folder, passed in as
 * function pointers. The fixture builds a temporary tree with a vault, a folder outside it and
 * several symbolic links, and holds a descriptor on the vault that the opens start from. Tests
 * compare the file's content on success and the errno carried by the error on refusal, so both
 * functions are held to the same contract.
 */
#include "base/open_beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/os_error.h"

namespace tavry::base {
namespace {

namespace fs = std::filesystem;

using OpenFn = Result<Fd> (*)(int, std::string_view, int, mode_t);

class OpenBeneathTest : public ::testing::TestWithParam<OpenFn> {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/open_beneathXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    top_ = tmpl;
    root_ = top_ / "vault";
    fs::create_directories(root_ / "assets" / "sub");
    fs::create_directories(root_ / ".tavry");
    fs::create_directories(top_ / "outside");
    std::ofstream(root_ / "assets" / "a.png") << "A";
    std::ofstream(root_ / "assets" / "sub" / "b.png") << "B";
    std::ofstream(root_ / ".tavry" / "device.json") << "KEY";
    std::ofstream(top_ / "outside" / "secret") << "SECRET";
    // The target is relative to the link's own folder, so this one stays inside the vault. It must
    // be refused all the same, since the rule is against links as such and not only those that
    // lead out.
    fs::create_directory_symlink("../.tavry", root_ / "assets" / "state");
    fs::create_directory_symlink(top_ / "outside", root_ / "assets" / "away");
    fs::create_symlink("a.png", root_ / "assets" / "alias.png");
    // The target does not exist; an open with O_CREAT that followed this link would create it
    // outside the vault.
    fs::create_symlink(top_ / "outside" / "new", root_ / "assets" / "dangling");
    fs::create_directory_symlink("assets", root_ / "linked");
    auto dir = OpenFolder(root_.string());
    ASSERT_TRUE(dir.ok()) << dir.error().Text();
    dir_ = std::move(*dir);
  }
  // remove_all deletes links themselves rather than what they point to.
  void TearDown() override { fs::remove_all(top_); }

  // A function pointer carries no default arguments, so the defaults are given again here and all
  // four arguments are passed on.
  Result<Fd> Open(std::string_view rel, int flags = O_RDONLY, mode_t mode = 0) {
    return GetParam()(dir_.get(), rel, flags, mode);
  }

  // Reads at most 64 bytes from offset 0 without moving the file position; a failed read comes
  // back as an empty string.
  static std::string Read(const Fd& fd) {
    std::string out(64, '\0');
    ssize_t n = pread(fd.get(), out.data(), out.size(), 0);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
  }

  // Yields 0 when the error holds no OsErrorNode, which matches none of the errno values expected
  // for refusals.
  static int ErrnoOf(const Error& err) {
    const auto* os = As<OsErrorNode>(err);
    return os == nullptr ? 0 : os->errno_value();
  }

  fs::path top_, root_;
  Fd dir_;
};

TEST_P(OpenBeneathTest, OpensPlainPathsAndRefusesLinksAndEscapes) {
  // "./assets//./a.png" opens because empty and "." elements are dropped, while "." alone leaves
  // no element and is refused. The O_PATH case matters on its own: with O_NOFOLLOW the kernel
  // opens the link itself instead of failing, so the refusal comes from the fstat check made
  // afterwards.
  struct Case {
    const char* rel;
    int flags;
    const char* text;  // null: refused with `err`
    int err;
  } cases[] = {
      {"assets/a.png", O_RDONLY, "A", 0},
      {"./assets//./a.png", O_RDONLY, "A", 0},
      {"assets/sub/b.png", O_RDONLY, "B", 0},
      {".tavry/device.json", O_RDONLY, "KEY", 0},  // the rule about that folder is the vault's
      {"assets/state/device.json", O_RDONLY, nullptr, ELOOP},
      {"assets/state", O_RDONLY | O_DIRECTORY, nullptr, ELOOP},
      {"assets/state", O_PATH, nullptr, ELOOP},
      {"assets/away/secret", O_RDONLY, nullptr, ELOOP},
      {"assets/alias.png", O_RDONLY, nullptr, ELOOP},
      {"linked/a.png", O_RDONLY, nullptr, ELOOP},
      {"assets/../.tavry/device.json", O_RDONLY, nullptr, EXDEV},
      {"../outside/secret", O_RDONLY, nullptr, EXDEV},
      {"assets/sub/..", O_RDONLY, nullptr, EXDEV},
      {"/etc/passwd", O_RDONLY, nullptr, EXDEV},
      {"", O_RDONLY, nullptr, EXDEV},
      {".", O_RDONLY, nullptr, EXDEV},
      {"assets/missing.png", O_RDONLY, nullptr, ENOENT},
      {"assets/a.png/x", O_RDONLY, nullptr, ENOTDIR},
  };
  for (const Case& c : cases) {
    auto fd = Open(c.rel, c.flags);
    if (c.text == nullptr) {
      ASSERT_FALSE(fd.ok()) << c.rel << " was opened";
      EXPECT_EQ(ErrnoOf(fd.error()), c.err) << c.rel << ": " << fd.error().Text();
      // rfind with position 0 can match only at the start, so this is a prefix test. The error
      // must quote the path as the caller wrote it, not a tidied form.
      EXPECT_EQ(fd.error().Text().rfind(std::string("open ") + c.rel + ": ", 0), 0u)
          << fd.error().Text();
    } else {
      ASSERT_TRUE(fd.ok()) << c.rel << ": " << fd.error().Text();
      EXPECT_EQ(Read(*fd), c.text) << c.rel;
    }
  }
  EXPECT_TRUE(Is(Open("assets/missing.png").error(), ErrNotExist));
}

TEST_P(OpenBeneathTest, CreatesNothingThroughALink) {
  // With O_EXCL the kernel reports that the name exists, link or not, so that case gives EEXIST
  // where the others give ELOOP.
  struct Case {
    const char* rel;
    int flags;
    int err;
  } cases[] = {
      {"assets/dangling", O_WRONLY | O_CREAT, ELOOP},
      {"assets/dangling", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
      {"assets/dangling", O_WRONLY | O_CREAT | O_TRUNC, ELOOP},
      {"assets/away/new", O_WRONLY | O_CREAT, ELOOP},
  };
  for (const Case& c : cases) {
    auto made = Open(c.rel, c.flags, 0644);
    ASSERT_FALSE(made.ok()) << c.rel;
    EXPECT_EQ(ErrnoOf(made.error()), c.err) << c.rel << " " << c.flags;
  }
  // The error codes alone would not show that the link's target was left uncreated.
  EXPECT_FALSE(fs::exists(top_ / "outside" / "new"));

  Result<Fd> made = Open("assets/sub/new.png", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(made.ok()) << made.error().Text();
  // Mode 0600 has no group or other bits for a usual umask to clear, so the permissions can be
  // compared exactly.
  EXPECT_EQ(fs::status(root_ / "assets" / "sub" / "new.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A folder swapped for a link after its parent was opened is refused; a descriptor already held
// keeps reading the folder it opened, wherever the name now leads.
TEST_P(OpenBeneathTest, ALinkSwappedInIsNeverFollowed) {
  auto assets = Open("assets", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(assets.ok()) << assets.error().Text();
  // The real folder moves away and a link takes its name while the descriptor on its parent stays
  // open.
  fs::rename(root_ / "assets" / "sub", root_ / "moved");
  fs::create_directory_symlink(top_ / "outside", root_ / "assets" / "sub");
  // Open would start from the vault's descriptor; this call starts from the one held on assets.
  auto swapped = GetParam()(assets->get(), "sub/secret", O_RDONLY, 0);
  ASSERT_FALSE(swapped.ok());
  EXPECT_EQ(ErrnoOf(swapped.error()), ELOOP);

  // The held descriptor refers to the folder itself, now named "gone", so a.png is still found
  // through it.
  fs::rename(root_ / "assets", root_ / "gone");
  fs::create_directory_symlink(top_ / "outside", root_ / "assets");
  auto held = GetParam()(assets->get(), "a.png", O_RDONLY, 0);
  ASSERT_TRUE(held.ok()) << held.error().Text();
  EXPECT_EQ(Read(*held), "A");
  // Starting from the vault, the name "assets" is looked up afresh and is now a link, so the open
  // is refused.
  EXPECT_FALSE(Open("assets/secret").ok());
}

INSTANTIATE_TEST_SUITE_P(BothRoads, OpenBeneathTest,
                         ::testing::Values(&OpenBeneath, &OpenBeneathStepwise),
                         [](const ::testing::TestParamInfo<OpenFn>& info) {
                           // Names follow the order of the values above. The first covers either
                           // route, since OpenBeneath goes stepwise when openat2 is unavailable.
                           return info.index == 0 ? std::string("Openat2OrFallback")
                                                  : std::string("Stepwise");
                         });

TEST(OpenFolderTest, AMissingFolderIsAnOsError) {
  auto dir = OpenFolder("/nonexistent/folder/for/open_beneath");
  ASSERT_FALSE(dir.ok());
  EXPECT_TRUE(Is(dir.error(), ErrNotExist));
}

}  // namespace
}  // namespace tavry::base
