/*
 * Serves scripted replies over blocking sockets. One thread accepts, and each accepted connection
 * gets a thread that reads one request, records it, takes the front script and plays it. The mutex
 * guards the scripts, the recorded requests, the open gates and the stop flag, while the condition
 * variable tells waiters of new requests, opened gates and shutdown. A request does not wait for a
 * script, so Push must come before the request it is meant for.
 */
#include "assist/fake_endpoint_test_util.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "fmt/format.h"

namespace tavry::assist {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// The acceptor is bound and listening before the thread starts, so URL() works at once and an
// early client waits in the backlog.
FakeEndpoint::FakeEndpoint(uint16_t port)
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)) {
  acceptor_thread_ = std::thread([this] { Accept(); });
}

FakeEndpoint::~FakeEndpoint() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  // accept() blocks and does not watch the flag, so a throwaway connection makes it return and see
  // `stopping_`.
  tcp::socket wake(io_);
  boost::system::error_code ec;
  wake.connect(acceptor_.local_endpoint(), ec);
  // The acceptor goes first: once it has ended, nothing adds to `connections_` and the loop can
  // walk it without the lock.
  acceptor_thread_.join();
  for (std::thread& t : connections_) t.join();
}

std::string FakeEndpoint::URL() const {
  return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
}

void FakeEndpoint::Push(Script script) {
  std::lock_guard<std::mutex> lock(mu_);
  scripts_.push_back(std::move(script));
}

// A gate stays open, so opening it before a reply reaches it works as well.
void FakeEndpoint::Open(int gate) {
  std::lock_guard<std::mutex> lock(mu_);
  open_gates_.insert(gate);
  changed_.notify_all();
}

std::vector<FakeEndpoint::Request> FakeEndpoint::Requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

// Counts from the endpoint's construction, not from the previous call.
void FakeEndpoint::AwaitRequests(size_t n) {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return requests_.size() >= n; });
}

// Shutdown releases the wait too; otherwise the destructor would join a thread held at a gate
// nobody opens.
void FakeEndpoint::AwaitGate(int gate) {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [&] { return stopping_ || open_gates_.count(gate) > 0; });
}

FakeEndpoint::Script FakeEndpoint::Events(const std::vector<std::string>& payloads) {
  Script s;
  s.streamed = true;
  s.headers = {{"Content-Type", "text/event-stream"}};
  for (const std::string& p : payloads) {
    // The marker byte is dropped and the rest goes out untouched, so the caller supplies the line
    // ends: "\x01: hi\n\n" sends ": hi\n\n".
    if (!p.empty() && p[0] == '\x01') {
      s.steps.push_back(Bytes(p.substr(1)));
    } else if (p != "-") {
      s.steps.push_back(Bytes("data: " + p + "\n\n"));
    }
  }
  return s;
}

FakeEndpoint::Script FakeEndpoint::Status(int status, std::string body) {
  Script s;
  s.status = status;
  s.headers = {{"Content-Type", "application/json"}};
  s.body = std::move(body);
  return s;
}

void FakeEndpoint::Accept() {
  for (;;) {
    tcp::socket socket(io_);
    boost::system::error_code ec;
    acceptor_.accept(socket, ec);
    std::lock_guard<std::mutex> lock(mu_);
    // Tested under the lock and before the accept error, so no connection thread starts once
    // shutdown has begun.
    if (stopping_) return;
    if (ec) continue;
    connections_.emplace_back([this, s = std::move(socket)]() mutable { Serve(std::move(s)); });
  }
}

void FakeEndpoint::Serve(tcp::socket socket) {
  boost::beast::flat_buffer buffer;
  http::request_parser<http::string_body> parser;
  parser.body_limit(64 << 20);
  boost::system::error_code ec;
  http::read(socket, buffer, parser, ec);
  // A connection that closes without a full request is not recorded and uses up no script.
  if (ec) return;
  const auto& req = parser.get();
  Request got{
      std::string(req.method_string()), std::string(req.target()), req.body(), "", "", false};
  if (auto it = req.find(http::field::authorization); it != req.end()) {
    got.authorization = std::string(it->value());
    got.has_authorization = true;
  }
  if (auto it = req.find(http::field::content_type); it != req.end()) {
    got.content_type = std::string(it->value());
  }
  Script script = Status(500, R"({"error":"no reply scripted"})");
  {
    // Recording and taking the script under one lock pairs them: the nth recorded request gets the
    // nth script, even with clients running at once.
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(std::move(got));
    if (!scripts_.empty()) {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    }
  }
  // Comes before the gate, so a test can await the request while its reply is still held back.
  changed_.notify_all();
  if (script.gate_before_headers != 0) AwaitGate(script.gate_before_headers);

  std::string head = fmt::format("HTTP/1.1 {} Status\r\nConnection: close\r\n", script.status);
  for (const auto& [name, value] : script.headers) head += name + ": " + value + "\r\n";
  head += script.streamed
              ? "Transfer-Encoding: chunked\r\n\r\n"
              : fmt::format("Content-Length: {}\r\n\r\n{}", script.body.size(), script.body);
  asio::write(socket, asio::buffer(head), ec);
  if (!script.streamed) return;
  // Frames one HTTP chunk with its size in hex: 16 bytes go out under "10". An empty one would
  // read as the end of the stream, so a step needs at least one byte.
  auto chunk = [&](const std::string& bytes) {
    std::string framed = fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes);
    asio::write(socket, asio::buffer(framed), ec);
    return !ec;
  };
  for (const Step& step : script.steps) {
    switch (step.kind) {
      case Step::kBytes:
        if (!chunk(step.bytes)) return;
        break;
      case Step::kGate:
        AwaitGate(step.gate);
        break;
      case Step::kCut:
        // Leaves without the closing zero chunk, so the client sees a body broken off rather than
        // a finished one.
        socket.shutdown(tcp::socket::shutdown_both, ec);
        return;
      case Step::kEndless:
        // Ends when the client goes away and a write fails.
        while (chunk(step.bytes)) {
        }
        return;
    }
  }
  asio::write(socket, asio::buffer(std::string_view("0\r\n\r\n")), ec);
}

}  // namespace tavry::assist
