// Attachments: files imported into the store as content-addressed assets, the embeds of a note
// turned into references, stored assets opened, and assets fetched from the vault's node.
#include "reconcile/coordinator/assets/asset_store.h"

#include "base/beneath_fs.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/assets/attachment_rules.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/ref_text.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "vault/assets.h"
#include "vault/vault.h"

namespace tavry::reconcile {
namespace {

// The reference text of the note's stored document.
base::Result<std::string> RefTextOf(const crdt::Doc& doc) {
  // A whiteboard has no body to read, so its board is passed with an empty body; a plain note
  // passes its body and a null board. Either way the caller gets one text to search for embeds.
  if (!notedoc::IsWhiteboard(doc)) {
    TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(doc));
    return RefText(body, nullptr);
  }
  TAVRY_ASSIGN_OR_RETURN(notedoc::Board board, notedoc::ReadCanvas(doc));
  return RefText("", &board);
}

}  // namespace

// Both public imports end here. An empty `path` means the bytes came from no vault file, so the
// asset path table is left alone.
base::Result<vsync::AssetRef> AssetStore::ImportAssetAt(std::istream& in, std::string media_type,
                                                        const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(const vsync::AssetRef ref,
                         cx_.docs->assets().ImportAsset(in, std::move(media_type)));
  // The reference is known only once the import has succeeded, so a failed import lifts no skip,
  // records no path and announces nothing.
  c_.releases().UnskipAsset(ref);
  if (!path.empty()) cx_.assets->Record(path, ref);
  cx_.Announce(vsync::AssetIDOf(ref));
  return ref;
}

base::Result<vsync::AssetRef> AssetStore::ImportAsset(std::istream& in, std::string media_type) {
  return ImportAssetAt(in, std::move(media_type), "");
}

base::Result<vsync::AssetRef> AssetStore::ImportAssetFrom(std::istream& in, std::string media_type,
                                                          const std::string& path) {
  return ImportAssetAt(in, std::move(media_type), path);
}

base::Result<AssetStore::OpenedAsset> AssetStore::OpenAsset(const vsync::AssetRef& ref) {
  TAVRY_ASSIGN_OR_RETURN(auto opened, cx_.docs->assets().OpenAsset(ref));
  // Reached only after a successful open, so a failed one does not count as a use.
  rules_.TouchAsset(ref);
  return OpenedAsset{std::move(opened.first), opened.second.media_type, opened.second.size};
}

bool AssetStore::HasAssetWhole(const vsync::AssetRef& ref) {
  return cx_.docs->assets().HasAssetWhole(ref);
}

std::optional<std::string> AssetStore::PathForAsset(const std::string& ref_hex) {
  return cx_.assets->PathFor(ref_hex);
}

// The file is reached following no link, so neither a link nor one swapped in along the way can
// lead the read elsewhere, into the vault's own folder included.
base::Result<std::unique_ptr<std::istream>> AssetStore::OpenVaultFile(const std::string& path) {
  auto rel = vault::ConfinedPath(path);
  // An empty result is refused like an escaping path, since it names no file beneath the root.
  if (!rel.ok() || rel->empty()) return base::Error::WrapText(path + ": ", vault::ErrEscapesVault);
  auto in = base::OpenStreamBeneath(cx_.root, *rel);
  if (!in.ok()) {
    // A refused link gets the same error as a climbing path, so ImportEmbedded needs one test for
    // both. Every other open failure is reported as ErrNotExist, whatever its cause.
    if (base::IsLinkRefusal(in.error())) {
      return base::Error::WrapText(path + ": ", vault::ErrEscapesVault);
    }
    return base::Error::Wrap("open " + path + ": ", base::ErrNotExist);
  }
  return in;
}

