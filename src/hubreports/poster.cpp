/*
 * Builds the poster that sends reports to the hub and sorts each outcome into taken, refused for
 * good or worth another try. The address is checked before any request, so a URL that can never
 * work counts as a refusal instead of being retried. That verdict travels as an error wrapping
 * ErrRefused, which Settled looks for.
 */
#include "hubreports/poster.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "base/context.h"
#include "hubaccount/http_post.h"

namespace tavry::hubreports {
namespace {

constexpr size_t kAnswerReadLimit = 4096;

// Why curl would not make a request of `url`, or empty when it would: such an address never
// works, so the report is refused rather than kept.
std::string UnusableAddress(const std::string& url) {
  // The deleter frees the handle on every return path below.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return "cannot make an HTTP request";
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return fmt::format("{}: {}", url, curl_url_strerror(rc));
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return url + ": no scheme";
  }
  // curl allocated the scheme text, so it is copied before being freed.
  std::string s = scheme;
  curl_free(scheme);
  if (s != "http" && s != "https") return fmt::format("{}: unsupported scheme {}", url, s);
  return "";
}

base::Result<void> PostOne(const std::string& base, std::string_view path,
                           const std::string& json) {
  // Checked before the path is appended, since the joined text would no longer be empty.
  if (base.empty()) return Poster::Refused("this build names no hub");
  std::string url = base;
  url.append(path);
  if (std::string why = UnusableAddress(url); !why.empty()) return Poster::Refused(why);
  // Post itself ends every request after 30 seconds.
  TAVRY_ASSIGN_OR_RETURN(hubaccount::HttpAnswer answer,
                         hubaccount::Post(base::Context{}, url, "", &json, kAnswerReadLimit));
  long status = answer.status;
  if (status >= 200 && status <= 299) return {};
  // 404 is final, but 429 only asks for a later attempt, so it falls through to the plain error
  // with redirects and 5xx.
  if (status >= 400 && status <= 499 && status != 429) {
    return Poster::Refused(std::to_string(status));
  }
  return base::Error::New(fmt::format("telemetry: the hub answered {}", status));
}

}  // namespace

base::Error Poster::Refused(std::string_view why) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrRefused.Text(), why), ErrRefused);
}

bool Settled(const base::Result<void>& posted) {
  return posted.ok() || base::Is(posted.error(), ErrRefused);
}

Poster HTTPPoster(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The closure owns its copy of the address, so the poster can outlive the caller's string.
  return Poster([base = std::move(base)](std::string_view path, const std::string& json) {
    return PostOne(base, path, json);
  });
}

}  // namespace tavry::hubreports
