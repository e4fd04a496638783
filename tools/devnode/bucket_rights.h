// What a node keeps of a bucket beside its chunks: the keys its admin granted on it, which may
// later delete it, and whether it was deleted, with the deletion notice it was deleted with.
// A deleted bucket stays deleted: the node answers every later request on it with
// kBucketDeletedText (bar "status"), and a bucket of the same id is never made again.
// With a data folder each bucket's rights are a file under "bucket-rights" named by the bucket
// id in hex, replaced whole at each change before it is answered.
//
// Thread safety: every member may be called from any thread.
#ifndef TAVRY_DEVNODE_BUCKET_RIGHTS_H_
#define TAVRY_DEVNODE_BUCKET_RIGHTS_H_

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cloudproto/ids.h"

namespace tavry::devnode {

inline constexpr char kBucketDeletedText[] = "this bucket was deleted";
inline constexpr size_t kMaxGrantedKeys = 256;
inline constexpr size_t kMaxNotice = 4096;

class BucketRights {
 public:
  // `data` empty: in memory only.
  explicit BucketRights(const std::string& data);

  bool Granted(const cloudproto::Rendezvous& bucket, const gob::Bytes& pub);
  // Grants `pub` (32 bytes) on the bucket; with `replaces` not empty, that key loses its grant.
  base::Result<void> Grant(const cloudproto::Rendezvous& bucket, const gob::Bytes& pub,
                           const gob::Bytes& replaces);
  // Marks the bucket deleted for good, keeping `notice`.
  base::Result<void> Delete(const cloudproto::Rendezvous& bucket, const gob::Bytes& notice);
  // The notice the bucket was deleted with; nothing while it stands.
  std::optional<gob::Bytes> DeletedWith(const cloudproto::Rendezvous& bucket);

 private:
  struct Rights {
    std::vector<gob::Bytes> granted;
    bool deleted = false;
    gob::Bytes notice;
  };
  // The caller holds mu_. Read from the bucket's file the first time it is asked for.
  Rights& RightsLocked(const cloudproto::Rendezvous& bucket);
  // Keeps `changed` as the bucket's rights, on disk first. The caller holds mu_.
  base::Result<void> SaveLocked(const cloudproto::Rendezvous& bucket, Rights changed);

  const std::string dir_;  // empty: memory only
  std::mutex mu_;
  std::map<cloudproto::Rendezvous, Rights> held_;  // guarded by mu_
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_BUCKET_RIGHTS_H_
