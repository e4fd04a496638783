/*
 * Checks how Sealer reads, writes and reseals state files on disk, using real files in a temporary
 * folder. Three kinds of sealer take part: one with both halves of a key pair, one that can seal
 * but not open, and a default one that works with plain files. Files are also written past the
 * sealer with atomicfile, to see what Read and Reseal make of contents they did not produce.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "statefile/statefile.h"

namespace tavry::statefile {
namespace {

class StateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("statefile_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  std::string Raw(const std::string& name) { return *base::ReadFile(Path(name)); }
  static std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

  std::filesystem::path dir_;
  // Must stay above `sealer_`, whose initializer reads both halves.
  base::X25519Pair pair_ = base::X25519Random();
  Sealer sealer_ = Sealer::New(pair_.pub, pair_.priv);
};

TEST_F(StateFiles, WriteSealsWithModeAndReadOpens) {
  std::string path = Path("state/index.json");
  // SetUp does not create the "state" folder, so the write has to make it.
  ASSERT_TRUE(sealer_.Write(path, "state/index.json", base::Bytes("{\"n\":1}"), 0600).ok());
  EXPECT_TRUE(Sealed(base::Bytes(Raw("state/index.json"))));
  EXPECT_EQ(Raw("state/index.json").find("\"n\""), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Text(*sealer_.Read(path, "state/index.json")), "{\"n\":1}");
  // Moved to another state file's name, it refuses to open there.
  auto other = sealer_.Read(path, "state/expected.json");
  // The file has not moved; a different label is enough, because the label given to Seal is
  // checked again on opening.
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(base::Is(other.error(), ErrOtherFile));
}

TEST_F(StateFiles, PlainFilesReadOnlyWithoutSealer) {
  std::string path = Path("settings.json");
  ASSERT_TRUE(atomicfile::WriteFile(path, "{\"a\":true}", 0600).ok());
  // A default sealer hands plain contents back as they are. The same bytes are the first case
  // below, where a sealer with keys must refuse them.
  EXPECT_EQ(Text(*Sealer().Read(path, "settings.json")), "{\"a\":true}");
  auto sealed = sealer_.Seal("settings.json", base::Bytes("{\"a\":true}"));
  std::string whole(sealed->begin(), sealed->end()), damaged = whole;
  // Flips one bit of the fourth byte, so the file no longer starts as a sealed one does.
  damaged[3] ^= 1;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a plain file", "{\"a\":true}"},
      {"a damaged magic", damaged},
      {"cut inside the magic", whole.substr(0, 11)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(atomicfile::WriteFile(path, c.bytes, 0600).ok());
    auto r = sealer_.Read(path, "settings.json");
    ASSERT_FALSE(r.ok());
    // Compared with Is and not ==, since Read wraps ErrMalformed in a longer text when a file
    // lacks the seal.
    EXPECT_TRUE(base::Is(r.error(), ErrMalformed)) << r.error().Text();
  }
  ASSERT_TRUE(Sealer().Write(path, "settings.json", base::Bytes("plain"), 0600).ok());
  EXPECT_EQ(Raw("settings.json"), "plain");
  auto missing = sealer_.Read(Path("none.json"), "none.json");
  ASSERT_FALSE(missing.ok());
  // The read error is passed on before the contents are looked at, so a caller can tell an absent
  // file from a damaged one.
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));
}

TEST_F(StateFiles, SealedFileNeedsThePrivateKey) {
  // Writing needs just the public half, so this sealer can store a file that it cannot read back.
  Sealer locked = Sealer::New(pair_.pub, base::Key32());
  std::string path = Path("viewstate.json");
  ASSERT_TRUE(locked.Write(path, "viewstate.json", base::Bytes("v"), 0600).ok());
  // The default sealer must fail too: it recognizes the seal and reports the lacking key instead
  // of returning the sealed bytes as plain contents.
  for (const Sealer& s : {locked, Sealer()}) {
    auto r = s.Read(path, "viewstate.json");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ErrNoDeviceKey);
  }
  EXPECT_EQ(Text(*sealer_.Read(path, "viewstate.json")), "v");
}

TEST_F(StateFiles, ResealTurnsOnlyPlainFilesIntoSealedOnes) {
  std::string path = Path("savedviews.json");
  ASSERT_TRUE(atomicfile::WriteFile(path, "[1]", 0644).ok());
  // Succeeds without touching the file, as a default sealer has nothing to seal with.
  ASSERT_TRUE(Sealer().Reseal(path, "savedviews.json", 0600).ok());
  EXPECT_EQ(Raw("savedviews.json"), "[1]");
  ASSERT_TRUE(sealer_.Reseal(path, "savedviews.json", 0600).ok());
  std::string sealed = Raw("savedviews.json");
  EXPECT_TRUE(Sealed(base::Bytes(sealed)));
  EXPECT_EQ(Text(*sealer_.Read(path, "savedviews.json")), "[1]");
  // A sealed file is left alone, so repeating the call changes no byte.
  ASSERT_TRUE(sealer_.Reseal(path, "savedviews.json", 0600).ok());
  EXPECT_EQ(Raw("savedviews.json"), sealed);
  // An absent file counts as nothing to do, and the call must not create one.
  EXPECT_TRUE(sealer_.Reseal(Path("missing.json"), "missing.json", 0600).ok());
  EXPECT_FALSE(std::filesystem::exists(Path("missing.json")));
}

}  // namespace
}  // namespace tavry::statefile
