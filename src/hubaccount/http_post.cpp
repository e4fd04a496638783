#include "hubaccount/http_post.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "base/json_writer.h"
#include "base/secret.h"

namespace tavry::hubaccount {
namespace {

enum class Method { kGet, kPost, kDelete };

struct Transfer {
  size_t limit;
  std::string body;
  bool cut = false;
  std::string status_line;
};

// Keeps the last status line ("HTTP/1.1 404 Not Found" gives "404 Not Found"): after a
// "100 Continue" the final one follows.
size_t Header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    size_t space = line.find(' ');
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    t->status_line.assign(line);
  }
  return size * count;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  size_t room = t->limit - t->body.size();
  t->body.append(data, std::min(n, room));
  if (n > room) {
    t->cut = true;
    return 0;  // stops the transfer; what was read counts
  }
  return n;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  // The list holds libcurl's own copies of the header lines, the Authorization one among them.
  void operator()(curl_slist* l) const {
    for (curl_slist* at = l; at != nullptr; at = at->next)
      base::Wipe(at->data, std::strlen(at->data));
    curl_slist_free_all(l);
  }
};

// CURL and CURLM are both void, so the multi handle has a deleter of its own.
struct MultiFree {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Wipes the header text that carried the token once the request is done.
struct WipedString {
  std::string text;
  ~WipedString() { base::Wipe(text.data(), text.size()); }
};

long LimitMs(const base::Context& ctx) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ctx.deadline -
                                                                    base::Context::Clock::now());
  return static_cast<long>(std::clamp<int64_t>(left.count(), 1, kRequestLimitMs));
}

// Runs the transfer of `c` to its end. A stop of `ctx` wakes the wait for the socket at once, where
// libcurl's progress callback would only notice it up to a second later.
CURLcode Perform(const base::Context& ctx, CURL* c) {
  // A request nobody can stop needs no multi handle and its wake-up socket pair.
  if (!ctx.stop.stop_possible()) return curl_easy_perform(c);
  std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  CURLM* m = multi.get();
  curl_multi_add_handle(m, c);
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  {
    base::OnStop wake(ctx.stop, std::function<void()>([m] { curl_multi_wakeup(m); }));
    while (!ctx.stop.stop_requested()) {
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) {
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
          if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        }
        break;
      }
      curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    }
  }
  curl_multi_remove_handle(m, c);
  return result;
}

}  // namespace

// `auth` is the whole "Authorization: ..." header line, or empty for none.
static base::Result<HttpAnswer> Request(const base::Context& ctx, Method method,
                                        const std::string& url, const WipedString& auth,
                                        std::span<const std::string_view> extra,
                                        const std::string* body, size_t max_answer) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return base::Error::New("cannot make an HTTP request");
  CURL* c = curl.get();

  curl_slist* headers = nullptr;
  // Without a body the request carries no Content-Type at all (curl would add a form type).
  headers = curl_slist_append(headers,
                              body != nullptr ? "Content-Type: application/json" : "Content-Type:");
  if (!auth.text.empty()) headers = curl_slist_append(headers, auth.text.c_str());
  for (std::string_view line : extra)
    headers = curl_slist_append(headers, std::string(line).c_str());
  std::unique_ptr<curl_slist, CurlFree> header_list(headers);

  Transfer t{max_answer, {}, false, {}};
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  if (method == Method::kGet) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == Method::kDelete) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body != nullptr ? body->c_str() : "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body != nullptr ? body->size() : 0));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, LimitMs(ctx));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // A small limit reads no more from the socket than it keeps.
  if (max_answer < CURL_MAX_WRITE_SIZE) {
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(std::max<size_t>(max_answer, 1024)));
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  CURLcode rc = Perform(ctx, c);
  if (ctx.stop.stop_requested()) return ctx.Cause();
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.cut)) {
    return base::Error::New(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
  }
  HttpAnswer answer;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(t.body);
  answer.status_line = std::move(t.status_line);
  if (answer.status_line.empty()) answer.status_line = std::to_string(answer.status);
  return answer;
}

static WipedString Bearer(std::string_view token) {
  WipedString auth;
  if (!token.empty()) {
    auth.text = "Authorization: Bearer ";
    auth.text.append(token);
  }
  return auth;
}

base::Result<HttpAnswer> Post(const base::Context& ctx, const std::string& url,
                              std::string_view token, const std::string* body, size_t max_answer) {
  return Request(ctx, Method::kPost, url, Bearer(token), {}, body, max_answer);
}

base::Result<HttpAnswer> Get(const base::Context& ctx, const std::string& url,
                             std::string_view token, size_t max_answer) {
  return Request(ctx, Method::kGet, url, Bearer(token), {}, nullptr, max_answer);
}

base::Result<HttpAnswer> GetWithBasicAuth(const base::Context& ctx, const std::string& url,
                                          const BasicAuth& auth,
                                          std::span<const std::string_view> headers,
                                          size_t max_answer) {
  WipedString pair;
  pair.text.reserve(auth.user.size() + 1 + auth.password.size());
  pair.text.append(auth.user).append(":").append(auth.password);
  WipedString encoded;
  encoded.text = base::Base64Encode(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(pair.text.data()), pair.text.size()));
  WipedString line;
  constexpr std::string_view kBasic = "Authorization: Basic ";
  line.text.reserve(kBasic.size() + encoded.text.size());
  line.text.append(kBasic).append(encoded.text);
  return Request(ctx, Method::kGet, url, line, headers, nullptr, max_answer);
}

base::Result<HttpAnswer> Delete(const base::Context& ctx, const std::string& url,
                                std::string_view token, size_t max_answer) {
  return Request(ctx, Method::kDelete, url, Bearer(token), {}, nullptr, max_answer);
}

}  // namespace tavry::hubaccount
