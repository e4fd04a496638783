/*
 * Looks up fields and query parameters in a request and builds plain text and JSON answers.
 * Lookups scan the stored strings on each call and return the first match; nothing is cached, so
 * the target and headers may be changed between calls.
 */
#include "httpserve/message.h"

#include "base/hex_digit.h"

namespace tavry::httpserve {
namespace {

// Decodes a query key or value: "a%20b+c" gives "a b c", and "%41" gives 4 * 16 + 1 = 65, "A". A
// "%" without two hex digits after it, as in "%4" or "%zz", is kept as it stands.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && base::HexDigitValue(s[i + 1]) >= 0 &&
               base::HexDigitValue(s[i + 2]) >= 0) {
      out += static_cast<char>(base::HexDigitValue(s[i + 1]) * 16 + base::HexDigitValue(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The view points into this request's headers and is valid only while they are unchanged. An empty
// value looks like an absent field; HasHeader tells them apart.
std::string_view HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return {};
}

bool HttpRequest::HasHeader(std::string_view name) const {
  for (const auto& h : headers) {
    if (h.first == name) return true;
  }
  return false;
}

std::string_view HttpRequest::Path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::string HttpRequest::Query(std::string_view name) const {
  std::string_view t = target;
  size_t q = t.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = t.substr(q + 1);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    // The pair is split before decoding, so an escaped "&" or "=" stays part of its key or value.
    // For "/s?q=a+b&x", "q" gives "a b" and "x", having no "=", gives "".
    if (Unescape(key) != name) continue;
    return eq == std::string_view::npos ? std::string() : Unescape(pair.substr(eq + 1));
  }
  return {};
}

HttpResponse HttpResponse::Text(int status, std::string_view text) {
  HttpResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  r.body = std::string(text) + "\n";
  return r;
}

HttpResponse HttpResponse::Json(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = std::move(body);
  return r;
}

}  // namespace tavry::httpserve
