/*
 * Picks the hub's base address and decides whether it may be used. A blank environment value falls
 * through to the default. The check parses the address with libcurl's URL API, so the verdict
 * rests on the scheme and host that libcurl reads out of it, not on a text prefix.
 */
#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "base/quote.h"
#include "base/trim_space.h"
#include "hubaccount/hubaccount.h"
#include "hubaccount/url_text.h"

namespace tavry::hubaccount {
namespace {

bool IsLoopback(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 in dotted form; curl has already normalised the host.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The text curl_url_get hands out is copied, then released with curl_free. A part that cannot be
// read becomes "", which SecureOrLoopback accepts neither as a scheme nor as a host.
std::string Part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::string Hub(std::string_view default_url) {
  const char* env = std::getenv("TAVRY_HUB_URL");
  std::string_view from_env = env != nullptr ? base::TrimSpace(env) : std::string_view();
  if (!from_env.empty()) return WithoutTrailingSlashes(from_env);
  return WithoutTrailingSlashes(base::TrimSpace(default_url));
}

bool SecureOrLoopback(std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  // Without a default-scheme flag, "hub.example" does not parse and is refused.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return false;
  }
  std::string scheme = Part(u.get(), CURLUPART_SCHEME);
  return scheme == "https" || (scheme == "http" && IsLoopback(Part(u.get(), CURLUPART_HOST)));
}

base::Result<void> CheckHubURL(std::string_view url) {
  if (SecureOrLoopback(url)) return base::Ok();
  return base::Error::New("the hub address " + base::Quote(url) + " is not https");
}

}  // namespace tavry::hubaccount
