// What the coordinator keeps for syncing through the vault's relay node: the node's address and
// WebSocket port in effect, and the announcement of local commits to the sync rounds. The rounds
// themselves come with the sync layer; until then an announcement only reaches `on_commit`.
//
//   CloudSync sync;
//   sync.SetCloudURL("node.example.org");   // trimmed; a first address would start the node task
//   sync.NotifyLocalCommit(note);           // counted, and passed to on_commit when set
//
// Thread safety: every method may be called from any thread; the address and port are read and
// written under one lock, the hook is set once before the vault is shared.
#ifndef TAVRY_RECONCILE_COORDINATOR_CLOUD_SYNC_H_
#define TAVRY_RECONCILE_COORDINATOR_CLOUD_SYNC_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class CloudSync {
 public:
  // Applies a new node address, trimmed. The first non-empty one starts node presence
  // (`start_presence`) and closes nothing; a later change, also to empty, hands the old address's
  // dialling form (empty when there was none) to `address_changed`, which closes the sessions and
  // links it reached, and kicks presence once. The same address again does nothing. The hooks run
  // with the lock released.
  void SetCloudURL(std::string_view address);
  std::function<void()> start_presence;                     // set once; may be empty
  std::function<void(const std::string&)> address_changed;  // set once; may be empty
  // Whether an address is set, without the lock: for the sync state, read on every refresh.
  bool HasCloudURL() const { return has_url_; }
  // The address in the form the dialler uses; empty when the vault has no node.
  std::string CloudDial() const;
  // Whether node presence was started: a first address was applied.
  bool CloudStarted() const;
  // Takes the one queued kick of node presence; false when none is queued.
  bool TakePresenceKick();
  // Stores the port (0: the default).
  void SetCloudWSPort(int port);
  std::string CloudURL() const;
  int CloudWSPort() const;

  // The engine's and the records' commit announcement.
  void NotifyLocalCommit(const vsync::NoteID& note);
  uint64_t Announced() const { return announced_; }

  std::function<void(const vsync::NoteID&)> on_commit;  // set once; may be empty

  // Whether the user paused syncing: nothing is pushed or pulled while it is, and no round asked
  // before stays wanted.
  void SetPaused(bool paused) {
    paused_ = paused;
    if (paused) rounds_wanted_ = 0;
  }
  bool Paused() const { return paused_; }
  // The sync state's mark that something moved (a commit, a push), counted for the rounds.
  void StateMoved() { ++moved_; }
  uint64_t Moves() const { return moved_; }
  // Asks for a whole-vault round soon, through `poke_sync` when set. Unless syncing is paused,
  // a round is then wanted until the next one begins (RoundBegan), however often it was asked:
  // the asks are answered by that one round. Without `poke_sync` no round will run, so none is
  // wanted.
  void PokeSyncSoon();
  std::function<void()> poke_sync;  // set once; may be empty
  // A whole-vault round began: it answers every round asked so far.
  void RoundBegan() { rounds_wanted_ = 0; }
  // Whether a round was asked and has not yet begun.
  bool RoundAsked() const { return rounds_wanted_ > 0; }

  // Pulls from the node the chunks of an attachment this store lacks, through the bucket of its
  // scope. Without a sync layer (`pull_asset` unset) every pull fails.
  base::Result<void> PullAsset(const std::string& node, const vsync::Hash32& ref,
                               const vsync::ScopeID& scope) const;
  std::function<base::Result<void>(const std::string& node, const vsync::Hash32& ref,
                                   const vsync::ScopeID& scope)>
      pull_asset;  // set once; may be empty

 private:
  mutable base::Mutex mu_;
  std::string url_ ABSL_GUARDED_BY(mu_);
  int port_ ABSL_GUARDED_BY(mu_) = 0;
  bool started_ ABSL_GUARDED_BY(mu_) = false;
  bool kicked_ ABSL_GUARDED_BY(mu_) = false;  // the presence queue of capacity 1
  std::atomic<bool> has_url_{false};
  std::atomic<uint64_t> announced_{0};
  std::atomic<bool> paused_{false};
  std::atomic<uint64_t> moved_{0};
  std::atomic<int> rounds_wanted_{0};  // 0 or 1: asks before a round are answered by it
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CLOUD_SYNC_H_
