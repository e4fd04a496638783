/*
 * Connects an OCR loop to one vault's coordinator and builds the pass that runs such a loop. Page
 * work goes through VaultDocuments::With and picture work through BackgroundWait. Each of those
 * calls first fills a local with the answer to give if the callback does not run, and the callback
 * then overwrites it. The pass from OcrPass makes its vault view on the stack of each run, so the
 * view lives as long as the loop it serves.
 */
#include "tavry/host/vault_ocr.h"

#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/assets/vault_documents.h"
#include "reconcile/coordinator/attachment_errors.h"
#include "tavry/host/vault_runtime.h"
#include "tavry/host/vault_service.h"

namespace tavry {

using reconcile::VaultDocuments;
using reconcile::docimport::PassOutcome;

// The coordinator is copied into coord_ before it is moved into index_. This relies on index_
// being declared after coord_ in the class, since members are initialised in declaration order.
VaultOcr::VaultOcr(VaultService& svc, const std::shared_ptr<VaultRuntime>& rt,
                   std::shared_ptr<reconcile::Coordinator> coord)
    : svc_(svc), rt_(rt), coord_(coord), index_(svc, rt, std::move(coord)) {}

int VaultOcr::ScansWaiting(std::stop_token stop) {
  // Zero stands if the callback does not run, so a refused call reads as nothing waiting.
  int waiting = 0;
  (void)VaultDocuments::With(
      *coord_, [&](VaultDocuments& docs) { waiting = docs.ScansWaiting(base::Context{stop}); });
  return waiting;
}

int VaultOcr::ImagesWaiting(std::stop_token stop) {
  int waiting = 0;
  (void)coord_->BackgroundWait([&] { waiting = coord_->pictures().ImagesWaiting(stop); });
  return waiting;
}

base::Result<void> VaultOcr::CopyImageText(std::stop_token stop) {
  // The outcome of BackgroundWait is dropped, so this starting value is what tells the loop that
  // the work was refused.
  base::Result<void> out = reconcile::ErrVaultClosing;
  (void)coord_->BackgroundWait([&] { out = coord_->pictures().CopyImageText(stop); });
  return out;
}

PassOutcome VaultOcr::RecognizePages(std::stop_token stop, int limit,
                                     const std::function<bool()>& stop_test,
                                     const reconcile::docimport::PageReader& reader) {
  PassOutcome out{{}, reconcile::ErrVaultClosing};
  (void)VaultDocuments::With(*coord_, [&](VaultDocuments& docs) {
    out = docs.RecognizePages(base::Context{stop}, limit, stop_test, reader);
  });
  return out;
}

PassOutcome VaultOcr::RecognizeImages(std::stop_token stop, int limit,
                                      const std::function<bool()>& stop_test,
                                      const reconcile::docimport::PageReader& reader) {
  PassOutcome out{{}, reconcile::ErrVaultClosing};
  (void)coord_->BackgroundWait(
      [&] { out = coord_->pictures().RecognizeImages(stop, limit, stop_test, reader); });
  return out;
}

void VaultOcr::Progress(const reconcile::docimport::OCRProgress& progress) {
  std::shared_ptr<VaultRuntime> rt = rt_.lock();
  // Holding the runtime weakly lets it go while a loop still reports; progress that arrives
  // afterwards is dropped.
  if (rt == nullptr) return;
  // The event takes an array of arguments, here a single object: 3 done and 7 left give
  // [{"done":3,"left":7}].
  svc_.EmitFor(rt, kOcrProgressEvent,
               appshell::Json::array({{{"done", progress.done}, {"left", progress.left}}}));
}

IndexPass OcrPass(VaultService& svc, WaitClock& clock,
                  std::function<base::Result<Loaded<ocr::Model>>(const base::Context&)> open) {
  // The service and the clock are captured by reference and must outlive the returned pass; the
  // opener is owned by it and stays there for later runs.
  return [&svc, &clock, open = std::move(open)](std::stop_token stop, const RuntimePtr& rt) {
    std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
    // A runtime without a coordinator ends the run here, before any loop starts.
    if (c == nullptr) return;
    VaultOcr vault(svc, rt, std::move(c));
    RunOcrLoop(stop, {.vault = vault,
                      .pass_mu = svc.models().PassMu(),
                      .clock = clock,
                      .open_model = open,
                      .release_memory = svc.models().loaders().release_memory});
  };
}

}  // namespace tavry
