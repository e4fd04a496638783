// The development relay node: a test tool, never installed. It listens on 127.0.0.1 over TCP,
// TLS and WebSocket and answers the multiplexed link, the small services and the pairing slots;
// it admits every client without proofs.
//
//   TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Node> node, Node::Start(options));
//   for (const auto& [transport, address] : node->Addresses()) ...  // "tcp", "127.0.0.1:40123"
//
// Thread safety: Addresses from any thread; the destructor closes every connection and waits
// for their tasks.
#ifndef TAVRY_DEVNODE_NODE_H_
#define TAVRY_DEVNODE_NODE_H_

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/conn.h"
#include "base/result.h"
#include "devnode/bucket_service.h"
#include "devnode/counters.h"
#include "devnode/model_files.h"
#include "devnode/options.h"
#include "devnode/org_lists.h"
#include "devnode/pairing_slots.h"
#include "devnode/push_registrations.h"
#include "devnode/recovery_slots.h"
#include "devnode/registry.h"
#include "wsconn/listener.h"

namespace tavry::devnode {

class Node {
 public:
  // Opens the listeners and starts accepting. Fails when a listener cannot be opened, the TLS
  // files do not load, or the data folder cannot be made.
  static base::Result<std::unique_ptr<Node>> Start(Options options);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Each transport listened on and its "host:port", in the order tcp, tls, ws.
  std::vector<std::pair<std::string, std::string>> Addresses() const;
  const Counters& counters() const { return counters_; }
  const PushRegistrations& pushes() const { return pushes_; }
  // The recovery slots, for tests that read or write a slot as a device would.
  const RecoverySlots& recovery() const { return *recovery_; }
  RecoverySlots& recovery() { return *recovery_; }
  // The counts of `code` with the bytes of its connections still open added in.
  ServiceCount Traffic(char code) const;
  // Closes every connection open now, as a node that lost them would: the devices' multiplexed
  // links, bucket links and service connections; the node keeps listening.
  void DropLinks();
  // The organisation lists, for tests that look at what a request left or set their switches.
  const OrgLists& lists() const { return *lists_; }
  OrgLists& lists() { return *lists_; }
  // The node's buckets, for tests that move its clock past an expiry or make it lie.
  Buckets& buckets() { return buckets_; }
  // The model files served with --models; null without.
  const ModelFiles* models() const { return models_.get(); }

 private:
  struct Listening {
    std::string transport;
    std::string host;
    std::unique_ptr<wsconn::Listener> listener;
  };

  explicit Node(Options options)
      : options_(std::move(options)),
        buckets_(options_.data, options_.bucket_cap),
        pushes_(options_.push_service),
        models_(options_.models.empty()
                    ? nullptr
                    : std::make_unique<ModelFiles>(options_.models, options_.model_faults)) {
    buckets_.SetStatusDeleted(options_.faults.status_deleted);
  }
  void Accept(wsconn::Listener& listener, bool tls);
  void Serve(wsconn::Incoming incoming, bool tls);
  // Takes `conn` over once the hello is accepted. `held` is its entry in open_.
  void ServeMux(std::unique_ptr<base::NetConn>& conn, base::NetConn* held);
  // Takes a connection out of open_ before it goes.
  void Forget(base::NetConn* conn);

  const Options options_;  // first: connections refer to its faults
  Registry registry_;
  Buckets buckets_;
  std::unique_ptr<RecoverySlots> recovery_;  // made by Start before anything is accepted
  std::unique_ptr<OrgLists> lists_;          // made by Start before anything is accepted
  PairingSlots pairing_;
  PushRegistrations pushes_;
  std::unique_ptr<ModelFiles> models_;
  Counters counters_;
  std::vector<Listening> listening_;
  mutable std::mutex mu_;
  std::set<base::NetConn*> open_;  // guarded by mu_: closed by the destructor
  // guarded by mu_: the connections whose service byte was read, and what they carried so far
  std::map<const base::NetConn*, std::pair<char, std::shared_ptr<ByteCount>>> live_;
  bool closing_ = false;              // guarded by mu_
  std::vector<std::jthread> served_;  // guarded by mu_
  std::vector<std::jthread> accepting_;
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_NODE_H_
