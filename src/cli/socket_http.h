// HTTP/1.1 exchanges with the agent door over its Unix socket, on connections the caller dials
// and may keep for the next request. Nothing heavier than the socket stands between a word's
// start and its first byte.
//
//   auto fd = DialSocket(socket);
//   auto answer = Exchange(*fd, "GET /v1/status HTTP/1.1\r\n...", deadline, kMaxAnswerBytes);
//
// Thread safety: free functions; any number of exchanges may run at once, each on its own
// connection.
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
  bool keep = false;  // the connection may carry the next request
};

// The connection ended (or was refused) before a byte of the answer came: on a kept connection
// the door had closed it meanwhile, and the request may go again on a new one.
inline const base::Error ErrUnanswered =
    base::Error::New("the door closed the connection before answering");

// A connected socket, its descriptor the caller's to close.
base::Result<int> DialSocket(const std::string& socket);

// Sends `request` (head and body, as they go on the wire) on `fd` and reads the answer, its body
// framed by Content-Length, chunks or the end of the connection. Fails when `deadline` passes
// first, on an answer that does not parse, or a body over `most` bytes.
base::Result<HttpAnswer> Exchange(int fd, std::string_view request,
                                  std::chrono::steady_clock::time_point deadline, size_t most);

// The answer in `bytes`, all of it received; for tests of the framing.
base::Result<HttpAnswer> ParseAnswer(std::string_view bytes, size_t most);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_SOCKET_HTTP_H_
