// What the vault works out from the pictures its notes embed: each scope's derived document
// (the thumbnails and recognised page texts of its pictures, shared so that every device and
// member shows the same ones), the thumbnail runs, the recognition passes and reading the text
// back for the index, quotes and the page.
//
//   vault.pictures().MakeThumbnails(0);                    // at most 200 new ones
//   auto text = vault.pictures().NoteImageText("Scans/Receipt.md");
//
// Thread safety: any thread while the vault is open; the derived state's lock (derived_state.h)
// is a leaf.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_PICTURE_WORK_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_PICTURE_WORK_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "notedoc/assets.h"
#include "pagerender/index.h"
#include "reconcile/coordinator/assets/derived_state.h"
#include "reconcile/docimport/recognize.h"
#include "reconcile/engine/task_edits.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class AssetStore;
class Coordinator;
class NodeBuckets;
class NoteReads;
class TemplateRecords;
struct VaultContext;

class PictureWork {
 public:
  // `links` tells whether a sync round is wanted. TODO(split): `c` answers the rights to a folder
  // until the seams leave the core. All outlive the facet; `scan_period` is how often picture
  // texts are compared at most.
  PictureWork(VaultContext& cx, NoteReads& notes, AssetStore& assets, TemplateRecords& templates,
              NodeBuckets& links, Coordinator& c, std::chrono::milliseconds scan_period)
      : cx_(cx),
        notes_(notes),
        assets_(assets),
        templates_(templates),
        links_(links),
        c_(c),
        scan_period_ms_(scan_period.count()) {}
  PictureWork(const PictureWork&) = delete;
  PictureWork& operator=(const PictureWork&) = delete;

  // ---- Derived content and thumbnails (derived_docs.cpp, thumbs.cpp) ----
  // The entries of the scope's derived document, read again only when its revision moved; empty
  // when the document is missing or unreadable.
  std::shared_ptr<const DerivedEntries> DerivedOf(const vsync::ScopeID& scope);
  // The scopes whose derived documents apply to the note: its own first, then those carrying it.
  std::vector<vsync::ScopeID> DerivedScopes(const vsync::NoteID& note);
  // Called with the paths of notes whose picture text changed, on a counted task of its own.
  void SetDerivedHook(std::function<void(const std::vector<std::string>&)> fn);
  // The notes (32 hex digits) whose picture text changed since the last call; empties the set.
  std::set<std::string> TakeVectorStale();
  // Whether the attachment tick should start a thumbnail run now.
  bool ThumbsDue(int64_t now_ms) const;
  // One thumbnail run: known thumbnails copied into the scopes that lack them, new ones made
  // for at most `limit` pictures (200 when 0 or less), stopping early when the vault closes or a
  // sync round is wanted. The count made, with every failure joined.
  Counted MakeThumbnails(int limit);
  // MakeThumbnails(0), its error logged.
  void MakeThumbsInBackground();
  struct FoundThumb {
    vsync::AssetRef thumb{};
    vsync::ScopeID scope{};
  };
  // The thumbnail recorded for the picture in the home scope, else in a held shared scope.
  std::optional<FoundThumb> ThumbFor(const vsync::AssetRef& picture);
  // "tavry-asset:<hex>.jpg" of the embed's thumbnail when it is held whole here, else "".
  std::string EmbedThumb(std::string_view ref_text);
  // Records a thumbnail for the embed of the note at `rel` in the scopes that lack one. The
  // picture's stored bytes are used when it is held whole; otherwise `bytes` are taken only when
  // they are what the manifest held here names. Its reference text; ErrNotAReference-style
  // refusals, ErrThumbTooLarge, the maker's and the store's errors, "reconcile: the vault is
  // closing".
  base::Result<std::string> PutThumbnail(const std::string& rel, std::string_view ref_text,
                                         std::string_view bytes);

  // Thumbnails must be looked for again: an attachment arrived or was imported.
  void ThumbsStale() { derived_.thumbs_current = false; }
  // At open: the picture texts as they stand, so that later comparisons tell what changed.
  void SeedDerived();
  // Compares picture texts now, or once the scan period since the last comparison has passed.
  void DerivedChanged();
  // The whole attachment a page's "ix" reference names; nothing for an empty text, one that is
  // no reference, or an attachment not held whole, larger than kMaxIndexBytes or unreadable.
  std::optional<std::string> PageIndexBytes(std::string_view ref_text);
  // The text of that page text index, remembered by its reference; nothing where
  // PageIndexBytes gives nothing or the index does not decode.
  std::optional<std::string> PageIndexText(std::string_view ref_text);

