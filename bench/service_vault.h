// A vault folder opened in the front end's service the way the program opens one, for benchmarks
// that measure the service or its method table.
#ifndef TAVRY_BENCH_SERVICE_VAULT_H_
#define TAVRY_BENCH_SERVICE_VAULT_H_

#include <chrono>
#include <memory>
#include <string>

#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/vault_service.h"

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

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_SERVICE_VAULT_H_
