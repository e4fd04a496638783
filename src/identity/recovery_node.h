// The nodes a device talks to about recovery data and the person mailbox, and one exchange with
// one of them: a connection opened with the recovery service byte, one request, one answer read
// under kRecoveryWait and at most 8 MiB, then closed.
//
//   for (const RecoveryNode& node : RecoveryNodes(person, set)) ...
//   TAVRY_ASSIGN_OR_RETURN(cloudproto::RecoveryResp resp,
//                          RecoveryExchange(node.node, node.ws_port, req));
//   TAVRY_RETURN_IF_ERROR(RecoveryRespErr(resp.err));
//
// Nothing here retries, pools connections or changes a local file; the per-node back-off is
// node_backoff.h's.
//
// Thread safety: any thread; exchanges hold no lock.
#ifndef TAVRY_IDENTITY_RECOVERY_NODE_H_
#define TAVRY_IDENTITY_RECOVERY_NODE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cloudproto/recovery_records.h"
#include "cloudproto/services.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

// What a node that knows no second-format request answers is matched against by identity.
inline const base::Error& ErrNodePredates = cloudproto::ErrNodePredatesRecovery;

struct RecoveryNode {
  std::string node;  // as the set or the default gives it
  int ws_port = 0;   // travels with the node; the exchange dials the address alone

  const std::string& String() const { return node; }
  friend bool operator==(const RecoveryNode&, const RecoveryNode&) = default;
};

// The default node when one is installed and names an address, then the node of each live vault
// entry in the set's order; each address (as exact text) once, with the port it came with first.
std::vector<RecoveryNode> RecoveryNodes(const reconcile::PersonContext& person,
                                        const vsync::PersonSet& set);

// The node a user named for a phrase; an empty address takes the default's address and port.
// Still empty: "[recovery.no-node] no cloud node is configured; a phrase needs a node to keep
// what it recovers".
base::Result<RecoveryNode> RecoveryNodeFor(const reconcile::PersonContext& person,
                                           const std::string& address, int ws_port);

// One exchange with the node at `address` (any form wsconn::NativeCloudUrl takes). Dial, write
// and read errors come back as they are; the answer's `Err` is the caller's to read.
base::Result<cloudproto::RecoveryResp> RecoveryExchange(const std::string& address, int ws_port,
                                                        const cloudproto::RecoveryReq& req);

// One "getparts" for the slot at `slot`; its `Err` is the caller's.
base::Result<cloudproto::RecoveryResp> FetchParts(const std::string& address, int ws_port,
                                                  const std::array<uint8_t, 32>& slot);

// One exchange whose only result is its success: the transport's error, else RecoveryRespErr.
base::Result<void> RecoveryRequest(const std::string& address, int ws_port,
                                   const cloudproto::RecoveryReq& req);

// An answer's `Err` as an error: none for an empty text; ErrNodePredates, ": " and the text for
// exactly "unknown recovery request"; an error of exactly the node's text otherwise.
inline base::Result<void> RecoveryRespErr(const std::string& err) {
  return cloudproto::RecoveryRespErr(err);
}

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_RECOVERY_NODE_H_
