/*
 * Builds a door's parts for tests and plays the backend that the server asks for vaults. DoorParts
 * gives one clock to the store, runs, logs and pairing, and hands the server pointers to its own
 * members. Connect turns folder paths into folder ids and adds the record straight to the store;
 * Who then looks a token up there as a request would.
 */
#include "agentdoor/door_test_util.h"

#include "app/app.h"
#include "reconcile/coordinator/files/folder_tree.h"

namespace tavry::agentdoor {

// A wrong vault id gets the same error as a closed vault. Each call makes a new App over the one
// shared shell.
base::Result<std::shared_ptr<app::App>> OneVault::App(std::string_view vault) {
  if (!open_ || vault != id_) return ErrVaultClosed;
  return std::make_shared<app::App>(shell_);
}

std::map<std::string, std::string> OneVault::FolderPaths(std::string_view vault) {
  std::map<std::string, std::string> out;
  if (!open_ || vault != id_ || c_ == nullptr) return out;
  for (const std::string& path : c_->folders().LiveFolders()) {
    out[c_->folders().FolderIDAt(path)] = path;
  }
  return out;
}

// `server` comes last because it takes the addresses of the other members, which also means a
// DoorParts has to stay where it was built.
DoorParts::DoorParts(const std::string& dir, Backend& backend, Store::Clock clock,
                     Pairing::OnChange on_pair)
    : store(Store::Open(dir + "/agents.json", {clock, {}}).value()),
      runs(clock),
      audit(dir + "/agents-audit", clock),
      run_log(dir + "/agents-runs", clock),
      pairing(*store, clock, std::move(on_pair)),
      server(Server::Parts{.store = store.get(),
                           .runs = &runs,
                           .audit = &audit,
                           .pairing = &pairing,
                           .backend = &backend,
                           .version = "0.0.0-test",
                           .on_call = {},
                           .run_log = &run_log,
                           .on_removed = {}}) {}

base::Result<Added> Connect(DoorParts& door, reconcile::Coordinator& c, const Grant& grant,
                            std::string name) {
  Connection conn;
  conn.name = std::move(name);
  conn.client = "test";
  conn.vault = kTestVaultID;
  conn.vault_name = "Vault";
  for (const auto& [path, role] : grant.roles) {
    // The empty path is kept as the empty key, the whole vault, and is not looked up. If a path is
    // given twice, the later role wins.
    conn.folders[path.empty() ? "" : c.folders().FolderIDAt(path)] = role;
  }
  // `expires` stays 0, so the connection never expires, and `hold_trashed` and `captured` keep
  // their defaults.
  conn.trash = grant.trash;
  conn.hold_changed = grant.hold_changed;
  return door.store->Add(std::move(conn));
}

AuthedConn Who(DoorParts& door, const std::string& token) {
  // A refused token is no failure of this call: the error travels inside the result, for the
  // server to answer.
  Resolved r = door.store->Resolve(token);
  return {std::move(r.connection), std::move(r.error)};
}

}  // namespace tavry::agentdoor
