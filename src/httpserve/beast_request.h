// The server's parser settings and its translation of a parsed Beast request into an HttpRequest,
// one home for both the server and ParseRequest.
#ifndef TAVRY_HTTPSERVE_BEAST_REQUEST_H_
#define TAVRY_HTTPSERVE_BEAST_REQUEST_H_

#include <boost/beast/http.hpp>
#include <cstddef>

#include "httpserve/message.h"

namespace tavry::httpserve::internal {

using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Caps the parser's header; the body is capped only once the header is in (LimitBody), so that a
// request announcing too long a body still reaches its handler.
void Limit(Parser& p, size_t header_limit);
void LimitBody(Parser& p, size_t body_limit);
// Method, target and header fields of the parsed header (names lower-cased).
HttpRequest HeadOf(const Parser::value_type& msg);
// Whether the header announces a body longer than `limit`.
bool AnnouncesMore(const Parser& p, size_t limit);

}  // namespace tavry::httpserve::internal

#endif  // TAVRY_HTTPSERVE_BEAST_REQUEST_H_
