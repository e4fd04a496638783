// Plain HTTP to the agent door over its Unix socket: every request dials the socket whatever host
// an address names, and names the host "tavry", the one name the door's guard lets through.
//
//   DoorClient door(env.socket, std::chrono::seconds(120));
//   auto answer = door.Get("/v1/notes?folder=", {{"Authorization", "Bearer " + token}});
//
// A word's start is the socket and nothing heavier: no HTTP library to load (socket_http.h).
// Connections the door keeps open are kept for the next request; one the door closed meanwhile
// is dialled afresh.
//
// Thread safety: requests may be sent from any number of threads at once, each on a connection of
// its own.
#ifndef TAVRY_CLI_DOOR_CLIENT_H_
#define TAVRY_CLI_DOOR_CLIENT_H_

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tavry::cli {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Answer {
  int status = 0;
  std::string body;
};

// An answer body over this is not read further: the door never sends one near it.
inline constexpr size_t kMaxAnswerBytes = 64u << 20;

class DoorClient {
 public:
  // Each request gets at most `limit` from its start to the end of the answer.
  DoorClient(std::string socket, std::chrono::milliseconds limit);
  ~DoorClient();
  DoorClient(const DoorClient&) = delete;
  DoorClient& operator=(const DoorClient&) = delete;

  // The answer, or the transport's error (no connection, no answer in time, a header holding a
  // line break).
  base::Result<Answer> Get(const std::string& target, const Headers& headers);
  base::Result<Answer> Post(const std::string& target, const std::string& body,
                            const Headers& headers);
  // Without a body.
  base::Result<Answer> Delete(const std::string& target, const Headers& headers);

 private:
  base::Result<Answer> Send(std::string_view method, const std::string& target,
                            const std::string* body, const Headers& headers);

  int TakeIdle();
  void Keep(int fd);

  const std::string socket_;
  const std::chrono::milliseconds limit_;
  std::mutex mu_;
  std::vector<int> idle_;  // guarded by mu_: kept connections
};

// Query text for a URL: the parameters in order of their names, each value escaped as a form
// field; "?" always stands first.
std::string QueryString(std::vector<std::pair<std::string, std::string>> params);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_DOOR_CLIENT_H_
