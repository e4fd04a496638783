// What the node asks of a bucket request before it serves it. Every signed kind ("put",
// "putmany", "drop", "forget", "move", "grant", "delete", "expire", and a "putpart" that
// completes its chunk, which is signed as "put") must carry `Proof` by the rendezvous key it
// names over this connection's nonce; on a bucket named with an admin key, "forget", "drop",
// "move", "expire", "grant" and "delete" also need `AdminProof` (or `PrevAdminProof`) by that key;
// a `DeviceSig` present must verify; a move needs `DestProof` by the destination's key. Unsigned
// kinds pass.
//
//   TAVRY_RETURN_IF_ERROR(AdmitRequest(req, nonce));
//
// A holder of a bucket id alone thus reads the bucket but cannot change it: the id is a hash,
// not a key anything verifies under.
#ifndef TAVRY_DEVNODE_BUCKET_PROOFS_H_
#define TAVRY_DEVNODE_BUCKET_PROOFS_H_

#include <set>
#include <string>

#include "base/crypto.h"
#include "base/result.h"
#include "cloudproto/bucket_records.h"

namespace tavry::devnode {

namespace cp = tavry::cloudproto;

// The kind a request's proofs sign: "put" for the piece that completes a chunk, else its kind.
std::string ProofKindOf(const cp::BlobReq& req);
// The bucket a request addresses: BucketID(BucketAdmin, Rendezvous).
cp::Rendezvous BucketOf(const cp::BlobReq& req);
// Signatures that verified on one connection: its proofs sign only a purpose and its nonce, so
// one that verified once verifies again and is not checked twice.
class ProofsSeen {
 public:
  bool Verifies(base::ByteSpan pub, const std::string& purpose, base::ByteSpan nonce,
                base::ByteSpan sig);

 private:
  std::set<std::string> seen_;
};

// The checks above; each refusal is a text beginning "devnode: ".
base::Result<void> AdmitRequest(const cp::BlobReq& req, base::ByteSpan nonce, ProofsSeen& seen);

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_BUCKET_PROOFS_H_
