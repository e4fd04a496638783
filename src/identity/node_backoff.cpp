/*
 * Keeps callers away from a node that recently failed. RestedExchange looks up the node's rest,
 * runs the exchange, then ends or sets the rest by the outcome, all under the same dial address.
 */
#include "identity/node_backoff.h"

#include "base/log.h"
#include "identity/recovery_node.h"
#include "vsync/session/session_log.h"
#include "wsconn/node_address.h"

namespace tavry::identity {

std::string NodeDialUrl(std::string_view node) { return wsconn::NativeCloudUrl(node); }

bool NodeResting(reconcile::PersonContext& person, const std::string& addr) {
  return person.node_rests().Resting(addr, person.clock().Now());
}

void NodeUnanswered(reconcile::PersonContext& person, const std::string& addr,
                    std::string_view what, const base::Error& err) {
  // The records choose the rest's length, which is returned for the log line.
  const std::chrono::seconds rest = person.node_rests().Unanswered(addr, person.clock().Now());
  base::Logf("[person] {} at {}: {}; the node is not asked again for {}", what, addr, err.Text(),
             vsync::AgeText(rest));
}

void NodeAnswered(reconcile::PersonContext& person, const std::string& addr) {
  person.node_rests().Answered(addr);
}

base::Result<cloudproto::RecoveryResp> RestedExchange(reconcile::PersonContext& person,
                                                      const std::string& node, int ws_port,
                                                      std::string_view what,
                                                      const cloudproto::RecoveryReq& req) {
  // Keys the rest alone; the exchange itself gets `node` as the caller passed it.
  const std::string addr = NodeDialUrl(node);
  // Returns before the exchange, so a refusal here is not counted as another failure.
  if (NodeResting(person, addr)) return ErrNodeResting;
  base::Result<cloudproto::RecoveryResp> resp = RecoveryExchange(node, ws_port, req);
  if (resp.ok()) {
    NodeAnswered(person, addr);
  } else {
    NodeUnanswered(person, addr, what, resp.error());
  }
  return resp;
}

}  // namespace tavry::identity
