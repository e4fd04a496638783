/*
 * Stores a share link's sealed body in a bucket at a node and fetches it back. Both directions
 * derive the bucket from the link's secret and id through EnvelopeBucket, so nothing but the link
 * is needed to find it. Opening runs from OpenLinkAt through OpenLinkFully to FetchEnvelope, which
 * dials only when the stub says that an envelope exists.
 */
#include "envelopes/envelope_node.h"

#include <memory>

#include "base/clock.h"
#include "vsync/sharelink/link_envelope.h"
#include "vsync/sharelink/link_seal.h"
#include "wsconn/node_address.h"

namespace tavry::envelopes {
namespace {

// Closes the client's connection however the call ends.
struct ClosesClient {
  reconcile::CloudBlobPeer& client;
  ~ClosesClient() { (void)client.Close(); }
};

std::string DialForm(const std::string& node) {
  // Empty stays empty, so that FetchEnvelope can still recognise a missing node.
  return node.empty() ? std::string() : wsconn::NativeCloudUrl(node);
}

}  // namespace

reconcile::BucketId EnvelopeBucket(const base::Key32& secret, const vsync::LinkID& link) {
  reconcile::BucketId bucket;
  vsync::RendezvousKey key = vsync::LinkRendezvousKey(secret, link);
  // The name is read from the key before the key is moved into the bucket.
  bucket.rendezvous = reconcile::cp::Rendezvous{key.ID()};
  bucket.key = std::move(key);
  return bucket;
}

base::Result<void> PutEnvelope(const std::string& node, const vsync::LinkBody& body,
                               const base::Key32& secret, const base::Key32& envelope_key,
                               const ArmBucket& arm) {
  // Sealing comes first, so a body that cannot be sealed fails before any connection is made.
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, vsync::SealEnvelope(body, envelope_key));
  reconcile::BucketId bucket = EnvelopeBucket(secret, body.grant.link);
  // `arm` may be empty, and calling an empty std::function throws. It has to run before the bucket
  // is moved into Dial.
  if (arm) arm(bucket);
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<reconcile::CloudBlobPeer> client,
                         reconcile::CloudBlobPeer::Dial(node, std::move(bucket)));
  // Declared after `client`, so it is destroyed first and closes a peer that still exists.
  ClosesClient closes{*client};
  // Set before the put so that the request carries it; a negative time becomes 0.
  client->ExpireAt(body.grant.redeem_by > 0 ? body.grant.redeem_by : 0);
  return client->PutMany({vsync::EnvelopeChunkKey(body.grant.link)}, {std::move(sealed)});
}

base::Result<vsync::LinkBody> FetchEnvelope(std::string_view text, const std::string& node,
                                            const vsync::LinkBody& stub, int64_t now_ms) {
  if (!stub.envelope) return stub;
  std::optional<base::Key32> secret = vsync::LinkSecret(text);
  if (!secret) return vsync::ErrNotUsableLink;
  // The stub's own node wins and is converted here, whereas `node` is expected in dialling form
  // already.
  const std::string at = stub.node.empty() ? node : DialForm(stub.node);
  if (at.empty()) return ErrNoNode;
  TAVRY_ASSIGN_OR_RETURN(
      std::unique_ptr<reconcile::CloudBlobPeer> client,
      reconcile::CloudBlobPeer::Dial(at, EnvelopeBucket(*secret, stub.grant.link)));
  ClosesClient closes{*client};
  base::Result<vsync::ChunkBytes> sealed = client->Get(vsync::EnvelopeChunkKey(stub.grant.link));
  if (!sealed.ok() || sealed->empty()) {
    // The comparison is strict: with a redeem-by of 1000, a fetch at 1000 gives ErrNothingHeld and
    // one at 1001 gives ErrLinkExpired.
    if (stub.grant.redeem_by > 0 && stub.grant.redeem_by < now_ms) return vsync::ErrLinkExpired;
    return ErrNothingHeld;
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::LinkBody full, vsync::OpenEnvelope(*sealed, stub.envelope_key));
  if (full.grant.link != stub.grant.link || full.founder != stub.founder) {
    return vsync::ErrNotUsableLink;
  }
  return full;
}

base::Result<vsync::LinkBody> OpenLinkFully(std::string_view text, std::string_view password,
                                            const std::string& node) {
  // A wrong password ends here, before any node is contacted.
  TAVRY_ASSIGN_OR_RETURN(vsync::LinkBody stub, vsync::OpenLink(text, password));
  return FetchEnvelope(text, node, stub, base::NowUnixMillis());
}

base::Result<vsync::LinkBody> OpenLinkAt(std::string_view text, std::string_view password,
                                         const std::string& node) {
  return OpenLinkFully(text, password, DialForm(node));
}

}  // namespace tavry::envelopes
