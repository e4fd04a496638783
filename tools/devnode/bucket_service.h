// The node's bucket service ('B'): any number of BlobReq -> BlobResp exchanges on one
// connection, one at a time, each addressed to the bucket BucketID(BucketAdmin, Rendezvous).
// Each connection has a fresh 32-byte nonce, which "challenge" hands out and every proof on the
// connection must sign; signed kinds are admitted as devnode/bucket_proofs.h says.
//
// Kinds served: challenge, notes, keys, get, getmany, getpart, manifest, digest, put, putmany,
// putpart, drop, forget, move, expire, grant, delete, status, and the organisation-list kinds of
// devnode/list_service.h; any other is answered "unknown blob request". A
// chunk over kPieceSize never travels inline: "get" answers with its `Size` only and "getmany"
// lists its position in `Large`, and the device fetches it by "getpart" in pieces of kPieceSize. A
// "getmany" reply carries at most kReplyBudget bytes of chunks and may therefore answer fewer
// keys than asked. A reply that would pass the message cap (a manifest of a very large bucket)
// is answered with an error instead.
//
// With the no-pieces fault "putpart" and "getpart" are unknown too and every chunk comes inline.
//
// "expire" sets when the bucket goes (its `ExpiresAt`; 0 changes nothing), and so does every
// "put", "putmany" and "putpart" that names one; once the node's clock
// reaches it the bucket is emptied at its next use, and serves as a new one. The answer of
// "status" has no field for it (the relay's record is fixed), so ExpiryOf tells it in-process.
// Expiries live in the node's memory: a node restarted on its data keeps every bucket.
// With a cap, a put or batch that would take the bucket past it is refused with
// kBucketFullText, and "status" answers the cap as `Ceiling` and whether it is reached as `Full`.
//
// "grant" adds `KeyGrant`'s key to the bucket's granted keys (bucket_rights.h), and one naming
// `Replaces` takes that key's grant away. It is the admin's (the proofs above) or, with `KeyPub`
// and `KeyProof` over "admin:grant" and the nonce, a granted key's that replaces itself.
// "delete" is the admin's or, the same way over "admin:delete", a granted key's; it keeps
// `Notice` and empties the bucket, and from then on every request on it is answered
// kBucketDeletedText but "status", which answers `Deleted` and `Notice`.
// A request of the kind the refuse-kind fault names is answered its text, whatever it asks;
// while SetStatusDeleted holds a notice, "status" of a live bucket answers deleted with it.
//
// Thread safety: Buckets may be shared by every connection.
#ifndef TAVRY_DEVNODE_BUCKET_SERVICE_H_
#define TAVRY_DEVNODE_BUCKET_SERVICE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/conn.h"
#include "base/result.h"
#include "devnode/bucket.h"
#include "devnode/bucket_rights.h"
#include "devnode/counters.h"
#include "devnode/options.h"
#include "devnode/org_lists.h"

namespace tavry::devnode {

// The bytes of chunks one "getmany" reply carries at most.
inline constexpr int64_t kReplyBudget = 6291456;
inline constexpr char kUnknownKindText[] = "unknown blob request";
inline constexpr char kBucketFullText[] = "this bucket is full: continue in the next segment";

class Buckets {
 public:
  // `data` empty: every bucket in memory; else each under <data>/buckets/<rendezvous hex>.
  // `cap`: the bytes one bucket holds at most, 0 for no cap.
  explicit Buckets(std::string data, int64_t cap = 0)
      : data_(std::move(data)), cap_(cap), rights_(data_) {}

  // The bucket of the id, opened on first use and emptied first once its expiry has come; its
  // folder's error.
  base::Result<Bucket*> Of(const cp::Rendezvous& rendezvous);
  int64_t cap() const { return cap_; }

  // The bucket goes at `at` (unix ms); 0 leaves the expiry as it was.
  void Expire(const cp::Rendezvous& rendezvous, int64_t at);
  // When the bucket goes, 0 when it does not.
  int64_t ExpiryOf(const cp::Rendezvous& rendezvous) const;
  // The node's clock, unix ms.
  int64_t Now() const;
  // Moves the node's clock by `ms`, for tests of expiries in the same process.
  void ShiftClock(int64_t ms) { shift_ms_ += ms; }
  BucketRights& rights() { return rights_; }
  // Deletes the bucket for good with `notice` and lets its chunks go.
  base::Result<void> Delete(const cp::Rendezvous& rendezvous, const gob::Bytes& notice);
  // Counts a move; whether it is one of the first `refused` the node refuses.
  bool RefuseMove(uint64_t refused) { return refused > 0 && moves_++ < refused; }
  // While set, "status" of a bucket not deleted answers that it was, with this notice: a lying
  // node, settable while the node runs so that one node serves many lies. The node starts it
  // from the status-deleted fault.
  void SetStatusDeleted(std::optional<gob::Bytes> notice);
  std::optional<gob::Bytes> StatusDeleted() const;
  // From now on a "delete" of the bucket is refused with `why` (empty: taken again): a node
  // failing one bucket of a vault, settable while the node runs.
  void RefuseDeleteOf(const cp::Rendezvous& rendezvous, std::string why);

 private:
  const std::string data_;
  const int64_t cap_;
  BucketRights rights_;
  std::atomic<int64_t> shift_ms_{0};
  std::atomic<uint64_t> moves_{0};
  mutable std::mutex mu_;
  std::map<cp::Rendezvous, std::unique_ptr<Bucket>> open_;  // guarded by mu_
  std::map<cp::Rendezvous, int64_t> expiry_;                // guarded by mu_
  std::optional<gob::Bytes> status_deleted_;                // guarded by mu_
  std::map<cp::Rendezvous, std::string> refused_deletes_;   // guarded by mu_
};

// Serves exchanges on `conn`, whose code byte was read already, until the device closes it or
// a read or write fails. `faults` as the node's switches bend the answers. List kinds go to
// `lists`, and are unknown without it. Each request is counted in `counters` when given.
void ServeBuckets(Buckets& buckets, OrgLists* lists, const Faults& faults, base::Conn& conn,
                  Counters* counters = nullptr);

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_BUCKET_SERVICE_H_
