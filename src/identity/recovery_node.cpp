/*
 * Works out which nodes can hold a person's recovery data and carries single request-and-answer
 * exchanges to them. The node list draws on two sources, the person's default-node hook and the
 * vault entries of the set, and both pass through the same filter. FetchParts and RecoveryRequest
 * share one path, RecoveryExchange, which dials afresh on each call. They differ in who reads the
 * node's refusal: FetchParts hands it on inside the answer, RecoveryRequest turns it into its own
 * error.
 */
#include "identity/recovery_node.h"

#include <algorithm>

#include "cloudproto/service_codes.h"
#include "failure/failure.h"
#include "wsconn/dial.h"
#include "wsconn/node_address.h"

namespace tavry::identity {

namespace cp = tavry::cloudproto;

namespace {

// Skips empty addresses here, so neither source has to check. The linear search keeps the order of
// insertion, which callers rely on to ask the default node first.
void AddOnce(std::vector<RecoveryNode>& nodes, const std::string& node, int ws_port) {
  if (node.empty()) return;
  auto same = [&](const RecoveryNode& n) { return n.node == node; };
  if (std::none_of(nodes.begin(), nodes.end(), same)) nodes.push_back({node, ws_port});
}

}  // namespace

std::vector<RecoveryNode> RecoveryNodes(const reconcile::PersonContext& person,
                                        const vsync::PersonSet& set) {
  std::vector<RecoveryNode> nodes;
  if (reconcile::DefaultNodeFunc node = person.DefaultNodeHook()) {
    reconcile::DefaultNode d = node();
    AddOnce(nodes, d.address, d.ws_port);
  }
  for (const vsync::VaultEntry& e : set.vaults) {
    if (!e.Forgotten()) AddOnce(nodes, e.node, static_cast<int>(e.ws_port));
  }
  return nodes;
}

base::Result<RecoveryNode> RecoveryNodeFor(const reconcile::PersonContext& person,
                                           const std::string& address, int ws_port) {
  RecoveryNode node{address, ws_port};
  // The default replaces address and port as a pair, so a port passed along with an empty address
  // is dropped.
  if (node.node.empty()) {
    if (reconcile::DefaultNodeFunc def = person.DefaultNodeHook()) {
      reconcile::DefaultNode d = def();
      node = {d.address, d.ws_port};
    }
  }
  // Catches both ways to end up without a node: no hook installed, or a hook whose address is
  // empty.
  if (node.node.empty()) {
    return failure::New("recovery.no-node",
                        "no cloud node is configured; a phrase needs a node to keep what it "
                        "recovers");
  }
  return node;
}

base::Result<cp::RecoveryResp> RecoveryExchange(const std::string& address, int,
                                                const cp::RecoveryReq& req) {
  // `conn` owns the connection until this function returns, so the answer must be read whole
  // before then.
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<base::NetConn> conn,
                         wsconn::DialCloudMode(wsconn::NativeCloudUrl(address),
                                               static_cast<char>(cp::Service::kRecovery)));
  return cp::RecoveryAnswer(*conn, req);
}

base::Result<cp::RecoveryResp> FetchParts(const std::string& address, int ws_port,
                                          const std::array<uint8_t, 32>& slot) {
  return RecoveryExchange(address, ws_port, cp::RecoveryReq{.kind = "getparts", .address = slot});
}

base::Result<void> RecoveryRequest(const std::string& address, int ws_port,
                                   const cp::RecoveryReq& req) {
  TAVRY_ASSIGN_OR_RETURN(cp::RecoveryResp resp, RecoveryExchange(address, ws_port, req));
  return RecoveryRespErr(resp.err);
}

}  // namespace tavry::identity
