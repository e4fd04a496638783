// A keep-alive HTTP/1.1 client over a Unix socket, for tests and benchmarks that speak to a
// server the way the command line does (host "tavry").
//
//   auto client = TestClient::Dial(path).value();
//   auto reply = client->Do("POST", "/mcp", body, {{"Authorization", "Bearer " + token}});
//
// Thread safety: one request at a time per client.
#ifndef TAVRY_HTTPSERVE_CLIENT_TEST_UTIL_H_
#define TAVRY_HTTPSERVE_CLIENT_TEST_UTIL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tavry::httpserve {

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent
  std::string body;
  bool keep_alive = false;
  std::string Header(std::string_view name) const;  // case-insensitive; "" when absent
};

class TestClient {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  ~TestClient();
  static base::Result<std::unique_ptr<TestClient>> Dial(const std::string& socket_path);
  // One request and its answer; the socket's error, also when the server closed it.
  base::Result<Reply> Do(const std::string& method, const std::string& target,
                         const std::string& body = "", const Headers& headers = {});

 private:
  struct Impl;
  explicit TestClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavry::httpserve

#endif  // TAVRY_HTTPSERVE_CLIENT_TEST_UTIL_H_
