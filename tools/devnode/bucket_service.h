// The node's bucket service ('B'): any number of BlobReq -> BlobResp exchanges on one
// connection, one at a time, each addressed to the bucket BucketID(BucketAdmin, Rendezvous).
// Each connection has a fresh 32-byte nonce, which "challenge" hands out and every proof on the
// connection must sign; signed kinds are admitted as devnode/bucket_proofs.h says.
//
// Kinds served: challenge, notes, keys, get, getmany, getpart, manifest, digest, put, putmany,
// putpart, drop, forget, move, expire, status; any other is answered "unknown blob request". A
// chunk over kPieceSize never travels inline: "get" answers with its `Size` only and "getmany"
// lists its position in `Large`, and the device fetches it by "getpart" in pieces of kPieceSize. A
// "getmany" reply carries at most kReplyBudget bytes of chunks and may therefore answer fewer
// keys than asked. A reply that would pass the message cap (a manifest of a very large bucket)
// is answered with an error instead.
//
// With the no-pieces fault "putpart" and "getpart" are unknown too and every chunk comes inline.
//
// Thread safety: Buckets may be shared by every connection.
#ifndef TAVRY_DEVNODE_BUCKET_SERVICE_H_
#define TAVRY_DEVNODE_BUCKET_SERVICE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/conn.h"
#include "base/result.h"
#include "devnode/bucket.h"
#include "devnode/counters.h"
#include "devnode/options.h"

namespace tavry::devnode {

// The bytes of chunks one "getmany" reply carries at most.
inline constexpr int64_t kReplyBudget = 6291456;

class Buckets {
 public:
  // `data` empty: every bucket in memory; else each under <data>/buckets/<rendezvous hex>.
  explicit Buckets(std::string data) : data_(std::move(data)) {}

  // The bucket of the id, opened on first use; its folder's error.
  base::Result<Bucket*> Of(const cp::Rendezvous& rendezvous);

 private:
  const std::string data_;
  std::mutex mu_;
  std::map<cp::Rendezvous, std::unique_ptr<Bucket>> open_;  // guarded by mu_
};

// Serves exchanges on `conn`, whose code byte was read already, until the device closes it or
// a read or write fails. `faults` as the node's switches bend the answers.
// Each request is counted in `counters` when given.
void ServeBuckets(Buckets& buckets, const Faults& faults, base::Conn& conn,
                  Counters* counters = nullptr);

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_BUCKET_SERVICE_H_