base::Result<bool> AssetStore::ImportEmbedded(const std::string& note_path,
                                              const std::string& path) {
  auto in = OpenVaultFile(path);
  if (!in.ok()) {
    if (base::Is(in.error(), vault::ErrEscapesVault)) {
      base::Logf("[assets] {} embeds {}, which lies outside the vault: not imported", note_path,
                 path);
    } else {
      base::Logf("[assets] {} embeds {}, which is not on disk", note_path, path);
    }
    // False rather than an error, so one unreadable embed does not stop the note's other imports;
    // a store failure below does stop them.
    return false;
  }
  TAVRY_RETURN_IF_ERROR(ImportAssetAt(**in, MediaTypeOf(path), path));
  ThumbsStale();
  return true;
}

// Works in two passes: first each embedded path gets a digest in the asset path table, then the
// embeds are rewritten from that table. With three paths, one already in the table, one imported
// now and one missing on disk, the count is 2 and the error is Ok.
Counted AssetStore::ImportNoteAssets(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return {0, ErrNoDocument};
  auto doc = cx_.docs->Load(*note);
  if (!doc.ok()) return {0, doc.error()};
  const bool whiteboard = notedoc::IsWhiteboard(*doc);
  auto text = RefTextOf(*doc);
  if (!text.ok()) return {0, text.error()};
  int count = 0;
  for (const std::string& path :
       vault::PathsIn(*text, rel, vault::TargetPatterns::kMarkdownAndSvg)) {
    // A path the table already knows counts without its file being opened, which makes a repeated
    // call cheap.
    if (cx_.assets->DigestFor(path)) {
      ++count;
      continue;
    }
    auto imported = ImportEmbedded(rel, path);
    // Stops before any rewriting, so the note keeps its paths. Files imported so far stay
    // recorded, and the next call finds them through DigestFor.
    if (!imported.ok()) return {count, imported.error()};
    if (*imported) ++count;
  }
  // Asks the table at the time of the rewrite, so it also sees the paths the loop has just
  // recorded.
  auto lookup = [this](const std::string& path) { return cx_.assets->DigestFor(path); };
  // The text searched for a whiteboard is derived from its board and is not a body to write back,
  // so the engine converts the board itself.
  if (whiteboard) {
    auto converted = cx_.engine->attachments().ConvertWhiteboardAssets(rel, lookup);
    if (!converted.ok()) return {count, converted.error()};
    return {count, base::Ok()};
  }
  const std::string rewritten = vault::PathsToRefs(*text, rel, lookup);
  // An unchanged text is not stored, so a note with nothing to convert gets no needless edit.
  if (rewritten != *text) {
    if (auto stored = cx_.engine->edits().SetNoteBody(rel, rewritten); !stored.ok()) {
      return {count, stored.error()};
    }
  }
  return {count, base::Ok()};
}

base::Result<void> AssetStore::FetchAsset(const vsync::AssetRef& ref, const vsync::ScopeID& scope) {
  if (cx_.docs->assets().HasAssetWhole(ref)) return base::Ok();
  const std::string node = cx_.cloud.CloudURL();
  if (node.empty()) return ErrNoCloudNode;
  TAVRY_RETURN_IF_ERROR(cx_.cloud.PullAsset(node, ref, scope));
  // A pull that reports success does not prove that every piece arrived, so the store is asked
  // again before the scope is recorded and thumbnails are marked stale.
  if (!cx_.docs->assets().HasAssetWhole(ref))
    return vsync::Detailed(vsync::ErrAssetNotStored, vsync::ShortHex(ref));
  if (cx_.attach.use && cx_.ring && scope != cx_.ring->HomeScope())
    cx_.attach.use->FetchedFrom(ref, scope);
  ThumbsStale();
  return base::Ok();
}

void AssetStore::RecordAssetScope(const vsync::AssetRef& ref, const vsync::ScopeID& scope) {
  // Without a ring there is no home scope to compare with, so nothing is recorded. FetchAsset
  // returns early for an asset already held whole and records no scope then; this call can still
  // do so.
  if (!cx_.attach.use || !cx_.ring || scope == cx_.ring->HomeScope()) return;
  cx_.attach.use->FetchedFrom(ref, scope);
}

void AssetStore::ThumbsStale() { c_.pictures().ThumbsStale(); }

}  // namespace tavry::reconcile
