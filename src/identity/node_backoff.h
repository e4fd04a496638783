// Every exchange that writes or reads a device's slot at a node goes through RestedExchange,
// which leaves a node alone for a while after it failed to answer (reconcile/node_rests.h): the
// mailbox, the recovery parts and the personal-state slots share one record per node, so a node
// that failed for one of them rests for all.
//
//   auto resp = RestedExchange(person, node, port, "reading the person's mailbox", req);
//   if (!resp.ok() && base::Is(resp.error(), ErrNodeResting)) ...   // not asked, nothing logged
//
// Thread safety: any thread; the exchange runs outside the rests' lock.
#ifndef TAVRY_IDENTITY_NODE_BACKOFF_H_
#define TAVRY_IDENTITY_NODE_BACKOFF_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "cloudproto/recovery_records.h"
#include "reconcile/coordinator/person_context.h"

namespace tavry::identity {

inline const base::Error ErrNodeResting =
    base::Error::New("the node is resting after failing to answer");

// The key of a node's rest: the address in the form it is dialled in.
std::string NodeDialUrl(std::string_view node);

// One recovery exchange with `node` unless it rests (ErrNodeResting, no connection, no log). A
// transport failure rests the node and logs "[person] <what> at <addr>: <error>; the node is not
// asked again for <rest>"; any answer, one with an `Err` text included, ends its rest.
base::Result<cloudproto::RecoveryResp> RestedExchange(reconcile::PersonContext& person,
                                                      const std::string& node, int ws_port,
                                                      std::string_view what,
                                                      const cloudproto::RecoveryReq& req);

// The back-off records by dial address.
bool NodeResting(reconcile::PersonContext& person, const std::string& addr);
void NodeUnanswered(reconcile::PersonContext& person, const std::string& addr,
                    std::string_view what, const base::Error& err);
// Also what the sync layer calls when a vault's link to the node comes up.
void NodeAnswered(reconcile::PersonContext& person, const std::string& addr);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_NODE_BACKOFF_H_
