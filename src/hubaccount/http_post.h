// One HTTP request through libcurl: a POST, as most of the hub's routes take, a GET or a DELETE.
// A stop of the caller's context ends a request at once, also one waiting for its answer.
#ifndef TAVRY_HUBACCOUNT_HTTP_POST_H_
#define TAVRY_HUBACCOUNT_HTTP_POST_H_

#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace tavry::hubaccount {

inline constexpr long kRequestLimitMs = 30000;
inline constexpr size_t kMaxAnswerBytes = 1 << 20;

struct HttpAnswer {
  long status = 0;
  std::string status_line;  // "404 Not Found"; the code alone when the reply named no reason
  std::string body;         // at most the limit asked for; a longer body is cut off there
};

// The account and password of HTTP basic authentication.
struct BasicAuth {
  std::string_view user;
  std::string_view password;
};

// POSTs `body` (JSON; none when null) to `url`, with "Authorization: Bearer <token>" when `token`
// is not empty. Fails with libcurl's description for a transport failure, its deadline or the
// 30-second limit, and with the context's cause (base::ErrContextCanceled) once `ctx` is stopped.
// Redirects are not followed; only http and https are spoken. At most `max_answer` bytes of the
// answer's body are read; the rest is never fetched.
base::Result<HttpAnswer> Post(const base::Context& ctx, const std::string& url,
                              std::string_view token, const std::string* body,
                              size_t max_answer = kMaxAnswerBytes);
// A GET of `url`, with the token as Post sends it and no Content-Type; failures as Post's.
base::Result<HttpAnswer> Get(const base::Context& ctx, const std::string& url,
                             std::string_view token, size_t max_answer = kMaxAnswerBytes);
// A GET of `url` with HTTP basic authentication and the extra header lines ("Name: value") given;
// failures as Post's. The header that carries the password is wiped once the request is done.
base::Result<HttpAnswer> GetWithBasicAuth(const base::Context& ctx, const std::string& url,
                                          const BasicAuth& auth,
                                          std::span<const std::string_view> headers,
                                          size_t max_answer = kMaxAnswerBytes);
// A DELETE of `url` without a body; the token and failures as Post's.
base::Result<HttpAnswer> Delete(const base::Context& ctx, const std::string& url,
                                std::string_view token, size_t max_answer = kMaxAnswerBytes);

}  // namespace tavry::hubaccount

#endif  // TAVRY_HUBACCOUNT_HTTP_POST_H_
