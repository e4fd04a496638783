/*
 * Drives one libcurl transfer through a multi handle, so that the caller's thread keeps control
 * between reads. The constructor sets up the request; Step checks the context and the time limits,
 * may wait on the sockets, and then lets libcurl run. While it runs, libcurl calls OnHeader and
 * OnBody on that same thread, and they pass the answer to the caller's callbacks and note when
 * bytes last came. Once nothing is running, Finish turns libcurl's result into failure_.
 */
#include "assist/internal/http_call.h"

#include <algorithm>
#include <mutex>

#include "assist/client.h"
#include "assist/internal/stream_reader.h"
#include "base/secret.h"
#include "fmt/format.h"

namespace tavry::assist::internal {
namespace {

// Whether the text may stand in a header line: a line break in a key would end the Authorization
// header and start headers of the key's own making.
bool HeaderSafe(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Without the cast, bytes of 0x80 and up would be negative where char is signed, and a key
    // holding them would be refused as if they were control characters.
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

}  // namespace

size_t HttpExchange::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<HttpExchange*>(user);
  x->last_bytes_ = base::Context::Clock::now();
  std::string_view line(data, size * count);
  // A status line opens each header block, so a later block replaces the status of an interim one.
  // In "HTTP/1.1 200 OK" the blank is at 8, and the three characters from 9 give 200.
  if (line.substr(0, 5) == "HTTP/") {
    size_t sp = line.find(' ');
    x->status_ =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if ((line == "\r\n" || line == "\n") && x->status_ >= 200) {
    // The blank line after a 1xx block does not get here, as its status is below 200; the wait for
    // the final headers goes on.
    x->headers_done_ = true;
    if (!x->call_.on_headers(x->status_)) {
      // Returning 0 makes libcurl fail with a write error; the flag lets Finish tell that from a
      // real one and leave failure_ empty.
      x->ended_by_us_ = true;
      return 0;
    }
  }
  return size * count;
}

size_t HttpExchange::OnBody(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<HttpExchange*>(user);
  x->last_bytes_ = base::Context::Clock::now();
  if (!x->call_.on_body(std::string_view(data, size * count))) {
    x->ended_by_us_ = true;
    return 0;
  }
  return size * count;
}

HttpExchange::HttpExchange(const base::Context& ctx, HttpCall call)
    : ctx_(ctx),
      call_(std::move(call)),
      started_(base::Context::Clock::now()),
      last_bytes_(started_) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!HeaderSafe(call_.key)) {
    failure_ = base::Error::New("invalid header field value for \"Authorization\"");
    over_ = true;
    return;
  }
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (easy_ == nullptr || multi_ == nullptr) {
    failure_ = base::Error::New("cannot make an HTTP request");
    over_ = true;
    return;
  }
  // No "Expect: 100-continue" pause before a large body; no form type on a GET.
  headers_ = curl_slist_append(headers_, "Expect:");
  headers_ =
      curl_slist_append(headers_, call_.get ? "Content-Type:" : "Content-Type: application/json");
  if (!call_.key.empty()) {
    auth_ = "Authorization: Bearer " + call_.key;
    headers_ = curl_slist_append(headers_, auth_.c_str());
  }
  CURL* c = easy_;
  curl_easy_setopt(c, CURLOPT_URL, call_.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // A proxy's own "200 Connection established" must not pass for the endpoint's status.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (call_.get) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the body, so call_ must hold it unchanged until
    // the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call_.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call_.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, static_cast<long>(call_.limits.idle.count()));
  // libcurl bounds the connect and the TLS handshake together, so they share their sum.
  if (const auto reach = call_.limits.connect + call_.limits.handshake; reach.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(reach.count()));
  }
  if (call_.limits.whole.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(call_.limits.whole.count()));
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  // libcurl holds this address and that of errbuf_, so the object has to stay where it is.
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf_);
  curl_multi_add_handle(multi_, c);
  CURLM* m = multi_;
  // The callback runs on the thread that asks for the stop, and curl_multi_wakeup may be called
  // from there. It cuts short the poll in Step, and the next Step then finds the context done.
  wake_ = std::make_unique<std::stop_callback<std::function<void()>>>(
      ctx_.stop, std::function<void()>([m] { curl_multi_wakeup(m); }));
}

HttpExchange::~HttpExchange() {
  // Goes first: destroying the stop callback waits for one still running on another thread, so
  // none can wake a multi handle already cleaned up. The header list goes after the easy handle
  // that uses it.
  wake_.reset();
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  curl_slist_free_all(headers_);
  base::Wipe(auth_.data(), auth_.size());
}

bool HttpExchange::Step(bool wait) {
  if (over_) return false;
  if (ctx_.Done()) {
    failure_ = ctx_.Cause();
    over_ = true;
    return false;
  }
  auto now = base::Context::Clock::now();
  // Counted from construction, so connecting uses up this limit as well.
  if (!headers_done_ && now - started_ > call_.limits.headers) {
    failure_ = base::Error::New("timeout awaiting response headers");
    over_ = true;
    return false;
  }
  const auto silence = call_.limits.silence;
  if (headers_done_ && silence.count() > 0 && now - last_bytes_ > silence) {
    failure_ = KindError(ErrSilent, fmt::format("nothing came for {} ms", silence.count()));
    over_ = true;
    return false;
  }
  if (wait) {
    // Woken at least once a second, and often enough to notice a silence in time.
    std::chrono::steady_clock::duration tick = std::chrono::seconds(1);
    if (silence.count() > 0) tick = std::min<std::chrono::steady_clock::duration>(tick, silence);
    auto left = std::min(ctx_.deadline - now, tick);
    // A remainder under one millisecond would be cut to 0 and turn the wait into a busy loop,
    // hence the floor of 1.
    int wait_ms = static_cast<int>(
        std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
    curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
  }
  int running = 0;
  if (curl_multi_perform(multi_, &running) != CURLM_OK) {
    failure_ = base::Error::New("the HTTP transfer failed");
    over_ = true;
    return false;
  }
  if (running > 0) return true;
  Finish();
  return false;
}

void HttpExchange::Finish() {
  over_ = true;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
    if (msg->msg != CURLMSG_DONE || msg->data.result == CURLE_OK) continue;
    if (msg->data.result == CURLE_WRITE_ERROR && ended_by_us_) continue;
    failure_ =
        base::Error::New(errbuf_[0] != '\0' ? errbuf_ : curl_easy_strerror(msg->data.result));
  }
}

std::optional<base::Error> Perform(const base::Context& ctx, HttpCall call) {
  HttpExchange x(ctx, std::move(call));
  // The first step does not wait: there is no socket to wait on until libcurl has run once.
  for (bool wait = false; x.Step(wait); wait = true) {
  }
  return x.failure();
}

}  // namespace tavry::assist::internal
