// The home bucket's leg of a whole-vault round and what it leaves behind: one exchange of the
// store with the vault's home bucket over the round's held link (a kept link the node closed is
// dialled again once), the one-frame answer of a bucket that has not moved since the last
// convergence, what a failed exchange landed taken in all the same, and the bucket state the
// exchange leaves: the refused chunks (sealed to this device in "state/refused.json") and the
// node that keeps taking the whole store without keeping anything.
//
//   HeldLink held = round.Hold(address);
//   base::Result<void> leg = round.OverHeld(held, &report);   // the leg's error, for the round
//   round.Release(std::move(held));
//   int every = round.FutileRoundsOwed();                      // the sync loop's back-off
//
// Thread safety: any thread while the vault is open; one leg at a time runs over one held link.
// `mu_` guards only the futile bucket last logged and is never held across an exchange.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_HOME_ROUND_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_HOME_ROUND_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/bucket_link.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/docstore/store_records.h"

namespace tavry::reconcile {

class Coordinator;
class IncomingChanges;
class NodeBuckets;
class RoundReport;
struct VaultContext;

// The back-off of a node that took the whole store `futile` times and still holds nothing: none
// below 2, then 2 to the power futile - 2, at most 16.
int FutileBackoff(int64_t futile);

// The refused chunks as "state/refused.json" holds them inside its seal: a compact JSON array of
// {"Key": {"Note": [16 numbers], "Hash": [32 numbers]}, "Why": text}. Reading skips entries not
// of that form and keeps at most 2,048; anything but an array reads as none.
std::string RefusedChunksJson(const std::vector<vsync::RefusedChunk>& refused);
std::vector<vsync::RefusedChunk> ParseRefusedChunks(std::string_view text);

class HomeRound {
 public:
  // All outlive the round; `before_ingest` takes in the disk edits and folder events that wait.
  HomeRound(VaultContext& cx, NodeBuckets& links, IncomingChanges& incoming, Coordinator& vault,
            std::function<void()> before_ingest);
  HomeRound(const HomeRound&) = delete;
  HomeRound& operator=(const HomeRound&) = delete;

  // The idle link when it goes to `node`, else a fresh dial; no link when none could be had.
  HeldLink Hold(const std::string& node);
  // Keeps the link for the next round unless it died.
  void Release(HeldLink held);

  // The bucket leg over the held link: nothing without a link; a kept link that turned out gone
  // is replaced by a fresh dial once (no error when that dial fails), a fresh link's failure is
  // the leg's error; a failing leg marks the link dead. `report` (may be null) hears when the
  // bucket was really met.
  base::Result<void> OverHeld(HeldLink& held, RoundReport* report);
  // One exchange with the home bucket through `home`: the one-frame check of a converged bucket,
  // else the whole exchange, whose landed notes are taken in even when it failed.
  base::Result<void> Over(vsync::BlobPeer& home);
  // A bucket leg alone, now, on its caller's task (after key changes), after the buckets key
  // rotations left behind are settled; nothing without a node or on a limited copy.
  base::Result<void> Now();

  // The vault copy is limited to what a share link opened: it has no home bucket leg.
  bool Limited() const;
  // The block store's file status look-ups and pack opens so far, for the leg's stage text.
  std::pair<int64_t, int64_t> StoreCounts() const;

  // ---- Bucket state files ----
  // Writes the store's refused chunks sealed to this device, or removes the file when there are
  // none; a failed write leaves the file as it was.
  void SaveRefused();
  // Hands the refusals saved by this device back to the store; a file that does not open here
  // (another device's, another label, damaged) is ignored.
  void LoadRefused();
  // Logs, once per bucket until its count drops to 1 or another is reported, a node that keeps
  // taking the whole store and still reports holding nothing.
  void ReportFutilePushes();
  int FutileRoundsOwed() const;

 private:
  std::string RefusedPath() const;
  // Thins the notes the node now holds, with thinning on; one manifest request.
  void ThinAfterRound(vsync::BlobPeer& home);

  VaultContext& cx_;
  NodeBuckets& links_;
  IncomingChanges& incoming_;
  Coordinator& vault_;
  const std::function<void()> before_ingest_;
  base::Mutex mu_;
  std::string futile_said_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_HOME_ROUND_H_
