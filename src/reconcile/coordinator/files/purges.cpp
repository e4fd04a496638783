// Destroying trashed notes for good: the purge logs every device reads, the purged set the store
// skips, and letting purged notes go here (set aside when the purge came from elsewhere).
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "notedoc/board.h"
#include "notedoc/props.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/asset_ledger.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "trash/trash.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

namespace {

constexpr std::string_view kPurgingLabel = "state/purging.json";
constexpr std::string_view kPurgedElsewhere = "purged elsewhere";
constexpr auto kSalvageKept = std::chrono::hours(24 * 30);

}  // namespace

base::Result<std::vector<trash::Entry>> TrashBin::TrashedFiles() const {
  TAVRY_ASSIGN_OR_RETURN(std::vector<trash::Entry> all, trash::List(cx_.root));
  std::erase_if(all, [](const trash::Entry& e) { return e.is_note; });
  return all;
}

base::Result<void> TrashBin::RestoreFile(const std::string& name, const std::string& target) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<trash::Entry> all, trash::List(cx_.root));
  for (const trash::Entry& e : all) {
    if (e.rel == name) return trash::Restore(cx_.root, e.abs, target);
  }
  return base::Ok();
}

base::Result<void> TrashBin::PurgeFile(const std::string& name) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<trash::Entry> all, trash::List(cx_.root));
  for (const trash::Entry& e : all) {
    if (e.rel == name) return trash::Remove(cx_.root, e.abs);
  }
  return base::Ok();
}

bool TrashBin::IsPurged(const vsync::NoteID& note) const { return cx_.purged.Contains(note); }

std::string TrashBin::PurgingFile() const { return cx_.StateDir() + "/purging.json"; }

std::set<vsync::NoteID> TrashBin::PurgesUnfinished() {
  std::set<vsync::NoteID> out;
  auto bytes = cx_.seal->Read(PurgingFile(), kPurgingLabel);
  if (!bytes.ok()) return out;
  auto j = nlohmann::json::parse(*bytes, nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& v : j) {
    if (!v.is_string()) continue;
    if (auto note = vsync::ParseNoteIDHex(v.get<std::string>())) out.insert(*note);
  }
  return out;
}

base::Result<void> TrashBin::SetPurgesUnfinished(const std::set<vsync::NoteID>& notes) {
  if (notes.empty()) return base::RemoveAll(PurgingFile());
  nlohmann::json j = nlohmann::json::array();
  for (const vsync::NoteID& note : notes) j.push_back(vsync::NoteHex(note));
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(cx_.StateDir(), 0700));
  return cx_.seal->Write(PurgingFile(), kPurgingLabel, j.dump(), 0600);
}

base::Result<void> TrashBin::PurgeNote(const vsync::NoteID& note) {
  if (vsync::IsMeta(note)) return base::Ok();
  // Only what the user put in the trash is destroyed: an id from the page or an agent may name a
  // live note, and a purge reaches every device.
  if (!cx_.graveyard.Get(note)) return ErrNotTrashed;
  return PurgeNotes({note});
}

base::Result<void> TrashBin::EmptyTrash() {
  std::vector<vsync::NoteID> notes;
  for (const TrashedNote& t : cx_.graveyard.List()) notes.push_back(t.id);
  if (!notes.empty()) TAVRY_RETURN_IF_ERROR(PurgeNotes(notes));
  return trash::Empty(cx_.root);
}

base::Result<void> TrashBin::PurgeNotes(const std::vector<vsync::NoteID>& notes) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc log, cx_.docs->Load(vsync::kMetaNoteID));
  const int64_t at = base::NowUnixMillis();
  for (const vsync::NoteID& note : notes) {
    TAVRY_RETURN_IF_ERROR(notedoc::AddPurge(log, vsync::NoteHex(note), at));
  }
  // Written before the log, so that a crash after its commit still finds these notes to delete
  // at the next opening rather than set aside as purged by another device.
  const std::set<vsync::NoteID> before = PurgesUnfinished();
  std::set<vsync::NoteID> unfinished = before;
  unfinished.insert(notes.begin(), notes.end());
  TAVRY_RETURN_IF_ERROR(SetPurgesUnfinished(unfinished));
  if (auto committed = cx_.docs->Commit(log, vsync::kMetaNoteID); !committed.ok()) {
    (void)SetPurgesUnfinished(before);
    return committed.error();
  }
  for (const vsync::NoteID& note : notes) cx_.purged.Add(at, note);
  cx_.Progress("purge logged");
  // One write of the ledger for all of them, still before any note goes.
  for (const vsync::NoteID& note : notes)
    releases_.OweRelease(at, note, AssetReleases::LedgerSave::kLater);
  releases_.SaveLedgerChanged();
  for (const vsync::NoteID& note : notes) {
    for (const vsync::ScopeID& scope : cx_.purge_members->ScopesCarrying(note)) {
      if (auto recorded = RecordScopePurge(at, scope, note); !recorded.ok()) {
        base::Logf("[purge] note {} was destroyed here but not recorded in scope {}: {}",
                   vsync::NoteHex(note), vsync::NoteHex(scope), recorded.error().Text());
      }
    }
  }
  cx_.Announce(vsync::kMetaNoteID);
  base::Result<void> first = base::Ok();
  for (const vsync::NoteID& note : notes) {
    if (auto applied = ApplyPurge(false, note); applied.ok()) {
      unfinished.erase(note);
    } else if (first.ok()) {
      first = applied.error();
    }
  }
  if (auto written = SetPurgesUnfinished(unfinished); !written.ok()) {
    base::Logf("[purge] recording the purges done: {}", written.error().Text());
  }
  releases_.ReleaseSoon();
  return first;
}

