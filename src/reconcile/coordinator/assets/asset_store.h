// The vault's attachments as stored content: bytes and vault files imported as content-addressed
// assets, a note's embeds of files turned into references, stored assets opened (also as a web
// view shows them), fetched from the node, and carried into the shared scopes whose notes embed
// them, so that members can read them.
//
//   auto ref = vault.assets().ImportAssetFrom(in, "image/png", "assets/pic.png");
//   auto opened = vault.assets().OpenAsset(*ref);  // counts as a use of the attachment
//
// Thread safety: any thread while the vault is open; `mu_` guards the notes committed since the
// last adoption and alignment, and is a leaf.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_STORE_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_STORE_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/display_asset.h"
#include "reconcile/engine/task_edits.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class AttachmentRules;
class Coordinator;
struct VaultContext;

class AssetStore {
 public:
  // `cx`, `rules` and `c` outlive the facet.
  AssetStore(VaultContext& cx, AttachmentRules& rules, Coordinator& c)
      : cx_(cx), rules_(rules), c_(c) {}
  AssetStore(const AssetStore&) = delete;
  AssetStore& operator=(const AssetStore&) = delete;

  // ---- Attachments ----
  // Splits the stream into pieces, stores them with the manifest and returns the reference (the
  // manifest's SHA-256); the same bytes give the same reference. ImportAssetFrom also records the
  // vault path in the asset path table. ErrAssetTooLarge past 16 GiB; the store's errors.
  base::Result<vsync::AssetRef> ImportAsset(std::istream& in, std::string media_type);
  base::Result<vsync::AssetRef> ImportAssetFrom(std::istream& in, std::string media_type,
                                                const std::string& path);
  struct OpenedAsset {
    vsync::AssetReader reader;
    std::string media_type;
    int64_t size = 0;
  };
  base::Result<OpenedAsset> OpenAsset(const vsync::AssetRef& ref);
  bool HasAssetWhole(const vsync::AssetRef& ref);
  // The attachment as a web view shows it (display_assets.cpp): a thumbnail as "image/jpeg", a
  // page picture expanded to "image/svg+xml" at `reduce` (clamped to 0..2) through the process's
  // page cache, anything else as stored. Errors: OpenAsset's; for a level above 0,
  // ErrSameAtEveryLevel when no image of the page can be reduced and the page's read errors;
  // "reconcile: expand page %x: %w" when the page cannot be read (ErrPageTooLarge past
  // kMaxPageBytes) or expanded.
  base::Result<DisplayAsset> OpenAssetForDisplay(int64_t reduce, const vsync::AssetRef& ref);
  // The vault path the asset path table gives the reference (64 hex digits).
  std::optional<std::string> PathForAsset(const std::string& ref_hex);
  // Imports the files under "assets/" that the note embeds and makes its embeds name them by
  // reference. Only files inside the vault folder are read: a path that links lead outside, or
  // that is missing, is logged and passed over. The embeds that are assets now, with the first
  // import or store error; ErrNoDocument.
  Counted ImportNoteAssets(const std::string& rel);
  // Succeeds at once when the asset is held whole; ErrNoCloudNode without a node; the pull's
  // errors; ErrAssetNotStored when the node had nothing or only part of it.
  base::Result<void> FetchAsset(const vsync::AssetRef& ref, const vsync::ScopeID& scope);
  // Remembers the shared scope the attachment came from; nothing for the home scope.
  void RecordAssetScope(const vsync::AssetRef& ref, const vsync::ScopeID& scope);

