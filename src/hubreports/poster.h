// Posting one report to the account hub. A sender drops a report whose post failed with an error
// that wraps ErrRefused (the hub, or this build, will never take it) and keeps it for a later
// attempt after any other failure (no connection, a time-out, 429 or a server status).
//
//   Poster post = HTTPPoster(hubaccount::Hub(kDefaultHub));
//   auto sent = post("/v1/reports/usage", report);
//   if (!sent.ok() && !Settled(sent)) { /* keep it for the next hour */ }
//
// Thread safety: a poster holds only its address and may be called from several threads at once.
#ifndef TAVRY_HUBREPORTS_POSTER_H_
#define TAVRY_HUBREPORTS_POSTER_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::hubreports {

inline const base::Error ErrRefused = base::Error::New("telemetry: the hub refused the report");

inline constexpr std::string_view kUsagePath = "/v1/reports/usage";
inline constexpr std::string_view kProblemsPath = "/v1/reports/problems";

// Sends a compact JSON body to a path of the hub (beginning with "/").
using PostJson = std::function<base::Result<void>(std::string_view path, const std::string& json)>;

// Encodes a body with the one JSON writer, then hands the bytes to its PostJson; a body that
// cannot be encoded fails as refused, since it never will be.
class Poster {
 public:
  Poster() = default;
  explicit Poster(PostJson post) : post_(std::move(post)) {}

  // REQUIRES: the poster was made with a PostJson.
  template <typename T>
  base::Result<void> operator()(std::string_view path, const T& body) const {
    base::JsonWriter w;
    w.Value(body);
    base::Result<std::string> json = w.Finish();
    if (!json.ok()) return Refused(json.error().Text());
    return post_(path, *json);
  }

  explicit operator bool() const { return static_cast<bool>(post_); }

  // The refusal text, ": " and `why`, wrapping ErrRefused.
  static base::Error Refused(std::string_view why);

 private:
  PostJson post_;
};

// Whether a report is done with after this attempt: taken, or refused for good.
bool Settled(const base::Result<void>& posted);

// POSTs to `base` (trailing "/" removed) followed by the path, with "Content-Type:
// application/json" and no credential, cookie or other identifier, within 30 seconds; at most
// 4,096 bytes of the answer are read. Failures:
//   empty base             refused, "...: this build names no hub"
//   unusable address       refused, "...: <why>"
//   no answer              the transport's error, not refused
//   4xx other than 429     refused, "...: <status>"
//   429, 5xx, any other    "telemetry: the hub answered <status>", not refused
Poster HTTPPoster(std::string base);

}  // namespace tavry::hubreports

#endif  // TAVRY_HUBREPORTS_POSTER_H_