base::Result<void> TrashBin::RecordScopePurge(int64_t at, const vsync::ScopeID& scope,
                                              const vsync::NoteID& note) {
  const vsync::NoteID log_id = vsync::PurgeID(scope);
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc log, cx_.docs->Load(log_id));
  TAVRY_RETURN_IF_ERROR(notedoc::AddPurge(log, vsync::NoteHex(note), at));
  TAVRY_RETURN_IF_ERROR(cx_.docs->Commit(log, log_id));
  cx_.Announce(log_id);
  return base::Ok();
}

TrashBin::PurgeReach TrashBin::MayPurgeNote(const vsync::NoteID& note) {
  PurgeReach reach;
  const vsync::DeviceID self = cx_.ring->device_id();  // this person's user id until identities
  for (const vsync::ScopeID& scope : cx_.purge_members->ScopesCarrying(note)) {
    auto manifest = cx_.purge_members->Manifest(scope);
    if (!cx_.signer || !manifest || !MayPurgeAs(*manifest, self)) reach.refused.push_back(scope);
  }
  reach.allowed = reach.refused.empty();
  return reach;
}

std::map<vsync::NoteID, int64_t> TrashBin::EveryPurge() {
  std::map<vsync::NoteID, int64_t> out;
  std::vector<vsync::NoteID> logs = {vsync::kMetaNoteID};
  for (const vsync::ScopeID& scope : cx_.ring->JoinedScopes())
    logs.push_back(vsync::PurgeID(scope));
  for (const vsync::NoteID& log_id : logs) {
    // A log never written costs no load: most vaults never purge.
    if (auto heads = cx_.docs->HeadsOf(log_id); heads.ok() && heads->empty()) continue;
    auto log = cx_.docs->Load(log_id);
    if (!log.ok()) continue;
    for (const auto& [hex, at] : notedoc::Purges(*log)) {
      auto note = vsync::ParseNoteIDHex(hex);
      if (!note) continue;
      auto [it, added] = out.emplace(*note, at);
      if (!added && at < it->second) it->second = at;
    }
  }
  return out;
}

void TrashBin::LoadPurged() {
  std::map<vsync::NoteID, int64_t> every = EveryPurge();
  cx_.purged.Replace(every);
  cx_.docs->whole_notes().SetSkip(
      [this](const vsync::NoteID& note) { return releases_.IsSkipped(note); });
  cx_.docs->rounds().SetBucketDrop(
      [this](const vsync::NoteID& note) { return releases_.MayDropAtNode(note); });
  releases_.ReviewReleases(std::nullopt);
  cx_.handlers.Start([this] { releases_.BackfillAssets(); });
  auto stored = cx_.docs->Notes();
  if (!stored.ok()) return;
  // This device's own purges that a crash cut short are finished as they began: deleted.
  const std::set<vsync::NoteID> mine = PurgesUnfinished();
  std::set<vsync::NoteID> still;
  for (const vsync::NoteID& note : *stored) {
    if (!every.contains(note)) continue;
    // A crash may have come before the release was owed: owing it again is harmless.
    if (mine.contains(note)) releases_.OweRelease(every[note], note);
    if (auto applied = ApplyPurge(!mine.contains(note), note); !applied.ok()) {
      base::Logf("[purge] letting go of note {}, which the purge log names: {}",
                 vsync::NoteHex(note), applied.error().Text());
      if (mine.contains(note)) still.insert(note);
      continue;
    }
    base::Logf("[purge] note {} is named in the purge log and was still held here; let go of",
               vsync::NoteHex(note));
  }
  if (still != mine) (void)SetPurgesUnfinished(still);
}

void TrashBin::ApplyPurges() {
  std::vector<vsync::NoteID> added;
  for (const auto& [note, at] : EveryPurge()) {
    if (cx_.purged.Add(at, note)) added.push_back(note);
  }
  for (const vsync::NoteID& note : added) (void)ApplyPurge(true, note);
  releases_.ApplyReleases();
}

