// The rotated-bucket list of a vault: the buckets a key change left behind, each to be drained
// into the bucket its scope moved to and then retired at the node. Kept in the vault's
// ".tavry/state/orphans.json", sealed to this device (it holds the old keys' seeds), as
// {"version": 1, "buckets": {rendezvous id in 64 hex: {"at": unix ms, "seed": 64 hex,
// "adminSeed": 64 hex, "scope": 32 hex, "bucketAdmin": 64 hex}}}, every field but "at" left
// out when empty. Loaded on first use, saved after each change.
//
//   OrphanBuckets list(hidden_dir + "/state/orphans.json", seal);
//   list.Record(old_rendezvous, old_admin, vault_id, old_bucket_admin, now);
//   for (const auto& [id, orphan] : list.Pending(now)) { ...; if (retired) list.Done(id); }
//
// The file is written only sealed: while the device has no key to seal to, the records stay in
// memory. A file that does not parse is logged and ignored; the next save replaces it.
//
// Attempt counts live in memory only and start at 0 with every opening; at kDrainAttempts an
// orphan is spent and no drain is tried again until the vault is opened anew.
//
// Thread safety: any thread; `mu_` guards the records and counts and is held while the file is
// read or written (the file is small and only this list writes it).
#ifndef TAVRY_SYNCROUND_ORPHAN_BUCKETS_H_
#define TAVRY_SYNCROUND_ORPHAN_BUCKETS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "reconcile/vaultdir/state_seal.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/key_rendezvous.h"

namespace tavry::syncround {

inline constexpr int64_t kOrphanExpiryMs = 14LL * 24 * 3600 * 1000;  // recording to expiry
inline constexpr int64_t kOrphanKeptMs = 30LL * 24 * 3600 * 1000;    // past the expiry, kept
inline constexpr size_t kMaxOrphans = 64;
inline constexpr int kDrainAttempts = 5;

// The Ed25519 pair of a seed written as 64 hex digits; none for any other text.
std::optional<vsync::RendezvousKey> KeyFromSeedHex(std::string_view text);

struct OrphanRecord {
  int64_t at = 0;            // recording time plus 14 days; also the expiry sent to the node
  std::string seed;          // the old rendezvous key's seed, 64 hex
  std::string admin_seed;    // the admin key's seed, 64 hex; empty when none was held
  std::string scope;         // 32 hex: the vault id for the home bucket
  std::string bucket_admin;  // the old bucket's admin public key, 64 hex; empty: bare rendezvous

  // The 32 bytes of `bucket_admin`; none when it is empty or not 64 hex digits.
  std::optional<vsync::PubKey> BucketAdmin() const;
  friend bool operator==(const OrphanRecord&, const OrphanRecord&) = default;
};

class OrphanBuckets {
 public:
  OrphanBuckets(std::string path, std::shared_ptr<reconcile::StateSeal> seal)
      : path_(std::move(path)), seal_(std::move(seal)) {}

  // Adds the record for the rendezvous with `at` now plus 14 days; one already held is replaced
  // only by an earlier `at`. Past kMaxOrphans the records with the oldest `at` go. Saved.
  void Record(const vsync::RendezvousKey& rendezvous,
              const std::optional<vsync::AdminKeyPair>& admin, const vsync::ScopeID& scope,
              base::ByteSpan bucket_admin, int64_t now);
  // The records to settle: those whose `at` lies more than 30 days before `now` are dropped
  // first (and the list saved).
  std::map<vsync::Hash32, OrphanRecord> Pending(int64_t now);

  // Counts an attempt; whether the count is now kDrainAttempts or more.
  bool Tried(const vsync::Hash32& rendezvous);
  void Drained(const vsync::Hash32& rendezvous);
  bool Spent(const vsync::Hash32& rendezvous) const;
  // Whether the scope still has a rotated bucket that is neither drained nor spent.
  bool Draining(const vsync::ScopeID& scope) const;
  // Removes the record (saved when there was one).
  void Done(const vsync::Hash32& rendezvous);

  // Every record as it stands, loaded when not yet.
  std::map<vsync::Hash32, OrphanRecord> All() const;

 private:
  void LoadLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void SaveLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::string path_;
  const std::shared_ptr<reconcile::StateSeal> seal_;
  mutable base::Mutex mu_;
  mutable bool loaded_ ABSL_GUARDED_BY(mu_) = false;
  mutable std::map<vsync::Hash32, OrphanRecord> records_ ABSL_GUARDED_BY(mu_);
  std::map<vsync::Hash32, int> tries_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_ORPHAN_BUCKETS_H_
