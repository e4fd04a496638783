// The vault's traffic with its relay node: the marks and record of sync rounds, the notes whose
// bodies changed for the search index, the named rounds that fetch given notes from one bucket,
// the node settings in effect, the pushes of committed changes soon after each commit with the
// news of them for the live sessions, the note vectors and the sync loop's attachment tick.
//
//   vault.sync().SetBucketLinks(links);                    // the relay transport's, once
//   NamedRound round = vault.sync().SyncNotesFromBucket(ids, scope);
//   vault.sync().PushOwed();                               // after the link came up again
//
// Thread safety: any thread while the vault is open. `mu_` guards the round record and the changed
// bodies, `news_mu_` the pending news and carries and `vectors_mu_` the note vectors; each is a
// leaf, never held while dialling, pushing or calling a hook. The links below (node_buckets.h) keep
// their own lock.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_NODE_SYNC_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_NODE_SYNC_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/bucket_link.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/node_link.h"
#include "reconcile/coordinator/sync/home_round.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_reserved.h"
#include "reconcile/coordinator/sync/pacing.h"
#include "reconcile/coordinator/sync/session_store.h"
#include "reconcile/coordinator/sync/sync_clock.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/coordinator/throttle.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {

class AssetFetcher;
class AssetReleases;
class AssetStore;
class AttachmentRules;
class Coordinator;
class DeviceSpace;
class FolderTree;
class IncomingChanges;
class PictureWork;
class SalvageBox;
class VaultRecords;
struct VaultContext;

inline const base::Error ErrDeviceUnprotected =
    base::Error::New("this vault requires that this device protects the keys it keeps on disk");

// The record of the last whole-vault sync round.
struct RoundStat {
  int64_t at = 0;  // Unix ms
  int notes = 0;
  bool failed = false;
  std::string detail;  // the error's text when failed
};

// What a named round fetched: the notes that changed here, the asked notes that yielded
// nothing, and the error it ended on (what landed before it stays in the store, unplaced).
struct NamedRound {
  std::vector<vsync::NoteID> landed, not_obtained;
  base::Result<void> error;
};

// The facets sync() reaches, all made before it.
struct NodeSyncFacets {
  FolderTree& folders;
  SalvageBox& salvage;
  VaultRecords& records;
  AttachmentRules& rules;
  AssetStore& assets;
  AssetFetcher& fetching;
  DeviceSpace& space;
  PictureWork& pictures;
  AssetReleases& releases;
  IncomingChanges& incoming;
};

class NodeSync {
 public:
  // TODO(split): `vault` waits for the settle, which is the core's. All outlive the facet; a
  // null `clock` is the real one. At most one push starts per `pushSend` of the pacing, and the
  // live sessions hear of pushed notes at most once per `newsSend`.
  NodeSync(VaultContext& cx, NodeBuckets& links, const NodeSyncFacets& facets, Coordinator& vault,
           std::shared_ptr<SyncClock> clock);
  ~NodeSync();
  NodeSync(const NodeSync&) = delete;
  NodeSync& operator=(const NodeSync&) = delete;

  // ---- Pacing, the clock and the whole-vault rounds (sync_rounds.h) ----
  PacingCell& pacing() { return pacing_; }
  SyncClock& clock() { return *clock_; }
  SyncRounds& rounds() { return *rounds_; }
  // The home bucket's leg of a round and the bucket state it leaves (home_round.h).
  HomeRound& home_round() { return *home_round_; }
  // The vault-level records only the node holds, for the doctor (node_reserved.h).
  NodeReserved& reserved() { return *reserved_; }
  // The store and open notes as presence and carried changes reach them (session_store.h).
  SessionStore& session_store() { return session_store_; }
  // The four throttlers of the network side, each at its pacing interval.
  Throttle& news_send() { return news_throttle_; }
  Throttle& name_send() { return name_throttle_; }
  Throttle& poke_send() { return poke_throttle_; }
  Throttle& push_send() { return push_throttle_; }

  // ---- Sync bookkeeping (node_sync.cpp) ----
  // The sync rounds' marks of a whole-vault round; the flushes step aside while one runs. The
  // end of one finishes a folder pass it put off.
  void BeginWholeRound();
  void EndWholeRound();
  bool WholeRoundRunning() const;
  void RecordRound(int notes, const base::Result<void>& result);
  RoundStat LastRound() const;
  // The paths of the notes whose bodies changed since the last call, in no order; empties the set.
  std::vector<std::string> ChangedBodies();
  // The engine committed the note's body: ChangedBodies names it next.
  void BodyCommitted(const vsync::NoteID& note);

  // ---- Rounds with the node's buckets (named_round.cpp) ----
  // The relay transport's bucket links, kept by the links below, through which rounds, pushes
  // and the facets below reach the buckets; without them no bucket is reached.
  void SetBucketLinks(std::shared_ptr<BucketLinks> links);
  // Fetches the listed notes' chunks that the bucket of `scope` holds and the store lacks, then
  // places what landed (incoming().ApplyChanged). All-zero ids are ignored. Without a node, a link
  // or protected keys where the vault requires them every id is not obtained; a pull error of one
  // note leaves the others going (a dropped kept link ends the round) and then nothing is placed.
  NamedRound SyncNotesFromBucket(const std::vector<vsync::NoteID>& ids,
                                 const vsync::ScopeID& scope);

