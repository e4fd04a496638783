// Loopback for the endpoint's tests: a private network namespace of the test's own when it runs as
// root, so that the real port 28741 is free in every test process; and a Beast client over TCP.
//
//   uint16_t port = testing::EndpointPort();     // 28741 in a private namespace, else 0 (any)
//   auto a = testing::Send(ep->port(), "POST", "/capture", body, {{"X-Tavry-Capture", token}});
#ifndef TAVRY_CAPTURESERVER_LOOPBACK_TEST_UTIL_H_
#define TAVRY_CAPTURESERVER_LOOPBACK_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavry::captureserver::testing {

// Moves the calling thread (and the threads and processes it starts later) into a new network
// namespace with its loopback up: true when it could (as root).
bool EnterPrivateNetwork();
// kPort after EnterPrivateNetwork succeeded, else 0.
uint16_t EndpointPort();

struct Answer {
  int status = 0;  // 0: the request failed; `body` then holds the error
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string Header(const std::string& name) const;  // case-insensitive
};
using Headers = std::vector<std::pair<std::string, std::string>>;
// One request to 127.0.0.1 at the port, its Host "127.0.0.1:<port>" unless `headers` name one.
Answer Send(uint16_t port, const std::string& method, const std::string& target,
            const std::string& body = "", const Headers& headers = {});

// Runs the program with its arguments and answers what it wrote to standard output (its
// standard error goes nowhere).
std::string RunOutput(const std::vector<std::string>& argv);

}  // namespace tavry::captureserver::testing

#endif  // TAVRY_CAPTURESERVER_LOOPBACK_TEST_UTIL_H_
