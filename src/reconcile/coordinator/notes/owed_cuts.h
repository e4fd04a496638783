// History cuts owed until every device that shares the note has caught up. On a vault with a node
// a cut is not made at once: it is recorded (sealed in "state/owedcuts.json", gone when nothing is
// owed), stamped with the end of the first home bucket round that carried this device's state of
// the note, and made in the background once every counted device says it held the bucket from
// then on. This device asks the others to say so through the membership documents, and says so
// itself, after its bucket rounds, in the home and each shared folder's document.
//
//   auto done = vault.owed_cuts().RequestCut("heavy", note);   // true: cut now; false: owed
//   vault.owed_cuts().AfterBucketRound(round_start);          // by the home bucket leg
//   std::string tail = vault.owed_cuts().Detail(note);        // the doctor's explanation
//
// Times are Unix milliseconds from the vault's sync clock.
//
// Thread safety: any thread while the vault is open. `mu_` guards the map and the file; it is
// never held while a membership document is edited or a cut is made.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTES_OWED_CUTS_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTES_OWED_CUTS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "notedoc/manifest/devices.h"
#include "reconcile/coordinator/notes/cut_agreement.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct VaultContext;
class VaultRecords;
class NoteHistory;

struct OwedCut {
  std::string note;      // 32 lower-case hex digits
  std::string why;       // "holes" or "heavy"
  int64_t asked_at = 0;  // when first asked
  int64_t since = 0;     // the end of the first good home round begun at or after asked_at
  friend bool operator==(const OwedCut&, const OwedCut&) = default;
};

// The file's content: a JSON array of {"note", "why", "askedAt", "since" (left out when 0)}
// sorted by note. Reading takes only well-formed records; anything but an array reads as none.
std::string OwedCutsJson(const std::map<std::string, OwedCut>& cuts);
std::map<std::string, OwedCut> ParseOwedCuts(std::string_view text);

class OwedCuts {
 public:
  using Clock = std::function<int64_t()>;
  // All outlive the facet.
  OwedCuts(VaultContext& cx, VaultRecords& records, NoteHistory& history, Clock now)
      : cx_(cx), records_(records), history_(history), now_(std::move(now)) {}
  OwedCuts(const OwedCuts&) = delete;
  OwedCuts& operator=(const OwedCuts&) = delete;

  // Reads the file once, at open: missing, unopenable or malformed, nothing is owed. A file that
  // exists and does not open here (sealed to another key) is never overwritten.
  void Load();
  std::optional<OwedCut> Get(const vsync::NoteID& note) const;

  // Asks for a cut of the note's history for `why`: made now (true, the cut's error) without a
  // node or when no other live device was seen within 30 days; else recorded as owed (false),
  // keeping a cut already owed as it was. A failed save of a new record is the error.
  base::Result<bool> RequestCut(std::string_view why, const vsync::NoteID& note);

  // After a good round with the home bucket begun at `round_start`: this device's seen and held
  // times brought up to date, then the owed cuts judged.
  void AfterBucketRound(int64_t round_start);
  // Stamps the cuts asked by `round_start` with `now`, asks the devices to hold the bucket from
  // the latest stamp, and starts the cuts that every device agrees to in one background task.
  void CutsAfterRound(int64_t round_start, int64_t now);
  // Refreshes this device's seen and held times in the home membership document when it was last
  // seen a day ago or more, or another live device asks for a held time the round now reaches.
  void MetTheVault(int64_t round_start);
  // After a good round with a shared folder's bucket: this device's held time there moved to the
  // round's start when another live device asks for one it now reaches.
  void MetTheScope(int64_t round_start, const vsync::ScopeID& scope);

  // The tail the doctor appends to a heavy or holed note's detail: "" when no cut is owed.
  std::string Detail(const vsync::NoteID& note);

 private:
  struct DeviceRecords {
    notedoc::DeviceMap records;
    std::string own;  // this device's id in hex
  };
  // The home membership document's device records; none without one.
  std::optional<DeviceRecords> CutDevices() const;
  // Those, plus the people who reach the note only through a shared folder; none when a
  // folder's document does not read.
  std::optional<DeviceRecords> CutDevicesFor(const vsync::NoteID& note) const;
  // The shared scopes the note lives in, the home scope left out, each once.
  std::vector<vsync::ScopeID> FoldersOf(const vsync::NoteID& note) const;
  // Who `devices` still waits for against `since` now.
  std::vector<CutWaiting> Waiting(const DeviceRecords& devices, int64_t since) const;
  base::Result<void> SaveLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  std::string Path() const;
  // Moves this device's WantsHeldSince forward in the home document and each folder's.
  void AskToHold(int64_t home_since, const std::map<vsync::ScopeID, int64_t>& folders);
  // The background task: each agreed cut made, announced and forgotten.
  void MakeCuts(const std::vector<std::string>& notes);

  VaultContext& cx_;
  VaultRecords& records_;
  NoteHistory& history_;
  const Clock now_;
  mutable base::Mutex mu_;
  std::map<std::string, OwedCut> cuts_ ABSL_GUARDED_BY(mu_);
  bool not_ours_ ABSL_GUARDED_BY(mu_) = false;  // the file opens with a key this device lacks
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTES_OWED_CUTS_H_
