// A real vault folder with its coordinator, and an agent whose grant reaches some of its folders,
// for the tests of the agent operations.
//
//   AgentVault vault({{"Shared/Plan.md", "# Plan\n"}, {"Private/Secret.md", "# Secret\n"}});
//   Caller agent = vault.Agent({{"Shared", "writer"}});
//   App app(vault.shell());
#ifndef TAVRY_APP_AGENT_TEST_UTIL_H_
#define TAVRY_APP_AGENT_TEST_UTIL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/caller.h"
#include "app/shell_test_util.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::app {

// The registered folder's id; all zero (the whole vault) for "" or an unknown folder.
FolderID FolderIDOf(reconcile::Coordinator& c, const std::string& folder);

class AgentVault {
 public:
  // Writes the files (vault path, text), then opens the vault with its coordinator settled.
  explicit AgentVault(const std::vector<std::pair<std::string, std::string>>& files);

  // An agent of client "claude" and run "run-1" holding `roles` (folder, role) by folder.
  Caller Agent(const std::vector<std::pair<std::string, std::string>>& roles,
               std::string client = "claude", std::string run = "run-1");

  TestShell& shell() { return vault_->shell(); }
  reconcile::Coordinator& c() { return *vault_->c(); }
  vault::Vault& v() { return vault_->v(); }
  std::string Disk(const std::string& rel) const;
  const std::string& root() const { return dir_.root(); }

 private:
  reconcile::TestDir dir_;
  std::unique_ptr<OpenVault> vault_;
};

}  // namespace tavry::app

#endif  // TAVRY_APP_AGENT_TEST_UTIL_H_
