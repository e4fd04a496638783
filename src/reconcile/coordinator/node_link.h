// The coordinator's side of a link to the vault's relay node: a bucket connection carrying one
// client per bucket, and the dialler that makes such connections. The relay transport implements
// them; a vault without a dialler never dials, and its pushes wait for the sync rounds.
//
//   auto link = dialer.Dial("node.example.org");      // service 'B'
//   if (BucketClient* home = (*link)->Bucket(rendezvous)) home->PutMany(keys, bytes);
//
// Thread safety: a connection and its clients are used by one push at a time (the coordinator
// hands the idle one to a single push); a dialler may be called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_NODE_LINK_H_
#define TAVRY_RECONCILE_COORDINATOR_NODE_LINK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/conn.h"
#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// The ways a connection to the node ends: the transport's own, so that a link it dropped is
// seen as gone.
inline const base::Error& ErrNodeStreamEnded = base::ErrEndOfStream;
inline const base::Error& ErrNodeUnexpectedEnd = base::ErrUnexpectedEnd;
inline const base::Error& ErrNodeConnectionClosed = base::ErrClosed;
inline const base::Error& ErrNodeNetwork = base::ErrNetwork;

// Whether `err` means the connection is gone: the stream ended, ended early, was closed, or any
// network error (a deadline that passed included: it ends the transport's connection).
bool IsConnectionGone(const base::Error& err);

class BucketClient {
 public:
  virtual ~BucketClient() = default;
  virtual vsync::Hash32 BucketKey() const = 0;
  // Set by pushes outside a sync round, which the node then does not announce as a round's.
  virtual void SetQuiet(bool quiet) = 0;
  // The most bytes one put should carry; 0 when the client sets no limit of its own.
  virtual size_t BatchBudget() const = 0;
  // Stores the chunks (keys[i] holding bytes[i]); the first error.
  virtual base::Result<void> PutMany(const std::vector<vsync::ChunkKey>& keys,
                                     const std::vector<std::vector<uint8_t>>& bytes) = 0;
};

class NodeConnection {
 public:
  virtual ~NodeConnection() = default;
  virtual const std::string& Address() const = 0;
  // The client of the bucket at `rendezvous`, owned by the connection; null when the node keeps
  // no such bucket for this device.
  virtual BucketClient* Bucket(const vsync::Hash32& rendezvous) = 0;
  // A connection marked dead is closed instead of kept for the next push.
  void MarkDead() { dead_ = true; }
  bool Dead() const { return dead_; }

 private:
  std::atomic<bool> dead_{false};
};

class NodeDialer {
 public:
  virtual ~NodeDialer() = default;
  // A new bucket connection to `address`; the transport's error when it cannot be made.
  virtual base::Result<std::unique_ptr<NodeConnection>> Dial(const std::string& address) = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NODE_LINK_H_
