// Bringing the vault up to date after chunks from other devices landed in the store, and the
// placing of the notes a bulk round finished as each of its batches completes.
#include "reconcile/coordinator/notes/incoming_changes.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/error_list.h"
#include "base/log.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/records/template_records.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/stage_timer.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vlog/vlog.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

uint64_t IncomingChanges::ChangeGen() const { return cx_.change_gen.load(); }

base::Result<void> IncomingChanges::ApplyChanged(std::vector<vsync::NoteID> ids) {
  StageTimer timer;
  auto started = std::chrono::steady_clock::now();
  auto add = [&ids](const vsync::NoteID& note) {
    if (std::find(ids.begin(), ids.end(), note) == ids.end()) ids.push_back(note);
  };
  std::set<vsync::NoteID> early;
  {
    base::MutexLock guard(mu_);
    early.swap(early_owed_);
  }
  for (const vsync::NoteID& note : early) add(note);
  for (const vsync::NoteID& note : cx_.docs->ingest().Requarantine()) add(note);
  timer.Mark("requarantine");
  base::ErrorList errors;
  for (const auto& [note, restore] : cx_.docs->cuts().TakeUpCuts()) {
    add(note);
    if (auto put = RestoreAfterCut(restore, note); !put.ok()) {
      errors.Add("after the cut of " + vsync::ShortHex(note), put.error());
    } else {
      cx_.docs->cuts().RestoredAfterCut(restore, note);
    }
  }
  if (!ids.empty()) ++cx_.change_gen;
  auto holds = [&](const vsync::NoteID& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  const bool registry = holds(vsync::kFolderRegistryID);
  FolderMap before;
  if (registry) {
    before = cx_.folders.Snapshot();
    cx_.registry->Load();
    timer.Mark("folders load");
  }
  bool reserved = false;
  bool membership = false;
  for (const vsync::NoteID& note : ids) {
    if (vsync::IsReserved(note)) {
      reserved = true;
      membership = membership || note == vsync::kHomeManifestID || vsync::IsScopeDoc(note);
      continue;
    }
    if (auto placed = cx_.engine->incoming().ApplyIncoming(note); !placed.ok()) {
      errors.Add("apply " + vsync::NoteHex(note), placed.error());
    }
    if (!cx_.index.PathForID(note)) {
      if (auto asset = cx_.docs->assets().AssetAt(note)) fetching_.AssetLanded(*asset);
    }
    fetching_.RemoteChangedForPrefetch(note);
    Notifier::Of(vault_).NoteRemote(note);
  }
  timer.Mark("apply");
  vault_.sync().rounds().seams().arrived(ids);
  if (std::any_of(ids.begin(), ids.end(),
                  [](const vsync::NoteID& id) { return vsync::IsPurgeLog(id); })) {
    trash_.ApplyPurges();
    timer.Mark("purges");
  }
  if (releases_.SkipsReleased()) releases_.ReviewChangedSoon(ids);
  if (holds(vsync::kVaultSettingsID)) {
    VaultSettingsChanged();
    timer.Mark("settings");
  }
  if (registry) {
    folders_.ReconcileFoldersFor(before, false);
    timer.Mark("folders reconcile");
  }
  // Before the held chunks are tried again: a device just published may free them.
  if (membership && cx_.seams.membership_arrived) cx_.seams.membership_arrived();
  if (reserved) vault_.OfferReservedSnapshots();
  if (std::any_of(ids.begin(), ids.end(), vsync::IsScopeDerived)) pictures_.DerivedChanged();
  if (std::vector<vsync::NoteID> freed = cx_.docs->ingest().Requarantine(); !freed.empty()) {
    if (auto again = ApplyChanged(std::move(freed)); !again.ok()) errors.Add(again.error());
  }
  if (std::chrono::steady_clock::now() - started > std::chrono::seconds(1)) {
    base::Logf("[sync] applying {} changed note(s): {}", ids.size(), timer.String());
  }
  if (cx_.seams.settle_point) cx_.seams.settle_point();
  return errors.Joined();
}

void IncomingChanges::VaultSettingsChanged() {
  const VaultSettings s = LoadVaultSettings(*cx_.docs);
  cx_.cloud.SetCloudWSPort(s.cloud_ws_port);
  if (s.cloud_url_set) cx_.cloud.SetCloudURL(s.cloud_url);
  records_.AdoptProtectionPolicy();
  if (s.daily_folder_set) records_.DailyFolderArrived(s.daily_folder);
  templates_.TemplatesChanged();
  records_.SharedViewsArrived();
}

void IncomingChanges::ApplyNotesEarly(const std::vector<vsync::NoteID>& ids, bool reload_folders) {
  if (ids.empty() || cx_.engine == nullptr) return;
  if (reload_folders) folders_.LoadFolders();
  ++cx_.change_gen;
  // The round no longer counts these notes as landed, so what could not be finished here is
  // owed to its ApplyChanged: reserved documents, whose follow-up work is its, and notes that
  // failed or found no path yet (their folder's registry entry may come in a later batch).
  std::vector<vsync::NoteID> owed, placed_here;
  for (const vsync::NoteID& note : ids) {
    if (vsync::IsReserved(note)) {
      owed.push_back(note);
      continue;
    }
    if (auto placed = cx_.engine->incoming().ApplyIncoming(note); !placed.ok()) {
      vlog::Debugf("[sync] placing {} as it arrived: {}", vsync::ShortHex(note),
                   placed.error().Text());
      owed.push_back(note);
    } else if (!cx_.index.PathForID(note)) {
      owed.push_back(note);
    } else {
      placed_here.push_back(note);
      // Placed here, the note never reaches ApplyChanged: its change is news from here.
      Notifier::Of(vault_).NoteRemote(note);
    }
  }
  // ApplyChanged never sees these: a note that names a released attachment again brings its
  // copy back only if it is looked at here.
  if (!placed_here.empty() && releases_.SkipsReleased())
    releases_.ReviewChangedSoon(std::move(placed_here));
  base::MutexLock guard(mu_);
  early_owed_.insert(owed.begin(), owed.end());
}

}  // namespace tavry::reconcile