  // ---- The node settings in effect ----
  CloudSync& cloud();
  // The node address with this vault's id at the node and this device's id, read together;
  // round, poke and presence code do nothing when the address is empty.
  struct NodeSnapshot {
    std::string address;
    vsync::Hash32 id{};
    vsync::DeviceID device{};
  };
  // The dialling form and the discovery id.
  NodeSnapshot CloudSnapshot() const;
  // The address as configured and the recovery id.
  NodeSnapshot RecoverySnapshot() const;
  // The vault's keyring as it stands, for another of this person's devices that fetches it.
  vsync::KeyringPtr CurrentKeyring() const;

  // ---- Pushing committed changes to the node (node_push.cpp) ----
  // The bases the node's bucket of a shared scope holds (note -> heads), so that a push sends
  // only what lies beyond them; without the hook every stored chunk of a note is sent.
  using ScopeBases = std::function<std::map<vsync::NoteID, vsync::Heads>(const vsync::ScopeID&)>;
  void SetScopeBases(ScopeBases fn) { scope_bases_.Set(std::move(fn)); }
  // Told, at most once per news delay, the notes whose changes reached the node (all committed
  // notes when the vault has no node), for the devices in live sessions.
  void SetNewsHook(std::function<void(const std::vector<vsync::NoteID>&)> fn) {
    news_hook_.Set(std::move(fn));
  }
  // A local commit of the note (local_commits.cpp): the change journal is told, a push is asked
  // for (PushCommittedSoon), the live peers watching the note are carried its change (at most
  // once per `newsSend`); after the push attempt the node is asked to poke the devices without a
  // live session (at most once per `pokeSend`), and the live sessions hear of the note once its
  // changes left.
  void NoteCommitted(const vsync::NoteID& note);
  // After a local commit: the sync state moves and a push over the idle connection is asked for,
  // at most one per push delay. Nothing is dialled; what cannot go now waits for the next link-up
  // or round.
  void PushCommittedSoon();
  // After the link to the node came up again: whatever is still unsent is pushed now, dialling
  // when no connection is idle. An overflowed unsent set also asks for a round.
  void PushOwed();
  // A round or a pull gave the held link back: a push of what is still unsent is asked for, or,
  // when the holder sent it all, the news and the poke that a push attempt owes follow now,
  // since the commit's own push found the link taken and left them for this.
  void LinkIdleAgain();

  // ---- The attachment tick (node_sync.cpp) ----
  // The sync loop's call on every tick: adopts files linked by path, writes the use record down,
  // then starts a prefetch, an eviction run and a thumbnail run when each is due (nothing while
  // sync is paused).
  void AttachmentTick();

  // Takes in every deferred disk edit and writes the buffered folder events, so that a round's
  // arrivals meet the vault as it stands.
  void BeforeIngest();

 private:
  // Pushes the unsent chunks in batches of about 1 MiB, each to its scope's bucket, over the idle
  // link; `hold` lets it dial when none idles. A kept link found gone is dialled again once; other
  // failures end it with one log line and leave the rest unsent.
  void PushUnsent(bool hold);
  // After a kept link was found gone (marked dead): the link given back and a fresh one held in
  // its place; false, `held` as it was, for any other failure, and when the dial fails (no link).
  bool RedialStale(HeldLink& held, const std::string& node);
  // Pushes one group of a batch, all its chunks bound for `scope`'s bucket; false when the push
  // must end.
  bool PushGroup(BucketLink& link, const vsync::ScopeID& scope,
                 const std::vector<vsync::ChunkKey>& keys,
                 const std::vector<std::vector<uint8_t>>& bytes);
  // The scopes whose buckets take the note's chunks: the one that owns it when this device can
  // reach that bucket (this vault's own home, or a scope whose keys it holds), and every held
  // shared scope carrying it, whose other members read it there; the owner alone when that gives
  // none.
  std::vector<vsync::ScopeID> BucketScopesOf(const vsync::NoteID& note,
                                             const vsync::ScopeID& home) const;
  void NameNewsSoon();
  void TellNews();
  void Carry();
  // After a push attempt: the poke a commit asked for since the last one, throttled.
  void PokeSoon();
  void Poke();

  VaultContext& cx_;
  NodeBuckets& links_;
  NodeSyncFacets facets_;
  Coordinator& vault_;  // TODO(split): see the constructor
  std::shared_ptr<SyncClock> clock_;
  PacingCell pacing_;
  Throttle push_throttle_, news_throttle_, name_throttle_, poke_throttle_;
  std::unique_ptr<SyncRounds> rounds_;
  std::unique_ptr<HomeRound> home_round_;
  std::unique_ptr<NodeReserved> reserved_;
  SessionStore session_store_{cx_};

  mutable base::Mutex mu_;
  RoundStat last_round_ ABSL_GUARDED_BY(mu_);
  std::set<vsync::NoteID> dirty_bodies_ ABSL_GUARDED_BY(mu_);

  base::Mutex news_mu_;
  std::set<vsync::NoteID> pending_news_ ABSL_GUARDED_BY(news_mu_);
  std::set<vsync::NoteID> pending_carry_ ABSL_GUARDED_BY(news_mu_);
  std::atomic<bool> poke_owed_{false};
  AtomicHook<std::map<vsync::NoteID, vsync::Heads>(const vsync::ScopeID&)> scope_bases_;
  AtomicHook<void(const std::vector<vsync::NoteID>&)> news_hook_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_NODE_SYNC_H_
