/*
 * Exercises the identity file on disk and in memory, and the merging of roots. The file tests
 * switch the process-wide at-rest mode and key to see what is written in the clear, what is sealed
 * and which errors come back. A file that cannot be read must stay as it was, and one that cannot
 * be sealed must not be written. The merge tests need no files and check order, duplicates and
 * malformed entries.
 */
#include "vident/roots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/fs.h"

namespace tavry::vident {
namespace {

// Gives a root in the form that entries store; RootOf below gives the same bytes as the Root type
// that Primary and All return.
base::SecretBytes Bytes32(uint8_t fill) { return base::SecretBytes(32, fill); }
Root RootOf(uint8_t fill) {
  std::array<uint8_t, 32> bytes;
  bytes.fill(fill);
  return Root(bytes);
}

// The at-rest mode, salt and key belong to the whole process, so they are reset before a test and
// the mode and key again after it. Otherwise one test's key could open or seal another test's
// file.
class UserFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    atrest::SetMode("none");
    atrest::SetSalt({});
    atrest::Set(std::nullopt);
    // Process ID and test name keep directories apart when tests run in parallel.
    dir_ = std::filesystem::temp_directory_path() /
           ("vident_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    atrest::SetMode("none");
    atrest::Set(std::nullopt);
  }
  std::filesystem::path dir_;
};

TEST_F(UserFiles, LoadOrCreateMintsOnceAndReadsBack) {
  std::string path = (dir_ / "user.json").string();
  Loaded first = *LoadOrCreate(path);
  EXPECT_TRUE(first.created);
  Loaded second = *LoadOrCreate(path);
  EXPECT_FALSE(second.created);
  EXPECT_TRUE(second.root == first.root);
  std::string text = *base::ReadFile(path);
  // The space after the colon is part of the search text, so this also pins the indented style of
  // the stored file.
  EXPECT_NE(text.find("\"version\": 1"), std::string::npos);
  EXPECT_NE(text.find("\"mode\": \"none\""), std::string::npos);
  EXPECT_NE(text.find("\"root\""), std::string::npos);
  EXPECT_EQ(text.find("\"sealed\""), std::string::npos);
  EXPECT_NE(text.find(std::string(kWarning)), std::string::npos);
  // Guards the exact wording's length, since the text is written into identity files.
  EXPECT_EQ(kWarning.size(), 198u);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits and leaves the permissions, which must let only the owner
  // read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserFiles, DamagedFileIsNeverOverwritten) {
  std::string path = (dir_ / "user.json").string();
  ASSERT_TRUE(atomicfile::WriteFile(path, "{broken", 0600).ok());
  auto r = LoadOrCreate(path);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(r.error(), ErrUnreadable));
  EXPECT_EQ(*base::ReadFile(path), "{broken");
  // A directory at the path exists but cannot be read as a file. It must give an error rather than
  // count as a missing file to be created.
  std::filesystem::create_directories(dir_ / "dir.json");
  auto unreadable = LoadOrCreate((dir_ / "dir.json").string());
  ASSERT_FALSE(unreadable.ok());
  EXPECT_NE(unreadable.error().Text().find("(not overwriting it)"), std::string::npos);
}

TEST_F(UserFiles, ProtectedFileHidesTheRoots) {
  // The mode asks for protection while SetUp has left no key, so writing must fail instead of
  // falling back to plain text.
  atrest::SetMode("keystore");
  // The second entry is older, so root 2 becomes the primary and 50 is the creation time that
  // stays readable below.
  UserFile file = FileFor(RootsOf({{Bytes32(1), 100}, {Bytes32(2), 50}}));
  auto refused = Marshal(file);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(),
            "vident: the identity file is protected and cannot be opened here: writing the "
            "identity in mode \"keystore\"");
  EXPECT_EQ(LoadOrCreate((dir_ / "none.json").string()).ok(), false);
  // A failed first start must leave no file behind, or the next start would find an identity it
  // cannot use.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.json"));

  atrest::Set(base::Key32(std::array<uint8_t, 32>{7}));
  std::string text = *Marshal(file);
  for (const char* shown :
       {"\"protection\"", "\"createdAt\": 50", "\"version\"", "\"warning\"", "\"sealed\""}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
  }
  // With its closing quote, "root" does not match inside "roots", so both names are looked for.
  EXPECT_EQ(text.find("\"root\""), std::string::npos);
  EXPECT_EQ(text.find("\"roots\""), std::string::npos);
  ParsedRoots back = *ParseRoots(text);
  EXPECT_TRUE(back.roots.Primary() == RootOf(2));
  EXPECT_EQ(back.roots.Entries().size(), 2u);

  struct Case {
    std::optional<base::Key32> key;
    base::Error at_rest;
  } cases[] = {{std::nullopt, atrest::ErrNoKey},
               {base::Key32(std::array<uint8_t, 32>{8}), atrest::ErrWrongKey}};
  // The error must match both ErrProtected and the at-rest cause, so callers can tell a missing
  // key from a wrong one.
  for (const Case& c : cases) {
    atrest::Set(c.key);
    auto r = ParseRoots(text);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(base::Is(r.error(), ErrProtected));
    EXPECT_TRUE(base::Is(r.error(), c.at_rest));
  }
}

