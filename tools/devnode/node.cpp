/*
 * Opens the listeners and gives each accepted connection a thread of its own, on which the first
 * byte picks the handler: model files, a multiplexed link, buckets, pairing or another service.
 * Start prepares what the handlers use before the first accept thread runs. Serve enters each
 * connection in open_, through which the destructor and DropLinks close it, and in live_, from
 * which Traffic adds the bytes of connections still being served. Both are guarded by mu_, which
 * is not held while a handler runs.
 */
#include "devnode/node.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "cloudproto/message.h"
#include "cloudproto/node_records.h"
#include "cloudproto/service_codes.h"
#include "devnode/faulty_conn.h"
#include "devnode/mux_link.h"
#include "devnode/services.h"
#include "wsconn/node_address.h"
#include "wsconn/tls_config.h"

namespace tavry::devnode {

namespace cp = tavry::cloudproto;

namespace {

// How long a fresh connection may take to say what it is for.
constexpr std::chrono::seconds kFirstByteWait{30};

base::Result<char> ReadCode(base::NetConn& conn) {
  char code = 0;
  TAVRY_RETURN_IF_ERROR(base::ReadFull(conn, std::span(&code, 1)));
  return code;
}

}  // namespace

base::Result<std::unique_ptr<Node>> Node::Start(Options options) {
  if (!options.data.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.data, ec);
    if (ec) return base::Error::New("devnode: " + options.data + ": " + ec.message());
  }
  TAVRY_ASSIGN_OR_RETURN(wsconn::HostPort at, wsconn::SplitHostPort(options.listen));
  // The options have been moved from after this line, so the rest reads opts, the node's own copy,
  // which the connections also refer to.
  std::unique_ptr<Node> node(new Node(std::move(options)));
  const Options& opts = node->options_;
  TAVRY_ASSIGN_OR_RETURN(node->recovery_, RecoverySlots::Open(opts.faults, opts.data));
  TAVRY_ASSIGN_OR_RETURN(node->lists_, OrgLists::Open(opts.data));
  auto listen = [&](std::string transport, wsconn::Transport kind, std::string port,
                    std::shared_ptr<boost::asio::ssl::context> tls) -> base::Result<void> {
    // An IPv6 host needs its brackets back before a port is added: "::1" with port 7000 becomes
    // "[::1]:7000".
    std::string host_port = at.host.find(':') == std::string::npos ? at.host : "[" + at.host + "]";
    TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<wsconn::Listener> listener,
                           wsconn::Listener::Listen(host_port + ":" + port, kind, std::move(tls)));
    node->listening_.push_back(Listening{std::move(transport), at.host, std::move(listener)});
    return base::Ok();
  };
  TAVRY_RETURN_IF_ERROR(listen("tcp", wsconn::Transport::kTcp, at.port, nullptr));
  if (!opts.tls_cert.empty()) {
    TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<boost::asio::ssl::context> tls,
                           wsconn::ServerTlsContext(opts.tls_cert, opts.tls_key));
    TAVRY_RETURN_IF_ERROR(
        listen("tls", wsconn::Transport::kTls, std::to_string(opts.tls_port), std::move(tls)));
  }
  if (opts.ws_port) {
    TAVRY_RETURN_IF_ERROR(
        listen("ws", wsconn::Transport::kWebSocket, std::to_string(*opts.ws_port), nullptr));
  }
  // Accepting starts once every listener is open, so a listen that fails returns before any thread
  // uses the node.
  for (Listening& listening : node->listening_) {
    node->accepting_.emplace_back(
        [node = node.get(), &listener = *listening.listener, tls = listening.transport == "tls"] {
          node->Accept(listener, tls);
        });
  }
  return node;
}

Node::~Node() {
  for (Listening& listening : listening_) listening.listener->Close();
  // Joins the accept threads, after which nothing more is added to served_.
  accepting_.clear();
  std::vector<std::jthread> served;
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    for (base::NetConn* conn : open_) (void)conn->Close();
    // Taken out under the lock but joined after it is released, because a connection's thread
    // needs mu_ to finish its bookkeeping.
    served.swap(served_);
  }
  pairing_.Close();
  served.clear();
}

std::vector<std::pair<std::string, std::string>> Node::Addresses() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Listening& listening : listening_) {
    out.emplace_back(listening.transport,
                     wsconn::NodeAddress{listening.host, listening.listener->port()}.Tls());
  }
  return out;
}

void Node::Accept(wsconn::Listener& listener, bool tls) {
  while (true) {
    base::Result<wsconn::Incoming> incoming = listener.Accept();
    if (!incoming.ok()) return;
    std::lock_guard lock(mu_);
    if (closing_) return;
    served_.emplace_back(
        [this, tls, in = std::move(incoming).value()]() mutable { Serve(std::move(in), tls); });
  }
}