base::Result<void> TrashBin::ApplyPurge(bool from_log, const vsync::NoteID& note) {
  // A writer still busy with the note (an edit, what it names recorded, a snapshot) would leave
  // chunks behind the deletion or a folder beside the copy set aside: it ends first, and none
  // begins after.
  cx_.docs->whole_notes().StopWrites(note);
  if (cx_.index.PathForID(note)) TAVRY_RETURN_IF_ERROR(cx_.engine->incoming().Evict(note));
  if (auto trashed = cx_.graveyard.Get(note); trashed && !trashed->path.empty()) {
    trash::Discard(cx_.root, trash::TrashRoot(cx_.root) + "/" + trashed->path);
  }
  cx_.graveyard.Remove(note);
  vault_.TouchIndex();
  auto keys = cx_.docs->ChunkKeysOf(note);
  if (keys.ok() && keys->empty()) return base::Ok();
  if (from_log) {
    // A purge from another device waits in salvage: its clock may be wrong, and what it stamps
    // as older may be what was written here since. When the set-aside fails the chunks stay,
    // kept out of sync by the skip test, and the next opening tries again.
    if (auto aside = salvage_.SetAside(std::string(kPurgedElsewhere), note); !aside.ok()) {
      base::Logf("[purge] setting note {} aside: {}", vsync::NoteHex(note), aside.error().Text());
      return aside.error();
    }
    cx_.states.Forget(note);
    return base::Ok();
  }
  TAVRY_RETURN_IF_ERROR(cx_.docs->whole_notes().DeleteNote(note));
  cx_.states.Forget(note);
  return base::Ok();
}

void TrashBin::ExpirePurgedElsewhere(std::chrono::system_clock::time_point now) {
  const int64_t cutoff =
      std::chrono::duration_cast<std::chrono::milliseconds>((now - kSalvageKept).time_since_epoch())
          .count();
  for (const Salvaged& s : salvage_.SalvagedNotes()) {
    if (s.why != kPurgedElsewhere || s.at <= 0 || s.at > cutoff) continue;
    if (auto gone = salvage_.DiscardSalvaged(s.note); !gone.ok()) {
      base::Logf("[purge] expiring set-aside note {}: {}", s.note, gone.error().Text());
    }
  }
}

std::vector<TrashedNote> TrashBin::TrashedNotes() const { return cx_.graveyard.List(); }

base::Result<void> TrashBin::NoteTrashed(const std::string& rel) {
  return cx_.engine->removals().TombstoneNote(rel);
}

base::Result<std::string> TrashBin::RestoreNote(const vsync::NoteID& note) {
  return cx_.engine->removals().Restore(note);
}

std::optional<TrashedNote> TrashBin::FindTrashed(const vsync::NoteID& note) const {
  return cx_.graveyard.Get(note);
}

void TrashBin::ExpectOwnRemovals(const std::vector<std::string>& rels) {
  cx_.engine->removals().ExpectOwnRemovals(rels);
}

void TrashBin::ForgetOwnRemovals(const std::vector<std::string>& rels) {
  cx_.engine->removals().ForgetOwnRemovals(rels);
}

base::Result<std::string> TrashBin::TrashedBody(const vsync::NoteID& note) {
  if (!cx_.graveyard.Get(note)) return ErrNotTrashed;
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(note));
  TAVRY_ASSIGN_OR_RETURN(std::string text, notedoc::FileText(doc));
  return notedoc::FileHead(doc) + text;
}

void TrashBin::SetMissingFilesHandler(std::function<void(size_t)> handler) {
  cx_.engine->removals().SetOnRemovalsHeld(std::move(handler));
}

std::vector<std::string> TrashBin::MissingNoteFiles() {
  return cx_.engine->removals().HeldRemovals();
}

ResolvedRemovals TrashBin::ResolveMissingNoteFiles(bool trash) {
  return cx_.engine->removals().ResolveHeldRemovals(trash);
}

TrashBin::Reclaimable TrashBin::ReclaimableByEmptyTrash() {
  releases_.RefreshLedger();
  std::set<std::string> trashed;
  for (const TrashedNote& t : cx_.graveyard.List()) trashed.insert(vsync::NoteHex(t.id));
  const Holders held = releases_.AssetHolders(trashed);
  const std::set<std::string> free = releases_.FreedBy(trashed, held, false);
  Reclaimable out;
  out.certain = !held.unsure;
  for (const std::string& digest : free) {
    auto ref = ParseAssetDigest(digest);
    if (!ref) continue;
    auto manifest = cx_.docs->assets().AssetManifestOf(*ref);
    if (!manifest.ok()) continue;
    ++out.count;
    out.bytes += manifest->size;
  }
  return out;
}

}  // namespace tavry::reconcile
