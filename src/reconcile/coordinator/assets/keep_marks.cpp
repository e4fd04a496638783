// The user's marks that keep the attachments of chosen notes and folders on this device: kept in
// the vault's local settings, honoured by eviction, and fetched when a mark is set.
#include <algorithm>

#include "base/crypto.h"
#include "base/log.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/device_space.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "vault/assets.h"
#include "vault/vault.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// Targets that do not parse as an asset reference are left out. An attachment embedded twice comes
// back twice, so callers collect into a set or skip what is already held.
std::vector<vsync::AssetRef> RefsIn(std::string_view text) {
  std::vector<vsync::AssetRef> out;
  for (const std::string& target : vault::TargetsIn(text, vault::TargetPatterns::kMarkdownAndSvg)) {
    if (auto ref = AssetRefOf(target)) out.push_back(*ref);
  }
  return out;
}

}  // namespace

// Reads the settings afresh on each call, so a change made through SetKeptOnDevice shows in the
// next answer without any cache to refresh.
reconcile::KeptOnDevice DeviceSpace::KeptOnDevice() const {
  localsettings::Settings s = localsettings::Load(cx_.root, cx_.seal.get());
  return {std::move(s.keep_notes), std::move(s.keep_folders)};
}

// The id a mark of `rel` is kept under: the registry's folder id, or the note's 32 hex digits;
// "" when the path names neither. A path climbing out of the vault names nothing.
std::string DeviceSpace::KeepIDOf(const std::string& rel, bool folder) const {
  auto clean = vault::ConfinedPath(rel);
  if (!clean.ok() || clean->empty()) return "";
  if (folder) return cx_.folders.IdAt(*clean);
  auto note = cx_.index.IDForPath(*clean);
  return note ? base::Hex(*note) : "";
}

// Answers for a mark on this very note or folder. A note inside a kept folder gives false here,
// although KeptNoteIDs counts it as kept.
bool DeviceSpace::IsKeptOnDevice(const std::string& rel, bool folder) const {
  const std::string id = KeepIDOf(rel, folder);
  if (id.empty()) return false;
  const reconcile::KeptOnDevice kept = KeptOnDevice();
  const std::vector<std::string>& list = folder ? kept.folders : kept.notes;
  return std::find(list.begin(), list.end(), id) != list.end();
}

base::Result<void> DeviceSpace::SetKeptOnDevice(const std::string& rel, bool folder, bool keep) {
  const std::string id = KeepIDOf(rel, folder);
  if (id.empty()) return ErrNoDocument;
  TAVRY_RETURN_IF_ERROR(
      localsettings::Update(cx_.root, cx_.seal.get(), [&](localsettings::Settings& s) {
        std::vector<std::string>& list = folder ? s.keep_folders : s.keep_notes;
        // Erasing first keeps the list free of duplicates: marking twice leaves one id, and
        // clearing a mark that was never set changes nothing.
        std::erase(list, id);
        if (keep) list.push_back(id);
      }));
  // Started only once the mark is stored, because FetchKept reads the marks back from the
  // settings. The caller's Ok speaks for the mark alone; a failed fetch shows up only in the log.
  if (keep) cx_.handlers.Start([this] { FetchKept(); });
  return base::Ok();
}

// A note that is both marked itself and inside a kept folder is listed twice.
std::vector<vsync::NoteID> DeviceSpace::KeptNoteIDs() const {
  const reconcile::KeptOnDevice kept = KeptOnDevice();
  std::vector<vsync::NoteID> out;
  if (kept.notes.empty() && kept.folders.empty()) return out;
  for (const std::string& hex : kept.notes) {
    if (auto note = vsync::ParseNoteIDHex(hex)) out.push_back(*note);
  }
  std::vector<std::string> prefixes;
  for (const std::string& id : kept.folders) {
    auto path = cx_.folders.PathOf(id);
    // A folder id with no known path is passed over here; its mark stays in the settings.
    if (!path) continue;
    std::string prefix = *path;
    // The prefix ends in exactly one slash, so that "Work" matches "Work/a.md" but not
    // "Workshop/a.md".
    if (prefix.ends_with('/')) prefix.pop_back();
    prefixes.push_back(prefix + "/");
  }
  if (prefixes.empty()) return out;
  cx_.index.Visit([&](const vsync::NoteID& note, const std::string& path) {
    if (std::any_of(prefixes.begin(), prefixes.end(),
                    [&](const std::string& p) { return path.starts_with(p); })) {
      out.push_back(note);
    }
  });
  return out;
}

std::set<vsync::AssetRef> DeviceSpace::KeptAssets() {
  std::set<vsync::AssetRef> out;
  for (const vsync::NoteID& note : KeptNoteIDs()) {
    // While a commit has left the projection behind, the attachments it named stay kept.
    auto text = notes_.LastProjectionRefText(note);
    if (!text) continue;
    for (const vsync::AssetRef& ref : RefsIn(*text)) out.insert(ref);
  }
  return out;
}

// Walks every kept note, not just the one newly marked. Attachments already whole here are
// skipped, so a later run picks up what an earlier one failed to fetch.
void DeviceSpace::FetchKept() {
  if (!cx_.ring) return;
  for (const vsync::NoteID& note : KeptNoteIDs()) {
    // Checked again before each attachment below, so closing does not have to wait for the whole
    // list.
    if (cx_.Closing()) return;
    auto text = notes_.ProjectionRefText(note);
    if (!text) continue;
    for (const vsync::AssetRef& ref : RefsIn(*text)) {
      if (cx_.Closing()) return;
      if (cx_.docs->assets().HasAssetWhole(ref)) continue;
      if (auto fetched = assets_.FetchAsset(ref, cx_.ring->ScopeOf(note)); !fetched.ok()) {
        base::Logf("[assets] keeping note {}'s attachments here: {}", vsync::ShortHex(note),
                   fetched.error().Text());
        continue;
      }
      // Announced only for attachments this run fetched, not for those already held.
      cx_.attach.landed(base::Hex(ref));
    }
  }
}

// Each held attachment falls into exactly one of images, documents, media and other, while kept
// overlaps them: a kept image of 300 bytes adds 300 to images and 300 to kept, so kept must not be
// added to the total.
base::Result<reconcile::AttachmentUsage> DeviceSpace::AttachmentUsage() {
  reconcile::AttachmentUsage usage;
  TAVRY_ASSIGN_OR_RETURN(const std::vector<vsync::HeldAsset> held, cx_.docs->assets().HeldAssets());
  const std::set<vsync::AssetRef> kept = KeptAssets();
  for (const vsync::HeldAsset& h : held) {
    const std::string_view media = h.media_type;
    if (media.starts_with("image/") || media == kThumbMediaType) {
      usage.images += h.size;
    } else if (media == kPageMediaType || media == kPageTextMediaType ||
               media == "application/pdf") {
      usage.documents += h.size;
    } else if (media.starts_with("video/") || media.starts_with("audio/")) {
      usage.media += h.size;
    } else {
      usage.other += h.size;
    }
    if (kept.contains(h.ref)) usage.kept += h.size;
  }
  return usage;
}

}  // namespace tavry::reconcile