  // ---- Importing attachments and carrying them into scopes (imports.cpp) ----
  // Stores the stream under the media type of `name`'s extension, recording `path` (when not
  // empty) in the asset path table; the reference text with the name's extension. The store's
  // errors.
  base::Result<std::string> ImportEmbed(const std::string& name, std::istream& in,
                                        const std::string& path);
  // ImportEmbed of the vault file at `path` under its base name. vault::ErrEscapesVault for a
  // path that climbs or links out of the vault; the open's and the store's errors.
  base::Result<std::string> ImportEmbedAt(const std::string& path);
  // Stores the bytes and carries them into `scope` for `note`. "nothing to import for %q";
  // "the picture is here but could not be shared: %w" (the bytes stay stored); the store's.
  base::Result<std::string> ImportSharedAsset(const std::string& name, std::string_view bytes,
                                              const vsync::NoteID& note,
                                              const vsync::ScopeID& scope);
  // The same for a vault file, its path recorded; "the file is here but could not be shared: %w".
  base::Result<std::string> ImportSharedAssetAt(const std::string& path, const vsync::NoteID& note,
                                                const vsync::ScopeID& scope);
  // Carries a stored attachment into `scope` for `note`; "not an asset reference: %q", the
  // carriage's errors.
  base::Result<void> CarryEmbed(std::string_view text, const vsync::NoteID& note,
                                const vsync::ScopeID& scope);
  // A local commit of the note: it waits for the next adoption and alignment.
  void AssetsCommitted(const vsync::NoteID& note);
  // The sync tick's: files that notes committed since the last call link by path under "assets"
  // stored and their links turned into references; failures logged per note.
  void AdoptDirtyAssets();
  // Whether the note at `rel` links a file of the vault's "assets" folder by path.
  bool EmbedsAPath(const std::string& rel);
  // The push task's: the shared scopes carrying each note committed since the last call get
  // their attachment entries aligned with what the note embeds; failures logged per scope.
  void CarryCommittedAssets();
  // Every attachment a "tavry-asset:" reference anywhere in the note's projection names; nothing
  // when the projection cannot be read.
  std::optional<std::set<vsync::AssetRef>> EmbeddedAssets(const vsync::NoteID& note);
  // Carries into `scope` what the note embeds and the scope lacks on its behalf, and withdraws
  // its hold on what it no longer embeds; a carry that fails is logged and left for the next
  // alignment. The carriage's errors.
  base::Result<void> AlignScopeAssets(const std::set<vsync::AssetRef>& embedded,
                                      const vsync::NoteID& note, const vsync::ScopeID& scope);

 private:
  base::Result<vsync::AssetRef> ImportAssetAt(std::istream& in, std::string media_type,
                                              const std::string& path);
  // Imports one embedded file; false when it was passed over.
  base::Result<bool> ImportEmbedded(const std::string& note_path, const std::string& path);
  // The file at the vault path, opened without following a link out of the vault folder;
  // vault::ErrEscapesVault, a base::ErrNotExist wrap for a file that cannot be opened.
  base::Result<std::unique_ptr<std::istream>> OpenVaultFile(const std::string& path);
  // Carries `ref` into `scope` for `note` and records where it came from; the reference text
  // under `shown`, or `failure` around the carry's error.
  base::Result<std::string> ShareImported(const std::string& shown, std::string_view failure,
                                          const vsync::AssetRef& ref, const vsync::NoteID& note,
                                          const vsync::ScopeID& scope);
  // Thumbnails must be looked for again: an attachment arrived or was imported.
  void ThumbsStale();

  VaultContext& cx_;
  AttachmentRules& rules_;
  // Reaches the facets above this one, which fetch, import and carry through it: the released
  // attachments' readmission (releases()) and the thumbnails' mark (pictures()); also the
  // note's reference texts (notes()).
  Coordinator& c_;
  base::Mutex mu_;
  // Committed since the last adoption.
  std::set<vsync::NoteID> assets_dirty_ ABSL_GUARDED_BY(mu_);
  // Committed since the last alignment.
  std::set<vsync::NoteID> carry_pending_ ABSL_GUARDED_BY(mu_);
};

// Exactly the asset's stated size in bytes: ErrAssetDamaged when the store holds fewer or more,
// the reader's error. REQUIRES: the caller has bounded `asset.size`.
base::Result<std::string> ReadWholeAsset(AssetStore::OpenedAsset& asset);
base::Result<std::string> ReadWholeAsset(DisplayAsset& asset);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_STORE_H_
