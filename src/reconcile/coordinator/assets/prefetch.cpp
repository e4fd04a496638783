// Prefetch: the pictures of notes opened lately and of notes other devices changed, fetched
// before they are opened, within a budget per run.
#include <set>

#include "base/crypto.h"
#include "base/log.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sole_run.h"
#include "vault/assets.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

constexpr int64_t kPrefetchDueMs = 30 * 60 * 1000;
// Fourteen days: notes opened within them are looked at in each run that gets that far.
constexpr int64_t kRecentMs = 14ll * 24 * 60 * 60 * 1000;
// 16 MiB, or 16,777,216 bytes. An attachment of exactly this size is still fetched; one byte more
// is passed over.
constexpr int64_t kPrefetchLargest = 16ll << 20;

}  // namespace

void AssetFetcher::SetNetworkMetered(bool metered) {
  // The exchange hands back the old value in the same step, so of two threads reporting the end of
  // a metered spell just one starts a run.
  const bool was = cx_.attach.metered.exchange(metered);
  if (was && !metered) cx_.handlers.Start([this] { Prefetch(); });
}

// Text that is no reference gives the defaults. For an attachment held whole, the answer ends
// before the fields about fetching, which keep their defaults.
reconcile::AssetInfo AssetFetcher::AssetInfo(std::string_view text) {
  reconcile::AssetInfo info;
  auto ref = AssetRefOf(text);
  if (!ref) return info;
  // The manifest can be here before the pieces are, so known may be true while here is false.
  if (auto manifest = cx_.docs->assets().AssetManifestOf(*ref); manifest.ok()) {
    info.known = true;
    info.size = manifest->size;
    info.media_type = manifest->media_type;
  }
  info.here = cx_.docs->assets().HasAssetWhole(*ref);
  if (info.here) return info;
  info.offline = cx_.cloud.CloudURL().empty();
  info.tap_to_load = !rules_.FetchOnOpen(text, *ref);
  // A thumbnail is named only when it is whole here, so the page is not sent to one that would
  // need fetching first.
  if (auto found = pictures_.ThumbFor(*ref);
      found && cx_.docs->assets().HasAssetWhole(found->thumb)) {
    info.thumb = "tavry-asset:" + base::Hex(found->thumb) + ".jpg";
  }
  return info;
}

void AssetFetcher::RemoteChangedForPrefetch(const vsync::NoteID& note) {
  pictures_.ThumbsStale();
  base::MutexLock lock(cx_.attach.changed_mu);
  cx_.attach.changed_by_others.insert(note);
}

// Copied and emptied under one lock: a note inserted between two separate steps would be cleared
// without having been handed out.
std::vector<vsync::NoteID> AssetFetcher::TakeChangedByOthers() {
  base::MutexLock lock(cx_.attach.changed_mu);
  std::vector<vsync::NoteID> out(cx_.attach.changed_by_others.begin(),
                                 cx_.attach.changed_by_others.end());
  cx_.attach.changed_by_others.clear();
  return out;
}

// A change from another device makes a run due at once; otherwise it is due when 30 minutes have
// passed since the last one, the exact minute included.
bool AssetFetcher::PrefetchDue(int64_t now_ms) {
  {
    base::MutexLock lock(cx_.attach.changed_mu);
    if (!cx_.attach.changed_by_others.empty()) return true;
  }
  return now_ms - cx_.attach.last_prefetch_ms >= kPrefetchDueMs;
}

// Prefetch asks this again before every note, so a pause or a metered network takes effect in the
// middle of a run.
bool AssetFetcher::PrefetchAllowed() const {
  if (cx_.cloud.CloudURL().empty() || cx_.cloud.Paused()) return false;
  return !cx_.attach.metered || rules_.AttachmentPolicy().prefetch_on_metered;
}

void AssetFetcher::SetAssetLandedHandler(std::function<void(const std::string&)> fn) {
  cx_.attach.landed.Set(std::move(fn));
}

// Fetches the picture's recorded thumbnail when it is not held whole; whether it arrived.
bool AssetFetcher::FetchThumbOf(const vsync::AssetRef& picture) {
  auto found = pictures_.ThumbFor(picture);
  if (!found || cx_.docs->assets().HasAssetWhole(found->thumb)) return false;
  // Fetched through the scope whose record named it, which need not be the scope of the note that
  // shows the picture.
  return assets_.FetchAsset(found->thumb, found->scope).ok();
}

void AssetFetcher::Prefetch() {
  const SoleRun run(cx_.attach.prefetching);
  if (!run) return;
  if (!PrefetchAllowed()) return;
  const int64_t now = rules_.UseNow();
  // Stamped before any work, so a run that ends early still counts as the last one.
  cx_.attach.last_prefetch_ms = now;
  if (!cx_.ring || !cx_.attach.use) return;
  std::vector<vsync::NoteID> notes = cx_.attach.use->NotesOpenedSince(now - kRecentMs);
  // Taken before the notes changed by others are added, because whole page files are fetched just
  // for notes opened here. Those also come first in the list and so have first call on the budget.
  const std::set<vsync::NoteID> recent(notes.begin(), notes.end());
  for (const vsync::NoteID& note : TakeChangedByOthers()) notes.push_back(note);
  const bool mains = rules_.OnMains();
  std::set<vsync::AssetRef> seen;
  int64_t used = 0;
  for (const vsync::NoteID& note : notes) {
    if (cx_.Closing() || !PrefetchAllowed()) return;
    auto text = notes_.ProjectionRefText(note);
    if (!text) continue;
    for (const std::string& target :
         vault::TargetsIn(*text, vault::TargetPatterns::kMarkdownAndSvg)) {
      auto ref = AssetRefOf(target);
      if (!ref || seen.contains(*ref) || cx_.docs->assets().HasAssetWhole(*ref)) continue;
      // Marked before the checks on size and type, so an attachment named by several notes is
      // tried once in a run, even when it fails.
      seen.insert(*ref);
      // Announced under the picture's digest, since that is what the note names. The thumbnail's
      // size is not charged to the budget.
      if (FetchThumbOf(*ref)) cx_.attach.landed(base::Hex(*ref));
      auto manifest = cx_.docs->assets().AssetManifestOf(*ref);
      if (!manifest.ok() || manifest->size > kPrefetchLargest) continue;
      const bool page = manifest->media_type == kPageMediaType && mains && recent.contains(note);
      const bool picture =
          manifest->media_type.size() >= 6 && manifest->media_type.starts_with("image/");
      if (!page && !picture) continue;
      // The first one that does not fit ends the run: with a budget of 100 and 80 used, a picture
      // of 30 stops it, even if one of 10 would follow.
      if (used + manifest->size > cx_.attach.prefetch_budget) return;
      // A failed fetch charges nothing to the budget, and the run goes on with the next target.
      if (auto fetched = assets_.FetchAsset(*ref, cx_.ring->ScopeOf(note)); !fetched.ok()) {
        base::Logf("[assets] prefetching for note {}: {}", vsync::ShortHex(note),
                   fetched.error().Text());
        continue;
      }
      cx_.attach.landed(base::Hex(*ref));
      used += manifest->size;
    }
  }
}

}  // namespace tavry::reconcile
