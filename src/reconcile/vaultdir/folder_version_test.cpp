/*
 * Checks the reading, refusing and stepping of version.json against real files in a temporary
 * vault folder. A table drives the stored versions that need no step; the other tests cover
 * undecodable text, the real step from 2 to 3, and a made-up step list whose second step fails.
 * Expected texts and numbers are written out with 3 as the current layout and 2 as the oldest, so
 * adding a migration step means updating them.
 */
#include "reconcile/vaultdir/folder_version.h"

#include <gtest/gtest.h>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/log.h"
#include "localsettings/localsettings.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

// The assertion returns from this helper only; the calling test is marked failed but carries on.
void WriteVersionText(const TestDir& dir, std::string_view text) {
  ASSERT_TRUE(atomicfile::WriteFile(dir / ".tavry/version.json", text, 0644).ok());
}

TEST(FolderVersion, StoredVersionsThisBuildRefusesOrLeaves) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no version.json
    bool founded;
    const char* error;  // nullptr: succeeds
    const base::Error* kind;
  };
  // Every row stops before the step loop: it is current, refused, or founded without a file. That
  // is why the loop below can pass a null seal.
  const Case cases[] = {
      {"current", R"({"version": 3})", false, nullptr, nullptr},
      {"newer", R"({"version": 4})", false,
       "reconcile: this vault folder was written by a newer version of Tavry: it is version 4 and "
       "this build understands 3",
       &ErrNewerLayout},
      {"pre-release", R"({"version": 1})", false,
       "reconcile: this vault folder was written by a pre-release version of Tavry whose layout is "
       "no longer supported: it is version 1 and this build reads version 2 and above",
       &ErrPreReleaseLayout},
      {"negative", R"({"version": -1})", false,
       "reading this vault folder's version: version.json states version -1", nullptr},
      {"missing", nullptr, false,
       "reconcile: this vault folder was written by a pre-release version of Tavry whose layout is "
       "no longer supported: it has no version.json (this build reads version 2 and above)",
       &ErrPreReleaseLayout},
      {"missing, just founded", nullptr, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    if (c.file != nullptr) WriteVersionText(dir, c.file);
    auto done = MigrateVaultFolder(dir.hidden(), c.founded, nullptr);
    if (c.error == nullptr) {
      ASSERT_TRUE(done.ok()) << done.error().Text();
      auto stored = ReadVaultVersion(dir.hidden());
      ASSERT_TRUE(stored.ok());
      // Holds for both rows that succeed: "current" keeps its 3, and the founded folder had no
      // file, so the 3 was written by the call.
      EXPECT_EQ(stored->version, 3);
      continue;
    }
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().Text(), c.error);
    // The negative version is a read error, which wraps neither layout error, so its row has no
    // kind to match.
    if (c.kind != nullptr) {
      EXPECT_TRUE(Is(done.error(), *c.kind));
    }
    // A refused folder is left as it was.
    auto after = base::ReadFile(dir / ".tavry/version.json");
    if (c.file == nullptr) {
      EXPECT_FALSE(after.ok());
    } else {
      EXPECT_EQ(*after, c.file);
    }
  }
}

TEST(FolderVersion, AFileThatIsNotJsonIsUnreadable) {
  TestDir dir;
  WriteVersionText(dir, "{vers");
  auto stored = ReadVaultVersion(dir.hidden());
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().Text().rfind("version.json is unreadable: ", 0), 0u)
      << stored.error().Text();
  // Longer than the prefix alone, so some cause from the parser must follow; its wording is left
  // open.
  EXPECT_GT(stored.error().Text().size(), std::string("version.json is unreadable: ").size());
}

TEST(FolderVersion, Version2IsMigratedOnceAndRecordsThePlainFilesChoice) {
  TestDir dir;
  WriteVersionText(dir, R"({"version": 2})");
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  StateSeal seal(dir.hidden());
  auto done = MigrateVaultFolder(dir.hidden(), false, &seal);
  // Taken down before the assertions, because one that fails returns at once and would leave the
  // sink holding a reference to a dead vector.
  base::SetLogSink(nullptr);
  ASSERT_TRUE(done.ok()) << done.error().Text();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(
      lines[0].find("[vault] folder migrated to version 3: this device's plaintext-files choice "
                    "written down"),
      std::string::npos);
  // Compares exact bytes, so a change of indentation or a newline after the brace fails here.
  EXPECT_EQ(*base::ReadFile(dir / ".tavry/version.json"), "{\n  \"version\": 3\n}");
  auto settings = localsettings::Read(dir.root(), &seal);
  ASSERT_TRUE(settings.ok());
  // The folder had no recorded choice, and the step turns that into an explicit false rather than
  // leaving the optional empty.
  EXPECT_EQ(settings->plaintext_files, std::optional<bool>(false));
  // Already current: nothing runs again.
  lines.clear();
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(MigrateVaultFolder(dir.hidden(), false, &seal).ok());
  base::SetLogSink(nullptr);
  EXPECT_TRUE(lines.empty());
}

TEST(FolderVersion, AFailedStepLeavesTheLastCompletedVersion) {
  TestDir dir;
  WriteVersionText(dir, R"({"version": 2})");
  int ran = 0;
  std::vector<MigrationStep> steps = {
      {3, "three",
       [&](const std::string&, StateSeal*) {
         ++ran;
         return base::Result<void>();
       }},
      {4, "four",
       [&](const std::string&, StateSeal*) -> base::Result<void> {
         ++ran;
         return base::Error::New("disk full");
       }},
  };
  // The stored version is 2 and the list's last step makes 4 current, so both steps are due.
  auto done = MigrateVaultFolderWith(dir.hidden(), false, nullptr, steps);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().Text(), "migrating this vault folder to version 4 (four): disk full");
  EXPECT_EQ(ran, 2);
  // Step 3 was stamped before step 4 ran, so the next opening would start at step 4 and not repeat
  // step 3.
  EXPECT_EQ(ReadVaultVersion(dir.hidden())->version, 3);
}

}  // namespace
}  // namespace tavry::reconcile
