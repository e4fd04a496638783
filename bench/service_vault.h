// A vault folder opened in the front end's service the way the program opens one, for benchmarks
// that measure the service or its method table.
#ifndef TAVRY_BENCH_SERVICE_VAULT_H_
#define TAVRY_BENCH_SERVICE_VAULT_H_

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "atomicfile/atomicfile.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/vault_service.h"
#include "vident/roots.h"

namespace tavry::bench {

// Opens the folder at root in svc and waits, up to five minutes, for its coordinator to stand and
// settle, so a benchmark never measures the first absorption of the folder; null when the vault
// did not open.
inline std::shared_ptr<reconcile::Coordinator> OpenSettled(VaultService& svc,
                                                           const std::string& root) {
  if (!svc.opening().OpenPath({}, root).ok()) return nullptr;
  auto coord = svc.CoordinatorWait({}, std::chrono::seconds(300)).coord;
  if (coord) (void)coord->Settle();
  return coord;
}

// A vault of `notes` plain-file notes in `folders` folders ("f<i % folders>/Note <i>.md") at
// `root`, opened and settled in a new service `svc` (made once the settings point at `config`)
// as the person whose identity is made in that settings folder, against a node where nothing
// listens (the vault never dials past this machine); null when it did not open.
inline std::shared_ptr<reconcile::Coordinator> OpenAsPerson(std::unique_ptr<VaultService>& svc,
                                                            const std::string& config,
                                                            const std::string& root, int notes,
                                                            int folders) {
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("TAVRY_CLOUD_ADDR", "tcp://127.0.0.1:1", 1);
  if (!vident::LoadOrCreate(config + "/tavry/user.json").ok()) return nullptr;
  (void)localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
  for (int i = 0; i < notes; ++i) {
    (void)atomicfile::WriteFile(
        root + "/f" + std::to_string(i % folders) + "/Note " + std::to_string(i) + ".md",
        "# Note " + std::to_string(i) + "\n", 0644);
  }
  svc = std::make_unique<VaultService>();
  return OpenSettled(*svc, root);
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_SERVICE_VAULT_H_
