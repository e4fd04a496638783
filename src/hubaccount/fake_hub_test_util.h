// A hub on the loopback for tests: it records every request and answers from a script, one
// answer per connection.
//
//   FakeHub hub;
//   hub.Answer(200, R"({"challenge":"c1","resendAfter":30})");
//   Account account(dir, hub.URL());
//
// Thread safety: Answer and Requests may be called from any thread while the hub serves.
#ifndef TAVRY_HUBACCOUNT_FAKE_HUB_TEST_UTIL_H_
#define TAVRY_HUBACCOUNT_FAKE_HUB_TEST_UTIL_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace tavry::hubaccount::hubtest {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// One thread accepts and answers connections in turn, so requests are recorded in the order they
// were served and script entries are used up in the order they were added.
class FakeHub {
 public:
  struct Request {
    std::string method, target, content_type, authorization, body;
    // Tells a request without the header from one that sent it empty; content_type is empty in
    // both cases.
    bool has_content_type = false;
  };
  static constexpr int kNever = 0;  // a status that holds the request without answering
  struct Reply {
    int status;
    std::string body;
    std::string location;  // a "Location" header when not empty
  };

  // Port 0 lets the system pick a free one, so tests can run side by side. The acceptor is
  // listening before the thread starts, so a client may connect as soon as the constructor
  // returns.
  FakeHub() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeHub() {
    {
      base::MutexLock lock(mu_);
      stopping_ = true;
    }
    stopped_.NotifyAll();
    // The serving thread may be blocked in accept, which the flag alone does not end. This
    // connection wakes it, and it then finds stopping_ set; hence the flag must be set first.
    tcp::socket wake(io_);
    boost::system::error_code ec;
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }

  std::string URL() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  void Answer(int status, std::string body, std::string location = "") {
    base::MutexLock lock(mu_);
    script_.push_back({status, std::move(body), std::move(location)});
  }
  std::vector<Request> Requests() {
    base::MutexLock lock(mu_);
    return requests_;
  }

 private:
  void Serve() {
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      // Sent when the script has run out, so an unexpected extra request shows up as a 500 and
      // does not hang the test.
      Reply reply{500, "", ""};
      {
        base::MutexLock lock(mu_);
        if (stopping_) return;
        if (!script_.empty()) {
          reply = script_.front();
          // The entry is taken on accept, before the request is read, so a connection that breaks
          // off early still uses one up.
          script_.pop_front();
        }
      }
      if (ec) continue;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> req;
      http::read(socket, buffer, req, ec);
      if (ec) continue;
      Request r{std::string(req.method_string()),
                std::string(req.target()),
                std::string(req[http::field::content_type]),
                std::string(req[http::field::authorization]),
                req.body(),
                req.find(http::field::content_type) != req.end()};
      {
        base::MutexLock lock(mu_);
        // Recorded before the answer is written, so a client that has its answer will find its
        // request in Requests.
        requests_.push_back(std::move(r));
        if (reply.status == kNever) {
          stopped_.Wait(lock, [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return stopping_; });
          // Leaves the loop for good: after a kNever reply the hub serves no further connection.
          return;
        }
      }
      http::response<http::string_body> res{static_cast<http::status>(reply.status), 11};
      res.set(http::field::content_type, "application/json");
      if (!reply.location.empty()) res.set(http::field::location, reply.location);
      res.body() = reply.body;
      res.prepare_payload();
      res.keep_alive(false);
      http::write(socket, res, ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    }
  }

  // Declared ahead of the acceptor, which is built on it and must be destroyed before it.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  base::Mutex mu_;
  base::CondVar stopped_;
  bool stopping_ ABSL_GUARDED_BY(mu_) = false;
  std::deque<Reply> script_ ABSL_GUARDED_BY(mu_);
  std::vector<Request> requests_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::hubaccount::hubtest

#endif  // TAVRY_HUBACCOUNT_FAKE_HUB_TEST_UTIL_H_
