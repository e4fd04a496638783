// The attachment policy, the metered state, what opening a note fetches, what the interface is
// shown of one attachment, the use bookkeeping and the attachment tick.
#include <algorithm>
#include <array>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "vault/assets.h"

namespace tavry::reconcile {
namespace {

// Applies to metered networks only, and a picture of exactly this size is still fetched.
constexpr int64_t kMeteredFetchLimit = 2 * 1024 * 1024;
// A burst of openings is written down once; the tick and the close write the rest.
constexpr int64_t kUseWritePeriodMs = 10'000;

bool IsPictureMedia(std::string_view media) {
  return media.size() >= 6 && media.starts_with("image/");
}

// The extensions of pictures an interface shows in place, lower case.
bool IsPictureExtension(std::string_view text) {
  static constexpr std::array<std::string_view, 11> kPictures = {
      ".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".avif", ".bmp", ".ico", ".heic", ".jxl"};
  const size_t slash = text.rfind('/');
  const size_t dot = text.rfind('.');
  // A dot before the last slash belongs to a folder name: "pics.v2/cover" has no extension and is
  // refused, while "a/b.PNG" goes on as ".PNG" and matches once lowered.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return false;
  }
  std::string ext(text.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kPictures.begin(), kPictures.end(), ext) != kPictures.end();
}

}  // namespace

reconcile::AttachmentPolicy Coordinator::AttachmentPolicy() const {
  // Null until InstallAttachmentPolicy has stored one; callers before that get the defaults.
  auto policy = attach_->policy.load();
  return policy ? *policy : reconcile::AttachmentPolicy{};
}

void Coordinator::InstallAttachmentPolicy() {
  const localsettings::Settings s = localsettings::Load(cx_->root, cx_->seal.get());
  attach_->policy.store(std::make_shared<const reconcile::AttachmentPolicy>(
      reconcile::AttachmentPolicy{s.attachments_always, s.prefetch_on_metered, s.attachment_days}));
  attach_->use = AssetUse::Load(cx_->cfg_dir, cx_->seal.get());
}

base::Result<void> Coordinator::SetAttachmentPolicy(bool always, bool prefetch_on_metered,
                                                    int64_t days) {
  // Any negative age becomes -1, so -7 is stored as "never evict"; 0 and above pass unchanged.
  const reconcile::AttachmentPolicy policy{always, prefetch_on_metered,
                                           std::max<int64_t>(days, -1)};
  // Read before the store below, or the switch to "always" could not be told from a policy that
  // already had it.
  const bool was_always = AttachmentPolicy().always;
  // The settings are written first: if that fails, the error returns here and the policy in force
  // stays as it was.
  TAVRY_RETURN_IF_ERROR(
      localsettings::Update(cx_->root, cx_->seal.get(), [&](localsettings::Settings& s) {
        s.attachments_always = policy.always;
        s.prefetch_on_metered = policy.prefetch_on_metered;
        s.attachment_days = policy.days;
      }));
  attach_->policy.store(std::make_shared<const reconcile::AttachmentPolicy>(policy));
  cx_->docs->assets().SetAttachmentsAlways(policy.always || cx_->engine->PlainFiles());
  // Only the change from off to on asks for a round; setting "always" again, or having no node to
  // fetch from, does not.
  if (policy.always && !was_always && !cx_->cloud.CloudURL().empty()) {
    base::Logf("[sync] a whole-vault round: attachments set to always");
    cx_->cloud.PokeSyncSoon();
  }
  return base::Ok();
}

void Coordinator::SetNetworkMetered(bool metered) {
  // The exchange hands back the old state in one step, so of several calls reporting the end of
  // metering only one starts a prefetch.
  const bool was = attach_->metered.exchange(metered);
  if (was && !metered) Background([this] { Prefetch(); });
}

bool Coordinator::NetworkMetered() const { return attach_->metered; }

bool Coordinator::FetchOnOpen(std::string_view text, const vsync::AssetRef& ref) {
  auto manifest = cx_->docs->assets().AssetManifestOf(ref);
  // Without a manifest neither type nor size is known, so the name alone decides and the metered
  // limit is not applied.
  if (!manifest.ok()) return IsPictureExtension(text);
  // With a manifest the name no longer counts: a 3 MiB "image/png" is fetched on an unmetered
  // network but not on a metered one, and a PDF on neither.
  return IsPictureMedia(manifest->media_type) &&
         (!attach_->metered || manifest->size <= kMeteredFetchLimit);
}

reconcile::AssetInfo Coordinator::AssetInfo(std::string_view text) {
  reconcile::AssetInfo info;
  auto ref = AssetRefOf(text);
  if (!ref) return info;
  if (auto manifest = cx_->docs->assets().AssetManifestOf(*ref); manifest.ok()) {
    info.known = true;
    info.size = manifest->size;
    info.media_type = manifest->media_type;
  }
  info.here = cx_->docs->assets().HasAssetWhole(*ref);
  // What follows describes an attachment that is not here, so for a held one those fields keep
  // their defaults.
  if (info.here) return info;
  info.offline = cx_->cloud.CloudURL().empty();
  info.tap_to_load = !FetchOnOpen(text, *ref);
  if (auto found = ThumbFor(*ref); found && cx_->docs->assets().HasAssetWhole(found->thumb)) {
    info.thumb = "tavry-asset:" + base::Hex(found->thumb) + ".jpg";
  }
  return info;
}

int64_t Coordinator::UseNow() const {
  // Get takes one snapshot, so the clock tested is the clock called even if the hook is replaced
  // meanwhile.
  if (auto clock = attach_->use_clock.Get()) return (*clock)();
  return base::NowUnixMillis();
}

void Coordinator::TouchAsset(const vsync::AssetRef& ref) {
  if (attach_->use) attach_->use->TouchAsset(UseNow(), ref);
}

void Coordinator::NoteOpened(std::string_view ref_text, const vsync::NoteID& note) {
  if (!attach_->use) return;
  // One reading serves the note and its attachments, so they carry the same time of use.
  const int64_t now = UseNow();
  attach_->use->TouchNote(now, note);
  for (const std::string& target :
       vault::TargetsIn(ref_text, vault::TargetPatterns::kMarkdownAndSvg)) {
    auto ref = AssetRefOf(target);
    // Targets that are no attachment reference, or are not held whole, leave no use record.
    if (ref && cx_->docs->assets().HasAssetWhole(*ref)) attach_->use->TouchAsset(now, *ref);
  }
  (void)attach_->use->PersistUnlessRecent(now, kUseWritePeriodMs);
}

void Coordinator::PersistAssetUse() {
  if (!attach_->use) return;
  if (auto written = attach_->use->Persist(); !written.ok()) {
    base::Logf("[assets] writing down what was used: {}", written.error().Text());
  }
}

void Coordinator::AttachmentTick() {
  AdoptDirtyAssets();
  PersistAssetUse();
  // Adopting and writing down use go on while sync is paused; prefetch, eviction and thumbnails
  // wait.
  if (cx_->cloud.Paused()) return;
  const int64_t now = UseNow();
  if (PrefetchDue(now) && PrefetchAllowed()) Background([this] { Prefetch(); });
  if (EvictDue(now)) Background([this] { EvictUnused(); });
  // Goes by the system clock, so a use clock that was set moves prefetch and eviction but not
  // thumbnails.
  if (ThumbsDue(base::NowUnixMillis())) Background([this] { MakeThumbsInBackground(); });
}

void Coordinator::RemoteChangedForPrefetch(const vsync::NoteID& note) {
  derived_->thumbs_current = false;
  std::lock_guard lock(attach_->changed_mu);
  // A set, so a note changed many times between two prefetches is handed over once.
  attach_->changed_by_others.insert(note);
}

std::vector<vsync::NoteID> Coordinator::TakeChangedByOthers() {
  std::lock_guard lock(attach_->changed_mu);
  // Copy and clear share one hold of the lock; a note inserted between them would otherwise be
  // lost. The caller then has the only list of these notes.
  std::vector<vsync::NoteID> out(attach_->changed_by_others.begin(),
                                 attach_->changed_by_others.end());
  attach_->changed_by_others.clear();
  return out;
}

}  // namespace tavry::reconcile
