// When each attachment was last used and each note last opened on this device, which shared
// scope an attachment came from, and when eviction last ran: the record eviction and prefetch
// judge by, kept sealed in "state/assetuse.json" of the hidden folder.
//
//   auto use = AssetUse::Load(cfg_dir, seal);
//   use->TouchNote(now, note);
//   (void)use->Persist();   // writes only when something changed
//
// The file is one JSON object: "version" 1, "assets" (64 hex digits to Unix ms), "notes" (32 hex
// digits to Unix ms), "scopes" (64 hex digits to 32), "lastEvict" (Unix ms); empty ones left out.
// Entries whose keys or values are not hex of the right length are dropped when read. A file that
// exists but cannot be opened (damaged seal, another label, a read error) is never written while
// the vault is open, so nothing of it is lost; damaged JSON starts an empty record that replaces
// it at the next write.
//
// Thread safety: one lock guards every field, also for the whole of a write.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSET_USE_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSET_USE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "localsettings/localsettings.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class AssetUse {
 public:
  AssetUse(const AssetUse&) = delete;
  AssetUse& operator=(const AssetUse&) = delete;

  // The record of "<cfg_dir>/state/assetuse.json"; never fails. `seal` may be null (plain file)
  // and must outlive the record.
  static std::unique_ptr<AssetUse> Load(const std::string& cfg_dir, localsettings::Sealer* seal);

  // Raise the recorded time to `at_ms` when it is later; never lowers one.
  void TouchAsset(int64_t at_ms, const vsync::AssetRef& ref);
  void TouchNote(int64_t at_ms, const vsync::NoteID& note);
  // 0 when unknown.
  int64_t AssetUsedAt(const vsync::AssetRef& ref) const;
  // The notes last opened at or after `since_ms`, in no fixed order.
  std::vector<vsync::NoteID> NotesOpenedSince(int64_t since_ms) const;
  // Drops the attachment's use time and scope.
  void ForgetAsset(const vsync::AssetRef& ref);
  void ForgetNote(const vsync::NoteID& note);
  // Drops the attachments (use time and scope) and notes the predicates do not keep.
  void Prune(const std::function<bool(const vsync::AssetRef&)>& keep_asset,
             const std::function<bool(const vsync::NoteID&)>& keep_note);
  // REQUIRES: `scope` is a shared scope, never the home scope.
  void FetchedFrom(const vsync::AssetRef& ref, const vsync::ScopeID& scope);
  std::optional<vsync::ScopeID> ScopeOf(const vsync::AssetRef& ref) const;
  int64_t LastEvict() const;
  void SetLastEvict(int64_t at_ms);
  bool Unreadable() const;

  // Writes the file when something changed and it is not unreadable; the record stays dirty on
  // failure. Errors: encoding, making the folder, the write.
  base::Result<void> Persist();
  // Persist, unless the last write is less than `period_ms` before `now_ms`: a burst of openings
  // is written once, by the next tick or the close.
  base::Result<void> PersistUnlessRecent(int64_t now_ms, int64_t period_ms);

 private:
  AssetUse(std::string path, localsettings::Sealer* seal) : path_(std::move(path)), seal_(seal) {}
  base::Result<void> PersistLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::string path_;
  localsettings::Sealer* const seal_;
  mutable base::Mutex mu_;
  bool unreadable_ ABSL_GUARDED_BY(mu_) = false;
  bool dirty_ ABSL_GUARDED_BY(mu_) = false;
  std::map<vsync::AssetRef, int64_t> assets_ ABSL_GUARDED_BY(mu_);
  std::map<vsync::NoteID, int64_t> notes_ ABSL_GUARDED_BY(mu_);
  std::map<vsync::AssetRef, vsync::ScopeID> scopes_ ABSL_GUARDED_BY(mu_);
  int64_t last_evict_ ABSL_GUARDED_BY(mu_) = 0;
  int64_t last_write_ms_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSET_USE_H_
