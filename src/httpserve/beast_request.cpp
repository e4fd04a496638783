/*
 * Sets the limits of a Beast request parser and copies its parsed header into a plain HttpRequest,
 * leaving the body to the caller.
 */
#include "httpserve/beast_request.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tavry::httpserve::internal {

void Limit(Parser& p, size_t header_limit) {
  p.header_limit(static_cast<uint32_t>(header_limit));
  p.body_limit(std::numeric_limits<std::uint64_t>::max());
}

void LimitBody(Parser& p, size_t body_limit) { p.body_limit(body_limit); }

HttpRequest HeadOf(const Parser::value_type& msg) {
  HttpRequest r;
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  // Repeated fields stay separate entries in their order; names are lowered because
  // HttpRequest::Header compares them exactly.
  for (const auto& f : msg) {
    std::string name(f.name_string());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    r.headers.emplace_back(std::move(name), std::string(f.value()));
  }
  return r;
}

bool AnnouncesMore(const Parser& p, size_t limit) {
  // A chunked body announces no length and yields false, so its size can only be checked while it
  // is read.
  auto length = p.content_length();
  return length && *length > limit;
}

}  // namespace tavry::httpserve::internal
