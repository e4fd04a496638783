// Reading one request from bytes with the server's own parser and limits, and writing a request
// back as bytes: for tests, fuzz targets and clients that speak to the server.
//
//   auto req = ParseRequest("GET /v1/status HTTP/1.1\r\nHost: tavry\r\n\r\n");
//   std::string again = FormatRequest(*req);  // parses to the same request
//
// Thread safety: pure functions.
#ifndef TAVRY_HTTPSERVE_PARSE_H_
#define TAVRY_HTTPSERVE_PARSE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "httpserve/message.h"

namespace tavry::httpserve {

inline constexpr size_t kHeaderLimit = 16 * 1024;
inline constexpr size_t kBodyLimit = 1'048'576;

// The first request in `bytes`: the parser's error for bytes that are no complete request or
// whose header passes `header_limit`. A body over `body_limit` is not read: the request comes
// back with body_too_large set.
base::Result<HttpRequest> ParseRequest(std::string_view bytes, size_t header_limit = kHeaderLimit,
                                       size_t body_limit = kBodyLimit);
// HTTP/1.1 bytes for `r`, its body sent with a Content-Length.
std::string FormatRequest(const HttpRequest& r);

}  // namespace tavry::httpserve

#endif  // TAVRY_HTTPSERVE_PARSE_H_
