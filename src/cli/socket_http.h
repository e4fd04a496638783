// One HTTP/1.1 exchange with the agent door over its Unix socket: a fresh connection per request,
// closed after the answer. The door is a local process, so dialling costs little, and nothing
// heavier than the socket stands between a word's start and its first byte.
//
//   auto answer = Exchange(socket, "GET /v1/status HTTP/1.1\r\n...", deadline, kMaxAnswerBytes);
//
// Thread safety: a free function; any number of exchanges may run at once.
#ifndef TAVRY_CLI_SOCKET_HTTP_H_
#define TAVRY_CLI_SOCKET_HTTP_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::cli {

struct HttpAnswer {
  int status = 0;
  std::string body;
};

// Sends `request` (head and body, as they go on the wire) and reads the answer, its body framed by
// Content-Length, chunks or the end of the connection. Fails when the socket cannot be reached,
// when `deadline` passes first, on an answer that does not parse, or a body over `most` bytes.
base::Result<HttpAnswer> Exchange(const std::string& socket, std::string_view request,
                                  std::chrono::steady_clock::time_point deadline, size_t most);

// The answer in `bytes`, all of it received; for tests of the framing.
base::Result<HttpAnswer> ParseAnswer(std::string_view bytes, size_t most);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_SOCKET_HTTP_H_