  // ---- Text recognised in pictures (picture_text.cpp) ----
  // The recognised text of the note's pictures in their order, a blank line between pictures;
  // nothing when none of them has any (also for an unknown path).
  std::optional<std::string> NoteImageText(const std::string& rel);
  std::optional<std::string> NoteImageTextOf(const vsync::NoteID& note);
  // The reference text of the page text recognised in the note's picture `target`: an attachment
  // reference, or a path relative to the note's folder; nothing when none is recorded.
  std::optional<std::string> PictureText(const std::string& rel, const std::string& target);
  // The pictures whose text no scope knows yet, counted until `stop` is asked for.
  int ImagesWaiting(std::stop_token stop);
  // Writes text one scope knows into the other scopes that show the picture. Errors: the writes',
  // ErrVaultClosing.
  base::Result<void> CopyImageText(std::stop_token stop);
  // One recognition pass: text known elsewhere is copied, and up to `limit` pictures (no bound at
  // 0 or less) are read, each stopping when `stop` or the vault ends or `stop_test` says so; a
  // picture that cannot be read is stored with empty text, so it is never tried again, and its
  // error ("image %s: %w" of 12 hex digits) joins the others. Errors also: "reconcile:
  // RecognizeImages needs a model and its name", ErrVaultClosing; a read-only copy does nothing.
  docimport::PassOutcome RecognizeImages(std::stop_token stop, int limit,
                                         const std::function<bool()>& stop_test,
                                         const docimport::PageReader& reader);

 private:
  // A picture some scope lacks a derived field for.
  struct DerivedJob {
    vsync::AssetRef ref{};
    std::vector<vsync::ScopeID> missing;  // each once, in the order met
    notedoc::Derived known;               // the first entry another scope has the field in
  };
  // The pictures `qualifies` takes in the notes this device may write (templates left out), in
  // order of first appearance, with the scopes whose entry lacks `field`; every picture once.
  // Stops early, with what was found, when `ended` says so.
  std::vector<DerivedJob> DerivedJobs(
      const std::function<bool(const vsync::AssetManifest&)>& qualifies,
      std::string notedoc::Derived::*field, const std::function<bool()>& ended);
  // The attachments the text names whose held manifest `qualifies`, each once, in order.
  std::vector<vsync::AssetRef> PicturesIn(
      std::string_view text, const std::function<bool(const vsync::AssetManifest&)>& qualifies);
  // The whole bytes of a held attachment; an error past `cap` bytes or when not held.
  base::Result<std::string> AssetBytes(const vsync::AssetRef& ref, int64_t cap);
  std::vector<DerivedJob> ThumbJobs();
  std::vector<DerivedJob> ImageJobs(const std::function<bool()>& ended);
  docimport::PassOutcome RecognizeImagesHere(std::stop_token stop,
                                             const std::function<bool()>& ended, int limit,
                                             const docimport::PageReader& reader);
  base::Result<std::string> ReadImage(const docimport::PageReader& reader,
                                      const vsync::AssetRef& picture);
  base::Result<std::string> StorePageText(const pagerender::Index& index);
  // NoteImageTextOf without the memo, over the note's derived scopes. `lasting` is cleared when
  // the answer came from a projection a commit has left behind, which the memo must not keep
  // under the newer heads.
  std::optional<std::string> WorkOutImageText(const vsync::NoteID& note,
                                              const std::vector<vsync::ScopeID>& scopes,
                                              bool& lasting);
  std::optional<std::string> PictureTextIn(const vsync::NoteID& note, const std::string& digest);
  base::Result<std::string> MakeThumb(const vsync::AssetRef& picture);
  base::Result<std::string> StoreThumb(std::string_view picture);
  base::Result<std::string> PictureBytesFor(const vsync::AssetRef& ref, std::string_view given);
  base::Result<void> WriteDerived(const DerivedEntries& entries,
                                  const std::vector<vsync::AssetRef>& carry,
                                  const vsync::ScopeID& scope);
  // Writes every scope's entries, carrying the attachments that field `carried` names.
  base::Result<void> WriteDerivedAll(const DerivedWrites& writes,
                                     std::string notedoc::Derived::*carried);
  std::map<std::string, std::string> CurrentDerived();
  void ScanDerived();

  VaultContext& cx_;
  NoteReads& notes_;
  AssetStore& assets_;
  TemplateRecords& templates_;
  NodeBuckets& links_;
  Coordinator& c_;  // TODO(split): see the constructor
  int64_t scan_period_ms_;
  DerivedState derived_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_PICTURE_WORK_H_
