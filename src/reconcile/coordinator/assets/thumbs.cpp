// Thumbnails of the pictures notes embed: planned from every note's pictures and each scope's
// derived entries, made from pictures held whole here (or copied from a scope that has one), and
// recorded in the derived documents so that every device and member shows the same one.
#include <sstream>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/error_list.h"
#include "base/log.h"
#include "base/path.h"
#include "base/quote.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sole_run.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "thumb/thumb.h"

namespace tavry::reconcile {
namespace {

// The bound is inclusive and compares the size the manifest states: in the tests a 20,000 byte
// JPEG is passed over and a 30,000 byte one gets a thumbnail.
constexpr int64_t kThumbMinSource = 24'576;
constexpr size_t kThumbMaxBytes = 65'536;
constexpr int64_t kThumbDueMs = 120'000;
constexpr int kThumbRunLimit = 200;

bool Thumbable(const vsync::AssetManifest& m) {
  return m.size >= kThumbMinSource &&
         (m.media_type == "image/gif" || m.media_type == "image/png" ||
          m.media_type == "image/jpeg" || m.media_type == "image/webp");
}

std::string ThumbText(const vsync::AssetRef& ref) {
  return "tavry-asset:" + base::Hex(ref) + ".jpg";
}

void AddOnce(std::vector<vsync::ScopeID>& scopes, const vsync::ScopeID& scope) {
  if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) scopes.push_back(scope);
}

}  // namespace

// The wait counts from the start of the last run, not its end: 119,999 ms after it this is still
// false, at 120,000 ms true. A run that left nothing behind keeps it false for as long as
// thumbs_current stays set.
bool PictureWork::ThumbsDue(int64_t now_ms) const {
  if (derived_.thumbs_current || cx_.ReadOnlyCopy()) return false;
  return now_ms - derived_.last_thumbs_ms >= kThumbDueMs;
}

void PictureWork::MakeThumbsInBackground() {
  if (auto run = MakeThumbnails(0); !run.error.ok()) {
    base::Logf("[assets] making thumbnails: {}", run.error.error().Text());
  }
}

// Gathers the entries of all jobs first and writes them together at the end. A call that finds
// another run in progress returns a count of 0 and no error.
Counted PictureWork::MakeThumbnails(int limit) {
  const SoleRun run(derived_.thumbs_running);
  if (!run) return {0, base::Ok()};
  // Set before the work, and the end of the run can only clear it, so a false written by other
  // code meanwhile is not overwritten.
  derived_.thumbs_current = true;
  derived_.last_thumbs_ms = base::NowUnixMillis();
  if (limit <= 0) limit = kThumbRunLimit;

  DerivedWrites writes;
  base::ErrorList errors;
  int made = 0;
  bool left = false;
  for (const DerivedJob& job : ThumbJobs()) {
    const std::string key = base::Hex(job.ref);
    std::string thumb = job.known.thumb;
    if (thumb.empty()) {
      // Skips the job instead of leaving the loop, because later jobs may have a known thumbnail
      // that needs only copying, which the limit does not count. With a limit of 2 and three new
      // pictures, the third sets left.
      if (made >= limit || cx_.Closing() || links_.SyncWanted()) {
        left = true;
        continue;
      }
      auto fresh = MakeThumb(job.ref);
      // A failure neither uses up the limit nor sets left, so a picture that cannot be decoded
      // does not by itself make the next run due.
      if (!fresh.ok()) {
        errors.Add(fresh.error());
        continue;
      }
      thumb = *std::move(fresh);
      ++made;
    }
    for (const vsync::ScopeID& scope : job.missing) writes[scope][key].thumb = thumb;
  }
  // Runs even when some pictures failed, so the thumbnails that were made are still recorded.
  errors.Add(WriteDerivedAll(writes, &notedoc::Derived::thumb));
  if (left) derived_.thumbs_current = false;
  return {made, errors.Joined()};
}

std::vector<PictureWork::DerivedJob> PictureWork::ThumbJobs() {
  if (cx_.ReadOnlyCopy()) return {};
  std::vector<DerivedJob> kept;
  for (DerivedJob& job :
       DerivedJobs(Thumbable, &notedoc::Derived::thumb, [this] { return cx_.Closing(); })) {
    auto known = AssetRefOf(job.known.thumb);
    // Making a thumbnail needs the whole picture here. Copying a known one needs just the
    // thumbnail, so the picture itself may be absent. A recorded text that does not parse as a
    // reference drops the job.
    const bool held = job.known.thumb.empty() ? cx_.docs->assets().HasAssetWhole(job.ref)
                                              : known && cx_.docs->assets().HasAssetWhole(*known);
    if (held) kept.push_back(std::move(job));
  }
  return kept;
}

base::Result<std::string> PictureWork::MakeThumb(const vsync::AssetRef& picture) {
  TAVRY_ASSIGN_OR_RETURN(const std::string bytes, AssetBytes(picture, kMaxPictureRead));
  return StoreThumb(bytes);
}

