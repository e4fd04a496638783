// Attachments entering the vault: bytes or vault files the interface hands over, files a note
// links by path adopted after its next local commit, and the upkeep that keeps every shared
// scope's attachment entries in step with what its notes embed, so that members can read them.
#include <fmt/format.h>

#include <sstream>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/path.h"
#include "base/quote.h"
#include "notedoc/assets.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/media_types.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "vault/assets.h"
#include "vault/vault.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

// Turns bytes or vault files into stored attachments and returns the reference text for a note to
// embed; the shared variants then hand the attachment to a scope, and it stays stored here even
// when that fails. Separately, a commit queues its note in two sets, each drained by its own pass:
// one adopts files linked by path, the other aligns scope entries with what the note embeds. Both
// passes swap their set out under mu_ and work without the lock, so a commit made meanwhile waits
// for the next pass.
base::Result<std::string> AssetStore::ImportEmbed(const std::string& name, std::istream& in,
                                                  const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(const vsync::AssetRef ref, ImportAssetAt(in, MediaTypeOf(name), path));
  ThumbsStale();
  return FormAssetRef(ref, name);
}

// From here on the confined form of the path is used, so assets/../assets/pic.png is imported as
// assets/pic.png. A path that leads out of the vault, such as ../x.png, fails before anything is
// stored.
base::Result<std::string> AssetStore::ImportEmbedAt(const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(const std::string rel, vault::ConfinedPath(path));
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<std::istream> in, OpenVaultFile(rel));
  return ImportEmbed(base::BasePath(rel), *in, rel);
}

// The scope is recorded only once the carry has succeeded, so the record never names a scope that
// refused the attachment. `failure` goes in front of the carriage's error to tell the user that
// the import itself worked.
base::Result<std::string> AssetStore::ShareImported(const std::string& shown,
                                                    std::string_view failure,
                                                    const vsync::AssetRef& ref,
                                                    const vsync::NoteID& note,
                                                    const vsync::ScopeID& scope) {
  if (auto carried =
          cx_.seams.carriage->CarryAsset(CarrierOf(note), base::NowUnixMillis(), ref, scope);
      !carried.ok()) {
    return base::Error::Wrap(std::string(failure), carried.error());
  }
  RecordAssetScope(ref, scope);
  ThumbsStale();
  return FormAssetRef(ref, shown);
}

// Empty bytes are refused before the import, so that no empty attachment is left in the store.
base::Result<std::string> AssetStore::ImportSharedAsset(const std::string& name,
                                                        std::string_view bytes,
                                                        const vsync::NoteID& note,
                                                        const vsync::ScopeID& scope) {
  if (bytes.empty()) return base::Error::New("nothing to import for " + base::Quote(name));
  std::istringstream in{std::string(bytes)};
  TAVRY_ASSIGN_OR_RETURN(const vsync::AssetRef ref, ImportAssetAt(in, MediaTypeOf(name), ""));
  return ShareImported(name, "the picture is here but could not be shared: ", ref, note, scope);
}

// Passes the whole confined path as the name, where ImportEmbedAt passes its last part.
base::Result<std::string> AssetStore::ImportSharedAssetAt(const std::string& path,
                                                          const vsync::NoteID& note,
                                                          const vsync::ScopeID& scope) {
  TAVRY_ASSIGN_OR_RETURN(const std::string rel, vault::ConfinedPath(path));
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<std::istream> in, OpenVaultFile(rel));
  TAVRY_ASSIGN_OR_RETURN(const vsync::AssetRef ref, ImportAssetAt(*in, MediaTypeOf(rel), rel));
  return ShareImported(rel, "the file is here but could not be shared: ", ref, note, scope);
}

// For an attachment that already has a reference: nothing is imported, and a plain path such as
// assets/b.jpg is an error.
base::Result<void> AssetStore::CarryEmbed(std::string_view text, const vsync::NoteID& note,
                                          const vsync::ScopeID& scope) {
  auto ref = AssetRefOf(text);
  if (!ref) return base::Error::New("not an asset reference: " + base::Quote(text));
  return cx_.seams.carriage->CarryAsset(CarrierOf(note), base::NowUnixMillis(), *ref, scope);
}

// Only queues, so a commit does not wait for the work; several commits before a pass count once.
// With a single set, the pass that ran first would take the other's notes.
void AssetStore::AssetsCommitted(const vsync::NoteID& note) {
  base::MutexLock guard(mu_);
  assets_dirty_.insert(note);
  carry_pending_.insert(note);
}

