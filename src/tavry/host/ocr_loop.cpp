#include "tavry/host/ocr_loop.h"

#include <algorithm>
#include <optional>

#include "base/log.h"
#include "embed/models.h"
#include "modelfetch/spec.h"
#include "tavry/host/ocr_models.h"
#include "vlog/vlog.h"

namespace tavry {
namespace {

using Clock = WaitClock::Clock;
using reconcile::docimport::OCRProgress;
using reconcile::docimport::PageReader;
using reconcile::docimport::PassOutcome;

// The loop's model: open from the first round with work until a look finds nothing, a minute
// without use, or the loop's end; every close hands the memory back.
class HeldModel {
 public:
  explicit HeldModel(const OcrLoopParts& p) : p_(p) {}
  HeldModel(const HeldModel&) = delete;
  HeldModel& operator=(const HeldModel&) = delete;
  ~HeldModel() { Close(); }

  bool open() const { return m_.model != nullptr; }
  const ocr::Model* get() const { return m_.model.get(); }
  void Take(Loaded<ocr::Model> m) {
    Close();
    m_ = std::move(m);
    last_use_ = p_.clock.Now();
  }
  void Used() { last_use_ = p_.clock.Now(); }
  bool Idle() const { return open() && p_.clock.Now() - last_use_ > kOcrModelIdle; }
  void Close() {
    if (!open()) return;
    if (m_.close) m_.close();
    m_ = {};
    if (p_.release_memory) p_.release_memory();
  }

 private:
  const OcrLoopParts& p_;
  Loaded<ocr::Model> m_;
  Clock::time_point last_use_{};
};

// Whether the build can read no text at all, so that trying again is pointless.
bool NeverOpens(const base::Error& err) {
  return base::Is(err, modelfetch::ErrNoModelNamed) || base::Is(err, embed::ErrNoModel);
}

// One round under the pass lock: pages first, then pictures up to the round's limit; nothing
// when the vault is no longer current.
std::optional<OCRProgress> ReadRound(std::stop_token stop, const OcrLoopParts& p,
                                     const PageReader& reader) {
  OcrVault& v = p.vault;
  const auto ended = [&] { return stop.stop_requested() || v.SyncWanted() || v.SearchWanted(); };
  std::lock_guard pass(p.pass_mu);
  // The coordinator may have been replaced while the lock was held elsewhere.
  if (!v.Current()) return std::nullopt;
  PassOutcome pages = v.RecognizePages(stop, kOcrRoundLimit, ended, reader);
  if (!pages.err.ok()) base::Logf("[ocr] pages: {}", pages.err.error().Text());
  OCRProgress total = pages.progress;
  if (total.done < kOcrRoundLimit) {
    PassOutcome pictures = v.RecognizeImages(stop, kOcrRoundLimit - total.done, ended, reader);
    if (!pictures.err.ok()) base::Logf("[ocr] pictures: {}", pictures.err.error().Text());
    total.done += pictures.progress.done;
    total.left += pictures.progress.left;
  }
  return total;
}

}  // namespace

void RunOcrLoop(std::stop_token stop, const OcrLoopParts& p) {
  OcrVault& v = p.vault;
  HeldModel model(p);
  Clock::duration pause = kOcrFirstLook;
  Clock::duration backoff = kOcrFirstRetry;
  // The change generation at which a look last found nothing to do, and when. Generation 0 counts
  // too, so that scans left from an earlier session are read before the vault's first change.
  struct {
    bool set = false;
    uint64_t gen = 0;
    Clock::time_point at{};
  } idle;
  while (p.clock.Wait(stop, pause) && v.Current()) {
    if (model.Idle()) model.Close();
    pause = kOcrLookEvery;
    if (v.SyncWanted() || v.SearchWanted()) continue;
    const uint64_t gen = v.ChangeGen();
    // Pictures also arrive without a change (an attachment fetched after its note), so a vault
    // that stands still is still counted now and then.
    if (idle.set && idle.gen == gen && p.clock.Now() - idle.at < kOcrRecount) continue;
    const int waiting = v.ScansWaiting(stop) + v.ImagesWaiting(stop);
    if (base::Result<void> copied = v.CopyImageText(stop); !copied.ok()) {
      base::Logf("[ocr] copying pictures' text into a share: {}", copied.error().Text());
    }
    if (stop.stop_requested()) return;
    if (waiting == 0) {
      model.Close();
      idle = {true, gen, p.clock.Now()};
      continue;
    }
    if (!model.open()) {
      base::Result<Loaded<ocr::Model>> opened = p.open_model(base::Context{stop});
      if (!opened.ok()) {
        if (NeverOpens(opened.error()) || stop.stop_requested()) return;
        vlog::Debugf("[ocr] no model yet: {}", opened.error().Text());
        pause = backoff;
        backoff = std::min<Clock::duration>(backoff * 2, kOcrLongestRetry);
        idle.set = false;
        continue;
      }
      model.Take(std::move(opened).value());
      backoff = kOcrFirstRetry;
    }
    const Clock::time_point began = p.clock.Now();
    std::optional<OCRProgress> round =
        ReadRound(stop, p, PageReader{kOcrModelName, model.get(), OcrParams()});
    if (!round) return;
    if (round->done > 0) {
      vlog::Debugf(
          "[ocr] {} page(s) and picture(s) recognized in {}ms, {} waiting", round->done,
          std::chrono::duration_cast<std::chrono::milliseconds>(p.clock.Now() - began).count(),
          round->left);
    }
    v.Progress(*round);
    if (round->done > 0 && round->left > 0) pause = kOcrNextRound;
    idle.set = false;
    model.Used();
  }
}

}  // namespace tavry
