// A share link's envelope at the relay node: the full link body, sealed under the envelope key
// that the link's small stub carries, in a bucket of its own whose name follows from the link's
// text and id. Whoever holds the link and its password opens the stub and fetches the rest.
//
//   TAVRY_RETURN_IF_ERROR(PutEnvelope(node, full_body, secret, envelope_key, arm));
//   TAVRY_ASSIGN_OR_RETURN(LinkBody full, OpenLinkFully(link_text, password, node));
//
// Every holder of link and password knows the envelope and bucket keys and so can put another
// envelope in its place; a fetched envelope therefore counts only when it names the link id and
// the founder that the password-sealed stub names.
//
// Thread safety: functions; each bucket client is dialled for one call and closed before it
// returns.
#ifndef TAVRY_ENVELOPES_ENVELOPE_NODE_H_
#define TAVRY_ENVELOPES_ENVELOPE_NODE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "vsync/sharelink/link_body.h"

namespace tavry::envelopes {

inline const base::Error ErrNoNode =
    base::Error::New("a share link needs a cloud node; this vault has none");
inline const base::Error ErrNothingHeld =
    base::Error::New("the node is not holding anything for this link any more");

// The envelope's bucket: named by the public key of LinkRendezvousKey(secret, link), proved by
// that pair, without an admin key in its name (a fetcher holds none).
reconcile::BucketId EnvelopeBucket(const base::Key32& secret, const vsync::LinkID& link);

// Arms a bucket client with the vault's bucket-admin keys and this device's signing key.
using ArmBucket = std::function<void(reconcile::BucketId&)>;

// Seals `body` under `envelope_key` and stores it as the one chunk EnvelopeChunkKey(link) of the
// link's bucket at `node` (dialling form), every request asking the node to let the bucket go
// at `body.grant.redeem_by` (0: never). The seal's error (ErrNotUsableLink for a stub) before
// anything is dialled; the dial's and the put's errors unchanged. Putting again replaces it.
base::Result<void> PutEnvelope(const std::string& node, const vsync::LinkBody& body,
                               const base::Key32& secret, const base::Key32& envelope_key,
                               const ArmBucket& arm);

// The full body behind `stub` (opened from `text`): `stub` itself when it is not an envelope
// stub, without dialling. Otherwise fetched from the node the stub names (else `node`):
// ErrNotUsableLink for text without a secret or an envelope naming another link or founder;
// ErrNoNode without a node; when the node holds nothing, vsync::ErrLinkExpired past the stub's
// redeem-by time (`now_ms`) and ErrNothingHeld before it or without one; the dial's and
// OpenEnvelope's errors.
base::Result<vsync::LinkBody> FetchEnvelope(std::string_view text, const std::string& node,
                                            const vsync::LinkBody& stub, int64_t now_ms);

// OpenLink of the text with the password (its error), then FetchEnvelope against `node`
// (dialling form; empty: none).
base::Result<vsync::LinkBody> OpenLinkFully(std::string_view text, std::string_view password,
                                            const std::string& node);

// OpenLinkFully for a caller without an open vault: `node` as configured (any form the
// settings hold), turned into its dialling form.
base::Result<vsync::LinkBody> OpenLinkAt(std::string_view text, std::string_view password,
                                         const std::string& node);

}  // namespace tavry::envelopes

#endif  // TAVRY_ENVELOPES_ENVELOPE_NODE_H_
