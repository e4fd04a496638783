// One HTTP/1.1 request as a handler sees it, and the answer it gives, free of the server's
// parser so that handlers are driven alike by the server, by tests and by fuzz targets.
//
//   HttpResponse Hello(const HttpRequest& r) {
//     if (r.method != "GET") return HttpResponse::Text(405, "no");
//     return HttpResponse::Text(200, "hello " + std::string(r.Header("host")));
//   }
//
// Thread safety: plain values.
#ifndef TAVRY_HTTPSERVE_MESSAGE_H_
#define TAVRY_HTTPSERVE_MESSAGE_H_

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavry::httpserve {

// The two ends of an IPv4 TCP connection, addresses and ports in host byte order.
struct TcpEnds {
  uint32_t local_addr = 0;
  uint16_t local_port = 0;
  uint32_t remote_addr = 0;
  uint16_t remote_port = 0;
};

struct HttpRequest {
  std::string method;  // as sent: "GET", "POST", ...
  std::string target;  // the request target as sent: path and query
  // Header fields in the order sent, names in lower case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool body_too_large = false;  // the body passed the server's cap and was not read
  std::stop_token stop;         // requested when the server stops
  std::optional<TcpEnds> tcp;   // set by the server for a connection over IPv4 TCP

  // The first value of the field `name` (lower case), "" when absent.
  std::string_view Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The target up to its "?".
  std::string_view Path() const;
  // The first value of the query parameter, percent- and plus-decoded; "" when absent.
  std::string Query(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is the server's
  std::string body;
  bool close = false;  // end the connection after this answer

  // A plain text answer: the text and a line break, "text/plain; charset=utf-8".
  static HttpResponse Text(int status, std::string_view text);
  static HttpResponse Json(int status, std::string body);
};

}  // namespace tavry::httpserve

#endif  // TAVRY_HTTPSERVE_MESSAGE_H_
