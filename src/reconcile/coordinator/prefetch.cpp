// Prefetch: the pictures of notes opened lately and of notes other devices changed, fetched
// before they are opened, within a budget per run.
#include <set>

#include "base/crypto.h"
#include "base/log.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sole_run.h"
#include "vault/assets.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

constexpr int64_t kPrefetchDueMs = 30 * 60 * 1000;
constexpr int64_t kRecentMs = 14ll * 24 * 60 * 60 * 1000;
// 16 MiB for one attachment. A larger one is skipped and the run goes on, unlike the run's budget,
// which ends it.
constexpr int64_t kPrefetchLargest = 16ll << 20;

}  // namespace

// Changes from other devices make a run due at once. Otherwise the wait counts from the last run
// that passed its PrefetchAllowed check, since Prefetch stamps last_prefetch_ms only after it.
bool Coordinator::PrefetchDue(int64_t now_ms) {
  {
    std::lock_guard lock(attach_->changed_mu);
    if (!attach_->changed_by_others.empty()) return true;
  }
  return now_ms - attach_->last_prefetch_ms >= kPrefetchDueMs;
}

bool Coordinator::PrefetchAllowed() const {
  if (cx_->cloud.CloudURL().empty() || cx_->cloud.Paused()) return false;
  return !attach_->metered || AttachmentPolicy().prefetch_on_metered;
}

void Coordinator::SetAssetLandedHandler(std::function<void(const std::string&)> fn) {
  attach_->landed.Set(std::move(fn));
}

void Coordinator::SetPowerSource(std::function<bool()> fn) { attach_->power.Set(std::move(fn)); }

void Coordinator::SetUseClock(std::function<int64_t()> fn) {
  attach_->use_clock.Set(std::move(fn));
}

// With no power source installed the device counts as on mains, so page pictures are still
// prefetched.
bool Coordinator::OnMains() const {
  auto power = attach_->power.Get();
  return power ? (*power)() : true;
}

// Fetches the picture's recorded thumbnail when it is not held whole; whether it arrived.
bool Coordinator::FetchThumbOf(const vsync::AssetRef& picture) {
  auto found = ThumbFor(picture);
  if (!found || cx_->docs->HasAssetWhole(found->thumb)) return false;
  return FetchAsset(found->thumb, found->scope).ok();
}

void Coordinator::Prefetch() {
  const SoleRun run(attach_->prefetching);
  if (!run) return;
  if (!PrefetchAllowed()) return;
  const int64_t now = UseNow();
  attach_->last_prefetch_ms = now;
  if (!cx_->ring || !attach_->use) return;
  // Recently opened notes go first and have first claim on the budget. The order also matters for
  // page pictures, which are fetched only for recent notes: a page met first through a note that
  // is merely changed would be marked seen and then passed over for the recent one.
  std::vector<vsync::NoteID> notes = attach_->use->NotesOpenedSince(now - kRecentMs);
  const std::set<vsync::NoteID> recent(notes.begin(), notes.end());
  for (const vsync::NoteID& note : TakeChangedByOthers()) notes.push_back(note);
  const bool mains = OnMains();
  std::set<vsync::AssetRef> seen;
  int64_t used = 0;
  for (const vsync::NoteID& note : notes) {
    // Asked again for each note, so a pause, a close or a switch to a metered connection ends the
    // run at the next note.
    if (cx_->Closing() || !PrefetchAllowed()) return;
    auto text = notes_->ProjectionRefText(note);
    if (!text) continue;
    for (const std::string& target :
         vault::TargetsIn(*text, vault::TargetPatterns::kMarkdownAndSvg)) {
      auto ref = AssetRefOf(target);
      if (!ref || seen.contains(*ref) || cx_->docs->HasAssetWhole(*ref)) continue;
      // Marked before any fetch, so a picture that fails or is too large is tried once per run,
      // however many notes show it.
      seen.insert(*ref);
      // The thumbnail comes before the size and type checks, so a picture too large to prefetch
      // can still get one. The handler is told the picture's reference, not the thumbnail's, and
      // these bytes are not counted in `used`.
      if (FetchThumbOf(*ref)) attach_->landed(base::Hex(*ref));
      auto manifest = cx_->docs->AssetManifestOf(*ref);
      if (!manifest.ok() || manifest->size > kPrefetchLargest) continue;
      const bool page = manifest->media_type == kPageMediaType && mains && recent.contains(note);
      const bool picture =
          manifest->media_type.size() >= 6 && manifest->media_type.starts_with("image/");
      if (!page && !picture) continue;
      // The first picture that does not fit ends the whole run: with 4 MiB left, a 6 MiB picture
      // stops it even if a 1 MiB one follows. Failed fetches cost nothing, as `used` grows only
      // after a success.
      if (used + manifest->size > attach_->prefetch_budget) return;
      if (auto fetched = FetchAsset(*ref, cx_->ring->ScopeOf(note)); !fetched.ok()) {
        base::Logf("[assets] prefetching for note {}: {}", vsync::ShortHex(note),
                   fetched.error().Text());
        continue;
      }
      attach_->landed(base::Hex(*ref));
      used += manifest->size;
    }
  }
}

}  // namespace tavry::reconcile
