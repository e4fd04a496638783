/*
 * Checks settings and logs first on one document, then on copies edited apart and merged. The
 * single-document tests pair each write with a repeat that must return false, and count the
 * commits at the end to show that the repeats left none. The merge tests let both sides create the
 * same map, so that one copy loses and its content must still be found.
 */
#include "notedoc/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using ::testing::ElementsAre;
using testing::Messages;

TEST(SettingsTest, StringsAndBooleans) {
  Doc doc = Doc::New();
  EXPECT_TRUE(SetVaultSetting(doc, "dailyFolder", "Journal").value());
  EXPECT_FALSE(SetVaultSetting(doc, "dailyFolder", "Journal").value());
  EXPECT_TRUE(SetVaultSetting(doc, "empty", "").value());  // unset before: written
  EXPECT_TRUE(SetVaultSettingBool(doc, "flag", true).value());
  EXPECT_FALSE(SetVaultSetting(doc, "flag", "").value());                // a boolean reads as ""
  EXPECT_FALSE(SetVaultSettingBool(doc, "dailyFolder", false).value());  // a string reads false
  ASSERT_TRUE(SetVaultSetting(doc, "word", "true").value());
  // The string "true" is not parsed; only a stored boolean counts.
  EXPECT_FALSE(VaultSettingBool(doc, "word"));
  EXPECT_TRUE(VaultSettingBool(doc, "flag"));
  EXPECT_EQ(VaultSetting(doc, "dailyFolder"), "Journal");
  EXPECT_THAT(VaultSettingKeys(doc), ElementsAre("dailyFolder", "empty", "flag", "word"));
  EXPECT_TRUE(DeleteVaultSetting(doc, "flag").value());
  EXPECT_FALSE(DeleteVaultSetting(doc, "flag").value());
  // Asked through SettingValue because VaultSettingBool would return false for a stored false as
  // well.
  EXPECT_FALSE(SettingValue(doc, "flag").has_value());
  // Four settings written and one deleted; the calls that returned false added nothing.
  EXPECT_EQ(Messages(doc).size(), 5u);
}

TEST(SettingsTest, PurgeAndReleaseLogs) {
  Doc doc = Doc::New();
  ASSERT_TRUE(AddPurge(doc, "n1", 100).ok());
  ASSERT_TRUE(AddPurge(doc, "n1", 50).ok());
  // 50 is earlier but came second on the same document, so it was never written. Between devices
  // the outcome differs, as the merge cases show.
  EXPECT_EQ(Purges(doc), (std::map<std::string, int64_t>{{"n1", 100}}));
  EXPECT_TRUE(AddReleased(doc, {"x", "y"}, 10).value());
  EXPECT_FALSE(AddReleased(doc, {"x"}, 10).value());
  // An id without a release counts as 0, and 0 is not later than that.
  EXPECT_FALSE(AddReleased(doc, {"z"}, 0).value());
  EXPECT_TRUE(AddReleased(doc, {"x", "y", "x"}, 20).value());
  EXPECT_EQ(Released(doc), (std::map<std::string, int64_t>{{"x", 20}, {"y", 20}}));
  // One commit each for the first purge, the release at 10 and the release at 20; the last covers
  // both ids despite the repeated "x".
  EXPECT_THAT(Messages(doc), ElementsAre("delete", "delete", "delete"));
}

// Two devices write settings and logs at once: every copy reads the same values.
TEST(SettingsTest, ConflictingCopiesFold) {
  // `a` and `b` are edits made apart, so neither sees the other's. This is how a second purge time
  // gets written at all, which AddPurge refuses on a single document.
  struct Case {
    std::string name;
    testing::Edit a, b;
    std::function<void(const Doc&)> check;
  } cases[] = {
      {"both make the settings map", [](Doc& d) { (void)SetVaultSetting(d, "a", "1"); },
       [](Doc& d) { (void)SetVaultSetting(d, "b", "2"); },
       [](const Doc& d) {
         EXPECT_EQ(VaultSetting(d, "a"), "1");
         EXPECT_EQ(VaultSetting(d, "b"), "2");
         // Only the number is checked, as the order of the keys depends on which copy wins.
         EXPECT_EQ(VaultSettingKeys(d).size(), 2u);
       }},
      {"same note purged twice", [](Doc& d) { (void)AddPurge(d, "n", 300); },
       [](Doc& d) { (void)AddPurge(d, "n", 200); },
       [](const Doc& d) { EXPECT_EQ(Purges(d).at("n"), 200); }},
      {"same attachment released twice", [](Doc& d) { (void)AddReleased(d, {"x"}, 300); },
       [](Doc& d) { (void)AddReleased(d, {"x"}, 200); },
       [](const Doc& d) { EXPECT_EQ(Released(d).at("x"), 300); }},
  };
  for (const Case& c : cases) testing::CheckMergedCopies(c.name, c.a, c.b, c.check);
  // A key held by a losing copy only is found, listed and deleted from it.
  Doc base = Doc::New();
  // Each fork makes its own settings map with one key, so after the merge one of the two keys lies
  // in the losing copy.
  std::vector<Doc> copies = testing::MergedForks(
      base, [](Doc& d) { (void)SetVaultSetting(d, "a", "1"); },
      [](Doc& d) { (void)SetVaultSetting(d, "b", "2"); });
  Doc& d = copies[0];
  // Which copy won is not known here. Deleting both keys covers the losing one either way.
  EXPECT_TRUE(DeleteVaultSetting(d, "a").value());
  EXPECT_TRUE(DeleteVaultSetting(d, "b").value());
  EXPECT_TRUE(VaultSettingKeys(d).empty());
}

}  // namespace
}  // namespace tavry::notedoc
