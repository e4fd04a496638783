// The index loop's view of an open vault's coordinator. A loop may outlive the 2 s its vault's
// close waits for it: it then holds the coordinator by shared ownership, and every store, source
// or model call it makes once the close began reaches nothing the close released: writes fail
// with "reconcile: the vault is closing", reads find nothing.
//
//   VaultIndex vault(svc, rt, coord);
//   RunIndexLoop(stop, {vault, svc.models(), SystemWaitClock()}, plan);
//
// Thread safety: one loop uses it; every call goes through the coordinator's counted handlers.
#ifndef TAVRY_TAVRY_HOST_VAULT_INDEX_H_
#define TAVRY_TAVRY_HOST_VAULT_INDEX_H_

#include <memory>

#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/index_loop.h"

namespace tavry {

class VaultRuntime;
class VaultService;

class VaultIndex final : public IndexVault {
 public:
  // `svc` outlives the loop; the runtime is held weakly.
  VaultIndex(VaultService& svc, const std::shared_ptr<VaultRuntime>& rt,
             std::shared_ptr<reconcile::Coordinator> coord)
      : svc_(svc), rt_(rt), coord_(std::move(coord)) {}

  bool Current() override;
  bool SyncWanted() override;
  bool SearchWanted() override;
  uint64_t ChangeGen() override;
  void SetEmbedder(std::shared_ptr<embed::Embedder> e) override;
  void SetStatic(std::shared_ptr<embed::StaticEmbedder> s) override;
  void SetReranker(std::shared_ptr<embed::Reranker> r) override;
  std::unique_ptr<IndexPasses> NewIndexer(std::shared_ptr<embed::Embedder> embedder) override;
  void Progress(const embed::PassStats& stats) override;

 private:
  VaultService& svc_;
  const std::weak_ptr<VaultRuntime> rt_;
  const std::shared_ptr<reconcile::Coordinator> coord_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_INDEX_H_