// The root lengths come from base64: 40 letters give 30 bytes and "BA==" one more, making 31; 43
// letters with one "=" give a valid 32, so the next case gets past the primary and fails on the
// listed root, whose 44 letters give 33. The last input is valid JSON but not an object.
TEST_F(UserFiles, MalformedFiles) {
  struct Case {
    std::string text;
    base::Error want;
    std::string detail;
  } cases[] = {
      {R"({"protection": {"mode": "fingerprint"}, "sealed": "AAAA"})", ErrProtected,
       "mode \"fingerprint\""},
      {R"({"root": ")" + std::string(40, 'A') + "BA==\"}", ErrUnreadable,
       "root is 31 bytes, want 32"},
      {R"({"root": ")" + std::string(43, 'A') + R"(=", "roots": [{"root": ")" +
           std::string(44, 'A') + "\"}]}",
       ErrUnreadable, "a root is 33 bytes, want 32"},
      {"[]", ErrUnreadable, ""},
  };
  for (const Case& c : cases) {
    auto r = ParseRoots(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_TRUE(base::Is(r.error(), c.want)) << c.text;
    EXPECT_NE(r.error().Text().find(c.detail), std::string::npos) << r.error().Text();
  }
  // Writing refuses an unknown mode as reading does, so no file is produced that could not be
  // opened again.
  UserFile odd = NewUserFile(RootOf(1));
  odd.protection.mode = "fingerprint";
  auto w = Marshal(odd);
  ASSERT_FALSE(w.ok());
  EXPECT_TRUE(base::Is(w.error(), ErrProtected));
}

TEST_F(UserFiles, PrimaryListedAgainTakesTheEarlierTime) {
  UserFile f = NewUserFile(RootOf(1));
  f.created_at = 500;
  // The primary root appears again with time 200, earlier than the file's own 500. Reading must
  // give one entry for it at 200, and two entries in all.
  f.roots = {{base::ToSecret(RootOf(1)), 200}, {Bytes32(3), 300}};
  ParsedRoots back = *ParseRoots(*Marshal(f));
  auto entries = back.roots.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].created_at, 200);
  EXPECT_TRUE(back.roots.Primary() == RootOf(1));
}

TEST(Roots, MergeTable) {
  Roots base = RootsOf({{Bytes32(5), 100}});
  auto known = base.Merge({{Bytes32(5), 1}});
  EXPECT_FALSE(known.changed);
  // A known root keeps its time of 100 though the incoming entry says 1, so merging never moves an
  // existing entry.
  EXPECT_EQ(known.roots.Entries()[0].created_at, 100);
  // Root 6 is added with 50, its repeat with 40 is skipped as known, and the 16-byte root is
  // skipped for its length. Since 50 is before 100, root 6 then becomes the primary.
  auto older = base.Merge({{Bytes32(6), 50}, {Bytes32(6), 40}, {base::SecretBytes(16, 1), 1}});
  EXPECT_TRUE(older.changed);
  EXPECT_TRUE(older.roots.Primary() == RootOf(6));
  EXPECT_TRUE(older.roots.Others()[0] == RootOf(5));
  ASSERT_EQ(older.roots.Others().size(), 1u);
  EXPECT_EQ(older.roots.All().size(), 2u);
  // Equal times are ordered by the roots' bytes.
  auto tie = RootsOf({{Bytes32(9), 10}, {Bytes32(4), 10}});
  EXPECT_EQ(tie.Entries()[0].root[0], 4);
  // Merging only malformed entries into an empty set leaves it empty and unchanged, so the caller
  // has nothing to write.
  auto empty = Roots().Merge({{base::SecretBytes(16, 1), 1}});
  EXPECT_TRUE(empty.roots.empty());
  EXPECT_FALSE(empty.changed);
}

}  // namespace
}  // namespace tavry::vident
