/*
 * Turns bytes into an HttpRequest and back without a socket. ParseRequest works in two stages,
 * header first and then body, so that a request with too long a body still yields its method,
 * target and headers. Bytes after the first request are ignored.
 */
#include "httpserve/parse.h"

#include <boost/asio/buffer.hpp>

#include "httpserve/beast_request.h"

namespace tavry::httpserve {

namespace http = boost::beast::http;

base::Result<HttpRequest> ParseRequest(std::string_view bytes, size_t header_limit,
                                       size_t body_limit) {
  internal::Parser p;
  internal::Limit(p, header_limit);
  // Makes put stop after the header, before body bytes are taken, so that the body limit can be
  // set in between.
  p.eager(false);
  boost::beast::error_code ec;
  size_t used = 0;
  while (!p.is_header_done()) {
    size_t n = p.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    if (ec) return base::Error::New("http: " + ec.message());
    if (n == 0) return base::Error::New("http: the header is not complete");
    used += n;
  }
  HttpRequest r = internal::HeadOf(p.get());
  if (internal::AnnouncesMore(p, body_limit)) {
    r.body_too_large = true;
    return r;
  }
  internal::LimitBody(p, body_limit);
  p.eager(true);
  while (!p.is_done()) {
    size_t n = p.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    used += n;
    // Reached by a chunked body, whose size shows only as its chunks are parsed; an announced
    // length was checked above.
    if (ec == http::error::body_limit) {
      r.body_too_large = true;
      return r;
    }
    if (ec == http::error::need_more || (!ec && n == 0)) {
      ec = {};
      // Some bytes were taken, so the parser may get further with the rest; only a put that takes
      // none means the input is used up.
      if (n > 0) continue;
      // Nothing more can be taken from what is left: the bytes end here.
      p.put_eof(ec);
      // Fails when the body is cut short, for example 3 bytes after a Content-Length of 5.
      if (ec) return base::Error::New("http: " + ec.message());
      break;
    }
    if (ec) return base::Error::New("http: " + ec.message());
  }
  r.body = std::move(p.get().body());
  return r;
}

std::string FormatRequest(const HttpRequest& r) {
  std::string out = r.method + " " + r.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : r.headers) {
    // Both fields are dropped and the length written anew from the body, so a request that came in
    // chunks does not go out with two conflicting framings. The comparison needs lower-case names.
    if (name == "content-length" || name == "transfer-encoding") continue;
    out += name + ": " + value + "\r\n";
  }
  out += "content-length: " + std::to_string(r.body.size()) + "\r\n\r\n";
  out += r.body;
  return out;
}

}  // namespace tavry::httpserve
