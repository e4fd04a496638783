// A chat-completions endpoint on the loopback for tests. Each request takes the next scripted
// reply: a status with a body, or a stream sent chunk by chunk, which may wait at a gate the test
// opens, be cut off mid-reply, or never end. Every request is recorded.
//
//   FakeEndpoint fake;
//   fake.Push(FakeEndpoint::Events({R"({"choices":[{"delta":{"content":"Hi"}}]})", "[DONE]"}));
//   Client client(fake.URL(), "", "m");
//
// Thread safety: every method may be called from any thread while the endpoint serves.
#ifndef TAVRY_ASSIST_FAKE_ENDPOINT_TEST_UTIL_H_
#define TAVRY_ASSIST_FAKE_ENDPOINT_TEST_UTIL_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavry::assist {

class FakeEndpoint {
 public:
  struct Request {
    std::string method, target, body;
    std::string authorization, content_type;
    bool has_authorization = false;
  };
  struct Step {
    enum Kind { kBytes, kGate, kCut, kEndless } kind = kBytes;
    std::string bytes;  // kBytes: sent as one chunk; kEndless: sent again and again
    int gate = 0;       // kGate: waits until Open(gate)
  };
  struct Script {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;       // a whole reply, unless `streamed`
    bool streamed = false;  // chunked, from `steps`
    std::vector<Step> steps;
    int gate_before_headers = 0;  // nonzero: the headers wait until Open(gate)
  };

  // Listens on 127.0.0.1 at `port`; 0 picks a free one.
  explicit FakeEndpoint(uint16_t port = 0);
  ~FakeEndpoint();

  // "http://127.0.0.1:<port>"
  std::string URL() const;
  void Push(Script script);
  void Open(int gate);
  std::vector<Request> Requests();
  // Waits until `n` requests have come in.
  void AwaitRequests(size_t n);

  // A reply of status 200 streaming "data: <payload>" events (a payload of "-" sends none;
  // payloads beginning with "\x01" are sent as they are, without "data:").
  static Script Events(const std::vector<std::string>& payloads);
  static Script Status(int status, std::string body);
  static Step Bytes(std::string bytes) { return {Step::kBytes, std::move(bytes), 0}; }
  static Step Gate(int gate) { return {Step::kGate, "", gate}; }
  static Step Cut() { return {Step::kCut, "", 0}; }
  static Step Endless(std::string bytes) { return {Step::kEndless, std::move(bytes), 0}; }

 private:
  void Accept();
  void Serve(boost::asio::ip::tcp::socket socket);
  void AwaitGate(int gate);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Script> scripts_;
  std::vector<Request> requests_;
  std::set<int> open_gates_;
  bool stopping_ = false;
  std::vector<std::thread> connections_;
  std::thread acceptor_thread_;
};

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_FAKE_ENDPOINT_TEST_UTIL_H_
