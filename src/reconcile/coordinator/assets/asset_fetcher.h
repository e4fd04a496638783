// Bringing the attachments notes name from the node to this device: a note's on opening (the
// hurried ones first), one embed on request, and fetching ahead the pictures of notes opened
// lately and of notes other devices changed, within a budget per run. After arrivals the note's
// file is written again so that its links name the files now here.
//
//   vault.fetching().FetchOpenedNoteAssets("Trips/Rome.md", landed);  // on a counted task
//   vault.fetching().SetNetworkMetered(false);  // the end of a metered spell fetches ahead
//
// Thread safety: any thread while the vault is open; the hurried set and the notes others
// changed are guarded by the attachment state's locks (attachment_state.h), which are leaves.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_FETCHER_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_FETCHER_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/attachment_state.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class AssetStore;
class AttachmentRules;
class NoteReads;
class PictureWork;
struct VaultContext;

class AssetFetcher {
 public:
  // All outlive the facet.
  AssetFetcher(VaultContext& cx, AttachmentRules& rules, NoteReads& notes, AssetStore& assets,
               PictureWork& pictures)
      : cx_(cx), rules_(rules), notes_(notes), assets_(assets), pictures_(pictures) {}
  AssetFetcher(const AssetFetcher&) = delete;
  AssetFetcher& operator=(const AssetFetcher&) = delete;

  // ---- Fetching ahead (prefetch.cpp) ----
  // The desktop's report; a change from metered to not metered starts a prefetch.
  void SetNetworkMetered(bool metered);
  // What the interface is shown of the attachment `text` names; the zero record for other text.
  reconcile::AssetInfo AssetInfo(std::string_view text);
  // A change from another device was applied to the note.
  void RemoteChangedForPrefetch(const vsync::NoteID& note);
  std::vector<vsync::NoteID> TakeChangedByOthers();
  bool PrefetchDue(int64_t now_ms);
  bool PrefetchAllowed() const;
  // One prefetch run, at most one at a time: the pictures of notes opened in the last 14 days and
  // of notes others changed, each at most 16 MiB, 512 MiB in all; their thumbnails too.
  void Prefetch();
  // Told the 64 hex digits of every attachment (or picture of a thumbnail) a prefetch brought.
  void SetAssetLandedHandler(std::function<void(const std::string&)> fn);

  // ---- Fetching attachments (asset_fetch.cpp) ----
  // Told the 64 hex digits of each attachment (or of the picture whose thumbnail) that arrived.
  using LandedFn = std::function<void(const std::string&)>;
  // Fetches from `scope` the missing thumbnails of the note's attachments, then those opening
  // fetches (hurried ones first), and writes the note's file again when any arrived. "%d of this
  // note's assets did not arrive: %v" with the first failure; the store's errors.
  base::Result<void> FetchNoteAssets(const LandedFn& landed, const vsync::NoteID& note,
                                     const vsync::ScopeID& scope);
  // Records the opening of the note at `rel` and, when it misses attachments, fetches them on a
  // counted task of their own from the note's scope.
  void FetchOpenedNoteAssets(const std::string& rel, const LandedFn& landed);
  // Whether the note's projection names an attachment opening would fetch, or a missing
  // thumbnail.
  bool AssetsMissing(const std::string& rel);
  // FetchNoteAssets on a counted task, its error logged under `label`.
  void FetchAssetsInBackground(const std::string& label, const LandedFn& landed,
                               const vsync::NoteID& note, const vsync::ScopeID& scope);
  // Fetches one embed of the note at `rel` from the note's own scope, counting it as used.
  // "not an asset reference: %q", ErrNoDocument, FetchAsset's errors.
  base::Result<void> FetchEmbed(const std::string& rel, std::string_view text);
  // Asks for the attachment ahead of others queued; the set keeps at most 256.
  void HurryAsset(const vsync::AssetRef& ref);
  bool Hurried(const vsync::AssetRef& ref);
  void ForgetHurry(const std::set<vsync::AssetRef>& refs);
  // Told the 64 hex digits of every attachment that arrives through sync.
  void SetAssetHook(std::function<void(const std::string&)> fn);
  void AssetLanded(const vsync::AssetRef& ref);

 private:
  // In plain-files mode, writes the note's file again so that embeds held whole name files.
  void RespellEmbedsInFile(const vsync::NoteID& note);
  bool FetchThumbOf(const vsync::AssetRef& picture);

  VaultContext& cx_;
  AttachmentRules& rules_;
  NoteReads& notes_;
  AssetStore& assets_;
  PictureWork& pictures_;
  AtomicHook<void(const std::string&)> asset_hook_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_FETCHER_H_