base::Result<std::string> PictureWork::StoreThumb(std::string_view picture) {
  TAVRY_ASSIGN_OR_RETURN(const std::string jpeg, thumb::Make(picture));
  // Checked before the import, so an oversized JPEG is never stored; exactly 65,536 bytes still
  // passes.
  if (jpeg.size() > kThumbMaxBytes) return ErrThumbTooLarge;
  std::istringstream in(jpeg);
  // The media type is the thumbnail's own, not image/jpeg, so Thumbable turns a thumbnail down as
  // a source.
  TAVRY_ASSIGN_OR_RETURN(const vsync::AssetRef ref,
                         assets_.ImportAsset(in, std::string(kThumbMediaType)));
  return ThumbText(ref);
}

// The home scope is asked first, then the held ones, and the first entry with a readable reference
// wins. Whether the thumbnail's bytes are here is left to the caller, as EmbedThumb checks.
std::optional<PictureWork::FoundThumb> PictureWork::ThumbFor(const vsync::AssetRef& picture) {
  if (!cx_.ring) return std::nullopt;
  std::vector<vsync::ScopeID> scopes{cx_.ring->HomeScope()};
  for (const vsync::ScopeID& s : cx_.seams.carriage->HeldScopes()) AddOnce(scopes, s);
  const std::string key = base::Hex(picture);
  for (const vsync::ScopeID& scope : scopes) {
    auto entries = DerivedOf(scope);
    auto it = entries->find(key);
    if (it == entries->end()) continue;
    if (auto thumb = AssetRefOf(it->second.thumb)) return FoundThumb{*thumb, scope};
  }
  return std::nullopt;
}

std::string PictureWork::EmbedThumb(std::string_view ref_text) {
  auto picture = AssetRefOf(ref_text);
  if (!picture) return "";
  auto found = ThumbFor(*picture);
  if (!found || !cx_.docs->assets().HasAssetWhole(found->thumb)) return "";
  return ThumbText(found->thumb);
}

base::Result<std::string> PictureWork::PutThumbnail(const std::string& rel,
                                                    std::string_view ref_text,
                                                    std::string_view bytes) {
  auto picture = AssetRefOf(ref_text);
  if (!picture)
    return base::Error::New("reconcile: " + base::Quote(ref_text) + " is not a reference");
  auto note = cx_.index.IDForPath(rel);
  if (!note || cx_.ReadOnlyCopy() || !c_.MayWriteFolder(base::DirPath(rel))) {
    return base::Error::New("reconcile: a thumbnail for this embed cannot be recorded here");
  }
  const std::string key = base::Hex(*picture);
  std::string thumb;
  std::vector<vsync::ScopeID> missing;
  // The first thumbnail found serves the scopes that lack one. If home has T and a second scope
  // has none, missing holds the second, T is copied there and the page's bytes are never examined.
  for (const vsync::ScopeID& scope : DerivedScopes(*note)) {
    auto entries = DerivedOf(scope);
    auto it = entries->find(key);
    if (it != entries->end() && !it->second.thumb.empty()) {
      if (thumb.empty()) thumb = it->second.thumb;
    } else {
      missing.push_back(scope);
    }
  }
  if (missing.empty()) return thumb;
  if (thumb.empty()) {
    TAVRY_ASSIGN_OR_RETURN(const std::string source, PictureBytesFor(*picture, bytes));
    TAVRY_ASSIGN_OR_RETURN(thumb, StoreThumb(source));
  }
  DerivedWrites writes;
  for (const vsync::ScopeID& scope : missing) writes[scope][key].thumb = thumb;
  base::Result<void> written = base::Ok();
  // Run returns false without having done the write, and written would then still hold its initial
  // Ok, so this result must be tested before written is.
  if (!cx_.handlers.Run([&] { written = WriteDerivedAll(writes, &notedoc::Derived::thumb); })) {
    return ErrVaultClosing;
  }
  TAVRY_RETURN_IF_ERROR(written);
  return thumb;
}

// The page hands in bytes it says are the picture; a thumbnail every device and member will show
// is made from them only when they are: the stored picture wins, else the bytes must cut into
// exactly the pieces of the manifest held here.
base::Result<std::string> PictureWork::PictureBytesFor(const vsync::AssetRef& ref,
                                                       std::string_view given) {
  if (cx_.docs->assets().HasAssetWhole(ref)) return AssetBytes(ref, kMaxPictureRead);
  auto manifest = cx_.docs->assets().AssetManifestOf(ref);
  if (manifest.ok()) {
    std::istringstream in{std::string(given)};
    // Cut under the held manifest's media type, so what decides is the size and the list of
    // pieces. A missing manifest and bytes that differ end in the same error.
    auto cut = vsync::AssetManifestFrom(in, manifest->media_type);
    if (cut.ok() && cut->size == manifest->size && cut->pieces == manifest->pieces) {
      return std::string(given);
    }
  }
  return ErrNotThePicture;
}

}  // namespace tavry::reconcile