void AssetStore::AdoptDirtyAssets() {
  std::set<vsync::NoteID> dirty;
  {
    base::MutexLock guard(mu_);
    dirty.swap(assets_dirty_);
  }
  // Once for the whole batch and before the filter below: a commit may change which pictures a
  // note shows even when it links no file by path.
  if (!dirty.empty()) ThumbsStale();
  for (const vsync::NoteID& note : dirty) {
    if (cx_.Closing()) return;
    auto rel = cx_.index.PathForID(note);
    // A note that has lost its path or links no file by path is passed over. A failed adoption is
    // logged and the loop goes on; the note is not queued again here.
    if (!rel || !EmbedsAPath(*rel)) continue;
    if (auto adopted = ImportNoteAssets(*rel); !adopted.error.ok()) {
      base::Logf("[assets] adopting what {} embeds: {}", *rel, adopted.error.error().Text());
    }
  }
}

bool AssetStore::EmbedsAPath(const std::string& rel) {
  auto text = c_.notes().NoteRefText(rel);
  return text && !vault::PathsIn(*text, rel, vault::TargetPatterns::kMarkdownAndSvg).empty();
}

void AssetStore::CarryCommittedAssets() {
  std::set<vsync::NoteID> pending;
  {
    base::MutexLock guard(mu_);
    pending.swap(carry_pending_);
  }
  // Checked after the swap, so that the queue is emptied even without a ring and does not grow
  // with every commit.
  if (!cx_.ring) return;
  for (const vsync::NoteID& note : pending) {
    if (cx_.Closing()) return;
    if (vsync::IsReserved(note)) continue;
    const vsync::ScopeID own = cx_.ring->ScopeOf(note);
    std::vector<vsync::ScopeID> scopes = cx_.seams.carriage->ScopesCarrying(note, own);
    // The home scope gets no entries, so a note's own scope joins the list only when it is another
    // one.
    if (own != cx_.ring->HomeScope()) scopes.insert(scopes.begin(), own);
    if (scopes.empty()) continue;
    auto embedded = EmbeddedAssets(note);
    // Unknown text is not the same as no embeds: going on with an empty set would withdraw
    // everything the note carries in the scope.
    if (!embedded) continue;
    for (const vsync::ScopeID& scope : scopes) {
      if (auto aligned = AlignScopeAssets(*embedded, note, scope); !aligned.ok()) {
        base::Logf("[assets] keeping scope {}'s pictures in step with note {}: {}",
                   vsync::ShortHex(scope), vsync::ShortHex(note), aligned.error().Text());
      }
    }
  }
}

// Takes digests wherever they stand in the text, inside a link or not, and repeats collapse in the
// set. Nothing means the text is not available; an empty set means it embeds no attachment.
std::optional<std::set<vsync::AssetRef>> AssetStore::EmbeddedAssets(const vsync::NoteID& note) {
  auto text = c_.notes().ProjectionRefText(note);
  if (!text) return std::nullopt;
  std::set<vsync::AssetRef> out;
  for (const std::string& hex : notedoc::AssetDigestsIn(*text)) {
    if (auto ref = AssetRefFromHex(hex)) out.insert(*ref);
  }
  return out;
}

// Compares what the scope holds for this note with what the note embeds. With a and b held, and b
// and c embedded, b is struck from `held`, c is missing there and gets carried, and a is left over
// and withdrawn. If the held entries cannot be read, nothing is changed.
base::Result<void> AssetStore::AlignScopeAssets(const std::set<vsync::AssetRef>& embedded,
                                                const vsync::NoteID& note,
                                                const vsync::ScopeID& scope) {
  const std::string carrier = CarrierOf(note);
  TAVRY_ASSIGN_OR_RETURN(const std::vector<vsync::NoteID> held_ids,
                         cx_.seams.carriage->CarriedBy(carrier, scope));
  std::set<vsync::NoteID> held(held_ids.begin(), held_ids.end());
  std::vector<vsync::AssetRef> to_add;
  for (const vsync::AssetRef& ref : embedded) {
    if (held.erase(vsync::AssetIDOf(ref)) == 0) to_add.push_back(ref);
  }
  const int64_t now = base::NowUnixMillis();
  for (const vsync::AssetRef& ref : to_add) {
    // A failed carry is logged and the rest goes on, so one attachment does not block the others
    // or the withdrawal below.
    if (auto carried = cx_.seams.carriage->CarryAsset(carrier, now, ref, scope); !carried.ok()) {
      base::Logf("[assets] handing {} to scope {}: {}", vsync::ShortHex(ref),
                 vsync::ShortHex(scope), carried.error().Text());
    }
  }
  if (held.empty()) return base::Ok();
  return cx_.seams.carriage->Withdraw(carrier, now,
                                      std::vector<vsync::NoteID>(held.begin(), held.end()), scope);
}

}  // namespace tavry::reconcile