void Node::Serve(wsconn::Incoming incoming, bool tls) {
  // Opening runs on the connection's own thread, so a slow client does not hold up the accept
  // loop.
  base::Result<std::unique_ptr<base::NetConn>> opened = std::move(incoming).Open();
  if (!opened.ok()) return;
  auto bytes = std::make_shared<ByteCount>();
  std::unique_ptr<base::NetConn> conn = std::make_unique<FaultyConn>(
      std::make_unique<CountingConn>(std::move(opened).value(), bytes), options_.faults);
  // Stays the key into open_ and live_ after ServeMux has moved the connection into a link.
  base::NetConn* held = conn.get();
  {
    std::lock_guard lock(mu_);
    // Tested under the same lock as the insert: the destructor either finds the connection in
    // open_ and closes it, or has set closing_ before this looks.
    if (closing_) return;
    open_.insert(held);
  }
  conn->SetReadDeadline(std::chrono::steady_clock::now() + kFirstByteWait);
  base::Result<char> code = ReadCode(*conn);
  // The limit is for the first byte alone; a link may then stay quiet for as long as it likes.
  conn->SetReadDeadline(base::kNoDeadline);
  if (code.ok()) {
    counters_.Connection(*code);
    std::lock_guard lock(mu_);
    live_[held] = {*code, bytes};
  }
  // Model files are looked at first, and only on the TLS port with a model folder set; otherwise a
  // 'G' or 'H' is treated like any other service code.
  if (code.ok() && tls && models_ && ModelFiles::MayServe(*code)) {
    models_->Serve(*conn, *code);
    (void)conn->Close();
  } else if (code.ok() && *code == static_cast<char>(cp::Service::kMux)) {
    ServeMux(conn, held);
  } else if (code.ok() && *code == static_cast<char>(cp::Service::kBucket)) {
    ServeBuckets(buckets_, lists_.get(), options_.faults, *conn, &counters_);
    (void)conn->Close();
  } else if (code.ok() && PairingSlots::Serves(*code)) {
    (void)pairing_.Serve(*code, *conn);
    (void)conn->Close();
  } else if (code.ok()) {
    (void)ServeService(registry_, *recovery_, pushes_, *code, *conn);
    (void)conn->Close();
  }
  if (code.ok()) {
    std::lock_guard lock(mu_);
    // After a multiplexed link the connection may already be destroyed, so held serves here as a
    // key and is not followed.
    live_.erase(held);
    counters_.Bytes(*code, bytes->in, bytes->out);
  }
  if (conn) Forget(held);  // else a link took it and forgot it before letting it go
}

ServiceCount Node::Traffic(char code) const {
  // Under the lock a connection's bytes move from live_ to the counters, so none count twice.
  std::lock_guard lock(mu_);
  ServiceCount count = counters_.Of(code);
  for (const auto& [conn, live] : live_) {
    if (live.first != code) continue;
    count.bytes_in += live.second->in;
    count.bytes_out += live.second->out;
  }
  return count;
}

void Node::DropLinks() {
  std::lock_guard lock(mu_);
  // Entries stay in open_: each connection's own thread takes its entry out as it ends.
  for (base::NetConn* conn : open_) (void)conn->Close();
}

void Node::Forget(base::NetConn* conn) {
  std::lock_guard lock(mu_);
  open_.erase(conn);
}

void Node::ServeMux(std::unique_ptr<base::NetConn>& conn, base::NetConn* held) {
  cp::MuxHello hello;
  // On this and the next early return conn is still set, so Serve forgets and destroys it; after
  // the move below it is null and Serve leaves it alone.
  if (!cp::ReadMsgLimit(*conn, cp::kMaxBody, hello).ok()) return;
  cp::MuxHelloResp answer;
  answer.err = options_.faults.refuse_hello;
  if (!cp::WriteMsg(*conn, answer).ok() || !answer.err.empty()) {
    (void)conn->Close();
    return;
  }
  // Has to be a shared_ptr, since the link hands out shares of itself when it registers names.
  auto link = std::make_shared<MuxLink>(
      registry_, std::move(conn), options_.faults, [this](base::NetConn& stream) {
        // A stream to the node starts with a service byte just as a connection does, but is
        // counted as a stream.
        base::Result<char> code = ReadCode(stream);
        if (!code.ok()) return;
        counters_.Stream(*code);
        (void)ServeService(registry_, *recovery_, pushes_, *code, stream);
      });
  // Blocks until the connection ends, so this thread is the link's reader. The local share keeps
  // the connection alive until its bare pointer has left open_.
  link->Run();
  // Others may hold the link, and with it the connection, a little longer.
  Forget(held);
}

}  // namespace tavry::devnode
