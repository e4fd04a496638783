// Every open vault reads the text of its scans in the background: when the vault is quiet its OCR
// loop counts the scanned pages and pictures waiting for text, opens the text reader's model when
// there are any, hands them to the vault a few at a time under the process's pass lock, tells the
// vault's windows how far it came, and closes the model again once a look finds nothing waiting or
// the model has gone unused for a minute.
//
//   VaultOcr vault(svc, rt, coord);
//   RunOcrLoop(stop, {vault, svc.models().PassMu(), SystemWaitClock(), open, release});
//
// Timing: the first look 30 s after the start, then one every 120 s while nothing waits or the
// vault is busy (a sync round wanted, a search under 3 s old); while work goes on, rounds of at
// most 4 pages and pictures 2 s apart. Opening the model is retried after 30 s, doubling to 15 min.
// Counting walks every note, so it waits for a change of the vault's change generation, or an
// hour, after a look that found nothing.
//
// Thread safety: one loop per vault, on a task of its own; its state is its own. The pass lock
// keeps its readings, other vaults' readings and the index passes one at a time in the process.
#ifndef TAVRY_TAVRY_HOST_OCR_LOOP_H_
#define TAVRY_TAVRY_HOST_OCR_LOOP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

#include "base/context.h"
#include "base/result.h"
#include "ocr/reader.h"
#include "reconcile/docimport/recognize.h"
#include "tavry/host/model_loaders.h"
#include "tavry/host/wait_clock.h"

namespace tavry {

inline constexpr char kOcrProgressEvent[] = "ocr:progress";
inline constexpr std::chrono::seconds kOcrFirstLook{30};
inline constexpr std::chrono::seconds kOcrLookEvery{120};
inline constexpr std::chrono::seconds kOcrNextRound{2};
inline constexpr std::chrono::seconds kOcrModelIdle{60};
inline constexpr std::chrono::seconds kOcrFirstRetry{30};
inline constexpr std::chrono::minutes kOcrLongestRetry{15};
// A vault whose change generation stands still after a look found nothing is counted again
// after this long.
inline constexpr std::chrono::hours kOcrRecount{1};
// Pages and pictures read in one round, pages first.
inline constexpr int kOcrRoundLimit = 4;

// What the loop needs of its vault; the coordinator's is VaultOcr (vault_ocr.h).
class OcrVault {
 public:
  virtual ~OcrVault() = default;
  // False once the runtime has another coordinator or none (it is closing).
  virtual bool Current() = 0;
  virtual bool SyncWanted() = 0;
  virtual bool SearchWanted() = 0;
  virtual uint64_t ChangeGen() = 0;
  // The scanned pages of imported documents waiting for text.
  virtual int ScansWaiting(std::stop_token stop) = 0;
  // The pictures whose text no share of the vault knows.
  virtual int ImagesWaiting(std::stop_token stop) = 0;
  // Copies picture text one share knows into the shares that lack it.
  virtual base::Result<void> CopyImageText(std::stop_token stop) = 0;
  // At most `limit` scanned pages read; `stop_test` asked before each.
  virtual reconcile::docimport::PassOutcome RecognizePages(
      std::stop_token stop, int limit, const std::function<bool()>& stop_test,
      const reconcile::docimport::PageReader& reader) = 0;
  // At most `limit` pictures read; `stop_test` asked before each.
  virtual reconcile::docimport::PassOutcome RecognizeImages(
      std::stop_token stop, int limit, const std::function<bool()>& stop_test,
      const reconcile::docimport::PageReader& reader) = 0;
  // "ocr:progress" to the vault's windows.
  virtual void Progress(const reconcile::docimport::OCRProgress& progress) = 0;
};

struct OcrLoopParts {
  OcrVault& vault;
  // Held around each round's readings: the process's pass lock.
  std::mutex& pass_mu;
  WaitClock& clock;
  // Delivers and opens the model (OpenOcrModel in the shell).
  std::function<base::Result<Loaded<ocr::Model>>(const base::Context&)> open_model;
  // Hands a closed model's memory back to the system.
  std::function<void()> release_memory;
};

// Runs until `stop`, a change of the vault's coordinator, or a build that names no text model
// (modelfetch::ErrNoModelNamed) or can run none (embed::ErrNoModel); the model is closed on the
// way out.
void RunOcrLoop(std::stop_token stop, const OcrLoopParts& p);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_OCR_LOOP_H_
