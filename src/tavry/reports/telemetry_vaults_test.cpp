/*
 * Runs one telemetry pass over vaults opened by a real service, using the process's own setup with
 * two parts replaced. The service supplies the folders and vault states, while the test supplies
 * the yes to usage reports and a poster that just notes paths. The pass's marks and the scrubbed
 * error text then show what reached the telemetry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tavry/host/vault_host_test_util.h"
#include "tavry/reports/telemetry.h"

namespace tavry {
namespace {

class TelemetryVaultsTest : public testing::HostTest {};

// The pass sees the vaults the service has open: their folders for the scrubber, and for the marks
// how many there are and which keep plain files.
TEST_F(TelemetryVaultsTest, ThePassMarksTheOpenVaults) {
  std::string plain = Folder("Plain", {{"a.md", "# A\n"}});
  ASSERT_TRUE(Svc().folders().ChoosePlainFilesForFolder(plain).ok());
  ASSERT_TRUE(Svc().opening().OpenVault({1}, plain).ok());
  std::string other = MadeVault("Other");
  ASSERT_TRUE(Svc().opening().OpenVault({2}, other).ok());
  // Opening goes on after OpenVault returns, so the test waits until each vault has its
  // coordinator.
  for (const RuntimePtr& rt : Svc().AllRuntimes()) {
    ASSERT_NE(rt->WaitCoordinator(std::chrono::seconds(30)).coord, nullptr) << rt->root;
  }

  std::vector<std::string> posted;
  TelemetrySetup s = ProcessTelemetrySetup(Svc(), (root_ / "config" / "tavry").string());
  s.usage_choice = [] { return std::optional<bool>(true); };
  // Holds a reference to posted, which is declared before the telemetry and so outlives it.
  s.post = hubreports::Poster([&posted](std::string_view path, const std::string&) {
    posted.emplace_back(path);
    return base::Result<void>();
  });
  std::vector<std::string> folders = s.vault_folders();
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{other, plain}));

  Telemetry t(s);
  t.problems().Record("error", "go", "open " + plain + "/a.md: permission denied", "");
  ASSERT_EQ(t.problems().State().errors.size(), 1u);
  // The folder becomes <vault> and the path within it an ellipsis, so neither the place nor the
  // note's name is kept.
  EXPECT_EQ(t.problems().State().errors[0].problem.message, "open <vault>/…: permission denied");
  t.Pass();
  std::vector<std::string> marked = t.usage().State().features;
  EXPECT_NE(std::find(marked.begin(), marked.end(), "several-vaults"), marked.end());
  EXPECT_NE(std::find(marked.begin(), marked.end(), "plain-files"), marked.end());
  EXPECT_EQ(std::find(marked.begin(), marked.end(), "sync"), marked.end()) << "no node link";
  EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace tavry
