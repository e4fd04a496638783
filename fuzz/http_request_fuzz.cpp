// Request bytes as any local process may send them to the agent socket: whatever the server's
// parser takes is written back as bytes that parse to the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "httpserve/parse.h"

namespace {

bool SameRequest(const tavry::httpserve::HttpRequest& a, const tavry::httpserve::HttpRequest& b) {
  auto fields = [](const tavry::httpserve::HttpRequest& r) {
    auto out = r.headers;
    std::erase_if(out, [](const auto& h) {
      return h.first == "content-length" || h.first == "transfer-encoding";
    });
    return out;
  };
  return a.method == b.method && a.target == b.target && a.body == b.body &&
         a.body_too_large == b.body_too_large && fields(a) == fields(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto req = tavry::httpserve::ParseRequest(bytes, 4096, 4096);
  if (!req.ok() || req->body_too_large) return 0;
  auto again = tavry::httpserve::ParseRequest(tavry::httpserve::FormatRequest(*req), 1 << 20, 4096);
  if (!again.ok() || !SameRequest(*req, *again)) std::abort();
  return 0;
}
