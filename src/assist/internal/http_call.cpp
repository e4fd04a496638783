#include "assist/internal/http_call.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stop_token>

#include "base/secret.h"

namespace tavry::assist::internal {
namespace {

struct Exchange {
  const HttpCall* call;
  long status = 0;
  bool headers_done = false;
  bool ended_by_us = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    size_t sp = line.find(' ');
    x->status =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if ((line == "\r\n" || line == "\n") && x->status >= 200) {
    x->headers_done = true;
    if (!x->call->on_headers(x->status)) {
      x->ended_by_us = true;
      return 0;
    }
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  if (!x->call->on_body(std::string_view(data, size * count))) {
    x->ended_by_us = true;
    return 0;
  }
  return size * count;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct MultiFree {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Wipes the header text that carried the key once the exchange is over.
struct WipedString {
  std::string text;
  ~WipedString() { base::Wipe(text.data(), text.size()); }
};

void SetRequest(CURL* c, const HttpCall& call, curl_slist* headers) {
  curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (call.body == nullptr) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, 90L);
}

}  // namespace

std::optional<base::Error> Perform(const base::Context& ctx, const HttpCall& call) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (ctx.Done()) return ctx.Cause();
  std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
  if (!easy || !multi) return base::Error::New("cannot make an HTTP request");

  curl_slist* headers = nullptr;
  // No "Expect: 100-continue" pause before a large body; no form type on a GET.
  headers = curl_slist_append(headers, "Expect:");
  headers = curl_slist_append(
      headers, call.body != nullptr ? "Content-Type: application/json" : "Content-Type:");
  WipedString auth;
  if (!call.key.empty()) {
    auth.text = "Authorization: Bearer ";
    auth.text.append(call.key);
    headers = curl_slist_append(headers, auth.text.c_str());
  }
  std::unique_ptr<curl_slist, CurlFree> header_list(headers);

  Exchange x{&call};
  char errbuf[CURL_ERROR_SIZE] = "";
  CURL* c = easy.get();
  SetRequest(c, call, header_list.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_multi_add_handle(multi.get(), c);

  CURLM* m = multi.get();
  std::stop_callback wake(ctx.stop, [m] { curl_multi_wakeup(m); });
  auto started = base::Context::Clock::now();
  int running = 1;
  std::optional<base::Error> failure;
  while (running > 0) {
    if (curl_multi_perform(m, &running) != CURLM_OK) {
      failure = base::Error::New("the HTTP transfer failed");
      break;
    }
    if (running == 0) break;
    if (ctx.Done()) {
      failure = ctx.Cause();
      break;
    }
    auto now = base::Context::Clock::now();
    if (!x.headers_done && now - started > std::chrono::milliseconds(kHeaderWaitMs)) {
      failure = base::Error::New("timeout awaiting response headers");
      break;
    }
    auto left =
        std::min(ctx.deadline - now, std::chrono::steady_clock::duration(std::chrono::seconds(1)));
    int wait_ms = static_cast<int>(
        std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
    curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
  }
  if (!failure) {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg != CURLMSG_DONE || msg->data.result == CURLE_OK) continue;
      if (msg->data.result == CURLE_WRITE_ERROR && x.ended_by_us) continue;
      failure = base::Error::New(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(msg->data.result));
    }
  }
  curl_multi_remove_handle(m, c);
  return failure;
}

}  // namespace tavry::assist::internal
