// The attachment policy, what opening a note fetches, the power source and the use bookkeeping.
#include "reconcile/coordinator/assets/attachment_rules.h"

#include <algorithm>
#include <array>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/context.h"
#include "vault/assets.h"

namespace tavry::reconcile {
namespace {

// Inclusive: an attachment of exactly 2,097,152 bytes is still fetched on a metered network, one
// byte more is not.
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
  // A dot before the last slash belongs to a folder: in "a.png/c" the dot is at 1 and the slash at
  // 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return false;
  }
  std::string ext(text.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kPictures.begin(), kPictures.end(), ext) != kPictures.end();
}

}  // namespace

reconcile::AttachmentPolicy AttachmentRules::AttachmentPolicy() const {
  // The policy is read as one whole object, so a caller cannot see the days of one policy with the
  // flags of another.
  auto policy = cx_.attach.policy.load();
  return policy ? *policy : reconcile::AttachmentPolicy{};
}

void AttachmentRules::InstallAttachmentPolicy() {
  const localsettings::Settings s = localsettings::Load(cx_.root, cx_.seal.get());
  cx_.attach.policy.store(std::make_shared<const reconcile::AttachmentPolicy>(
      reconcile::AttachmentPolicy{s.attachments_always, s.prefetch_on_metered, s.attachment_days}));
  cx_.attach.use = AssetUse::Load(cx_.cfg_dir, cx_.seal.get());
}

base::Result<void> AttachmentRules::SetAttachmentPolicy(bool always, bool prefetch_on_metered,
                                                        int64_t days) {
  // Days are clamped once, before both the write and the install, so disk and memory agree: -5
  // becomes -1 in both.
  const reconcile::AttachmentPolicy policy{always, prefetch_on_metered,
                                           std::max<int64_t>(days, -1)};
  // Must be read before the new policy is stored below, or the switch from off to on could not be
  // seen.
  const bool was_always = AttachmentPolicy().always;
  // Writing comes first: on an error the function returns here, and the policy in force is
  // untouched.
  TAVRY_RETURN_IF_ERROR(
      localsettings::Update(cx_.root, cx_.seal.get(), [&](localsettings::Settings& s) {
        s.attachments_always = policy.always;
        s.prefetch_on_metered = policy.prefetch_on_metered;
        s.attachment_days = policy.days;
      }));
  cx_.attach.policy.store(std::make_shared<const reconcile::AttachmentPolicy>(policy));
  // Plain files keep attachments whole too, so switching `always` off has no effect on this flag
  // while they are on.
  cx_.docs->assets().SetAttachmentsAlways(policy.always || cx_.engine->PlainFiles());
  if (policy.always && !was_always && !cx_.cloud.CloudURL().empty()) {
    base::Logf("[sync] a whole-vault round: attachments set to always");
    cx_.cloud.PokeSyncSoon();
  }
  return base::Ok();
}

bool AttachmentRules::NetworkMetered() const { return cx_.attach.metered; }

bool AttachmentRules::FetchOnOpen(std::string_view text, const vsync::AssetRef& ref) {
  auto manifest = cx_.docs->assets().AssetManifestOf(ref);
  // Without a manifest the size is unknown, so the metered limit is not applied and the extension
  // alone decides.
  if (!manifest.ok()) return IsPictureExtension(text);
  // A manifest outranks the text: a PDF named "x.png" is not fetched.
  return IsPictureMedia(manifest->media_type) &&
         (!cx_.attach.metered || manifest->size <= kMeteredFetchLimit);
}

int64_t AttachmentRules::UseNow() const {
  if (auto clock = cx_.attach.use_clock.Get()) return (*clock)();
  return base::NowUnixMillis();
}

void AttachmentRules::TouchAsset(const vsync::AssetRef& ref) {
  // The use record is null until InstallAttachmentPolicy has loaded it; until then uses are
  // dropped.
  if (cx_.attach.use) cx_.attach.use->TouchAsset(UseNow(), ref);
}

void AttachmentRules::NoteOpened(std::string_view ref_text, const vsync::NoteID& note) {
  if (!cx_.attach.use) return;
  // One time serves the note and its attachments, so they carry equal stamps.
  const int64_t now = UseNow();
  cx_.attach.use->TouchNote(now, note);
  for (const std::string& target :
       vault::TargetsIn(ref_text, vault::TargetPatterns::kMarkdownAndSvg)) {
    auto ref = AssetRefOf(target);
    // An attachment not held whole was not shown from here, so its use is not recorded.
    if (ref && cx_.docs->assets().HasAssetWhole(*ref)) cx_.attach.use->TouchAsset(now, *ref);
  }
  (void)cx_.attach.use->PersistUnlessRecent(now, kUseWritePeriodMs);
}

void AttachmentRules::PersistAssetUse() {
  // Nothing was loaded, so there is nothing to write.
  if (!cx_.attach.use) return;
  if (auto written = cx_.attach.use->Persist(); !written.ok()) {
    base::Logf("[assets] writing down what was used: {}", written.error().Text());
  }
}

void AttachmentRules::SetPowerSource(std::function<bool()> fn) {
  cx_.attach.power.Set(std::move(fn));
}

void AttachmentRules::SetUseClock(std::function<int64_t()> fn) {
  cx_.attach.use_clock.Set(std::move(fn));
}

bool AttachmentRules::OnMains() const {
  // The hook is asked anew on each call, so a change of power source shows at the next one.
  auto power = cx_.attach.power.Get();
  return power ? (*power)() : true;
}

}  // namespace tavry::reconcile
