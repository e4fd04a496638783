// A whole door over one real vault for tests, benchmarks and the doorserve tool: a backend that
// answers for one open vault, the store, runs, audit log, run log and pairing in one folder, and
// connections granted by folder path.
//
//   app::AgentVault vault(files);
//   OneVault backend(kVaultID, vault.shell(), &vault.c());
//   DoorParts door(dir.path(), backend);
//   Added a = Connect(door, vault.c(), {{"Work", "writer"}}).value();
//   auto answer = door.server.Invoke("mcp", "", "read_note", {{"note", "Work/A"}}, Who(door, a));
#ifndef TAVRY_AGENTDOOR_DOOR_TEST_UTIL_H_
#define TAVRY_AGENTDOOR_DOOR_TEST_UTIL_H_

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agentdoor/server.h"
#include "app/shell.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::agentdoor {

inline constexpr char kTestVaultID[] = "0123456789abcdef0123456789abcdef";

class OneVault : public Backend, public FolderNamer {
 public:
  // REQUIRES: `shell` and `c` outlive the backend.
  OneVault(std::string id, app::Shell& shell, reconcile::Coordinator* c)
      : id_(std::move(id)), shell_(shell), c_(c) {}
  // A closed vault answers ErrVaultClosed and names no folders.
  void SetOpen(bool open) { open_ = open; }

  base::Result<std::shared_ptr<app::App>> App(std::string_view vault) override;
  std::map<std::string, std::string> FolderPaths(std::string_view vault) override;

 private:
  const std::string id_;
  app::Shell& shell_;
  reconcile::Coordinator* const c_;
  std::atomic<bool> open_{true};
};

struct DoorParts {
  // Store "agents.json", audit "agents-audit", runs "agents-runs" inside `dir`.
  DoorParts(const std::string& dir, Backend& backend, Store::Clock clock = {},
            Pairing::OnChange on_pair = {});

  std::unique_ptr<Store> store;
  Runs runs;
  Audit audit;
  RunLog run_log;
  Pairing pairing;
  Server server;
};

struct Grant {
  std::vector<std::pair<std::string, std::string>> roles;  // folder path ("" whole vault), role
  bool trash = false;
  int64_t hold_changed = 0;
};

// Adds a connection "Agent" of the test vault with those roles.
base::Result<Added> Connect(DoorParts& door, reconcile::Coordinator& c, const Grant& grant,
                            std::string name = "Agent");
// The connection of the token as the token check finds it.
AuthedConn Who(DoorParts& door, const std::string& token);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_DOOR_TEST_UTIL_H_
