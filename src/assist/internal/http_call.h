// One HTTP exchange through libcurl whose answer is handed on as it arrives, so a streamed reply
// is read while the server is still writing it. The caller drives it step by step, on its own
// thread.
//
// Only http and https are spoken, redirects are never followed, and the caller's context stops
// the exchange at once (not at curl's next progress tick). An answer whose headers are in but
// that then sends nothing for HttpLimits::silence ends with ErrSilent.
#ifndef TAVRY_ASSIST_INTERNAL_HTTP_CALL_H_
#define TAVRY_ASSIST_INTERNAL_HTTP_CALL_H_

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "assist/http_limits.h"
#include "base/context.h"
#include "base/error.h"

namespace tavry::assist::internal {

struct HttpCall {
  std::string url;
  std::string body;  // sent with a POST
  bool get = false;  // a GET, without body
  std::string key;   // empty: no Authorization header
  HttpLimits limits;
  // Called once the status and headers are in; false ends the exchange.
  std::function<bool(long status)> on_headers;
  // Called with each piece of the body; false ends the exchange.
  std::function<bool(std::string_view bytes)> on_body;
};

class HttpExchange {
 public:
  HttpExchange(const base::Context& ctx, HttpCall call);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Reads what has arrived, first waiting for more when `wait`. False once the exchange is over.
  bool Step(bool wait);
  // Why it ended early: the transport's failure, or the context's cause; none when the body was
  // read to its end or a callback ended it. REQUIRES: Step gave false.
  const std::optional<base::Error>& failure() const { return failure_; }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  void Finish();

  base::Context ctx_;
  HttpCall call_;
  std::string auth_;  // the header line carrying the key; wiped at the end
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::unique_ptr<std::stop_callback<std::function<void()>>> wake_;
  base::Context::Clock::time_point started_;
  base::Context::Clock::time_point last_bytes_;  // of the headers or the body
  char errbuf_[CURL_ERROR_SIZE] = "";
  long status_ = 0;
  bool headers_done_ = false;
  bool ended_by_us_ = false;
  bool over_ = false;
  std::optional<base::Error> failure_;
};

// Runs the exchange to its end; gives its failure().
std::optional<base::Error> Perform(const base::Context& ctx, HttpCall call);

}  // namespace tavry::assist::internal

#endif  // TAVRY_ASSIST_INTERNAL_HTTP_CALL_H_
