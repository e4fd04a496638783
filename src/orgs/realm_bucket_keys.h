// Requests an organisation's key makes on a bucket of one of its vaults by itself: a key that a
// device of the vault granted there proves itself over the link's challenge ("admin:" and the
// kind), with no device identity and no bucket-admin proof beside it. The node takes a "delete"
// so proved, and a "grant" that hands the key's right to its replacement.
//
//   TAVRY_RETURN_IF_ERROR(DeleteWithRealmKey(entry.node, key, bucket, notice));
//   TAVRY_RETURN_IF_ERROR(ReplaceBucketKey(entry.node, old_key, bucket, new_key.pub));
//
// Thread safety: any thread; each call has a connection of its own, closed on every path.
#ifndef TAVRY_ORGS_REALM_BUCKET_KEYS_H_
#define TAVRY_ORGS_REALM_BUCKET_KEYS_H_

#include "base/result.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/realm/node_ref.h"

namespace tavry::orgs {

// Deletes `bucket` at `node` with `key`, leaving `notice` (a signed deletion notice) for the
// vault's other devices. A bucket already deleted counts as deleted; a node that gives no
// challenge, the link's NoChallenge; any other refusal as the node's text.
base::Result<void> DeleteWithRealmKey(const vsync::NodeRef& node, const vsync::RendezvousKey& key,
                                      const vsync::Hash32& bucket, base::ByteSpan notice);

// Has `node` move the grant of `old_key` on `bucket` to `new_pub`. Errors as DeleteWithRealmKey,
// but a deleted bucket is the node's refusal.
base::Result<void> ReplaceBucketKey(const vsync::NodeRef& node, const vsync::RendezvousKey& old_key,
                                    const vsync::Hash32& bucket, const vsync::PubKey& new_pub);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_BUCKET_KEYS_H_
