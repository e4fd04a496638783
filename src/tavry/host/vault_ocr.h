// The OCR loop's view of an open vault's coordinator: its scanned pages through the vault's
// documents part, its pictures through the picture work, each call counted by the coordinator so
// that its close waits for a reading that runs and refuses one that comes later.
//
//   VaultOcr vault(svc, rt, coord);
//   RunOcrLoop(stop, {vault, svc.models().PassMu(), SystemWaitClock(), open, release});
//
// Thread safety: one loop uses it.
#ifndef TAVRY_TAVRY_HOST_VAULT_OCR_H_
#define TAVRY_TAVRY_HOST_VAULT_OCR_H_

#include <memory>

#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/background_passes.h"
#include "tavry/host/ocr_loop.h"
#include "tavry/host/vault_index.h"

namespace tavry {

class VaultOcr final : public OcrVault {
 public:
  // `svc` outlives the loop; the runtime is held weakly.
  VaultOcr(VaultService& svc, const std::shared_ptr<VaultRuntime>& rt,
           std::shared_ptr<reconcile::Coordinator> coord);

  bool Current() override { return index_.Current(); }
  bool SyncWanted() override { return index_.SyncWanted(); }
  bool SearchWanted() override { return index_.SearchWanted(); }
  uint64_t ChangeGen() override { return index_.ChangeGen(); }
  int ScansWaiting(std::stop_token stop) override;
  int ImagesWaiting(std::stop_token stop) override;
  base::Result<void> CopyImageText(std::stop_token stop) override;
  reconcile::docimport::PassOutcome RecognizePages(
      std::stop_token stop, int limit, const std::function<bool()>& stop_test,
      const reconcile::docimport::PageReader& reader) override;
  reconcile::docimport::PassOutcome RecognizeImages(
      std::stop_token stop, int limit, const std::function<bool()>& stop_test,
      const reconcile::docimport::PageReader& reader) override;
  void Progress(const reconcile::docimport::OCRProgress& progress) override;

 private:
  VaultService& svc_;
  const std::weak_ptr<VaultRuntime> rt_;
  const std::shared_ptr<reconcile::Coordinator> coord_;
  VaultIndex index_;  // the same questions the index loop asks
};

// The picture-text pass: each vault's OCR loop waiting by `clock` (which outlives the passes), its
// model opened by `open`, under the pass lock of the service's models.
IndexPass OcrPass(VaultService& svc, WaitClock& clock,
                  std::function<base::Result<Loaded<ocr::Model>>(const base::Context&)> open);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_OCR_H_
