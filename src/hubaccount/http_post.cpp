#include "hubaccount/http_post.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/secret.h"

namespace tavry::hubaccount {
namespace {

enum class Method { kGet, kPost, kDelete };

struct Transfer {
  const base::Context* ctx;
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

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->Done() ? 1 : 0;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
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

}  // namespace

static base::Result<HttpAnswer> Request(const base::Context& ctx, Method method,
                                        const std::string& url, std::string_view token,
                                        const std::string* body, size_t max_answer) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return base::Error::New("cannot make an HTTP request");
  CURL* c = curl.get();

  curl_slist* headers = nullptr;
  WipedString auth;
  // Without a body the request carries no Content-Type at all (curl would add a form type).
  headers = curl_slist_append(headers,
                              body != nullptr ? "Content-Type: application/json" : "Content-Type:");
  if (!token.empty()) {
    auth.text = "Authorization: Bearer ";
    auth.text.append(token);
    headers = curl_slist_append(headers, auth.text.c_str());
  }
  std::unique_ptr<curl_slist, CurlFree> header_list(headers);

  Transfer t{&ctx, max_answer, {}, false, {}};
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
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // A small limit reads no more from the socket than it keeps.
  if (max_answer < CURL_MAX_WRITE_SIZE) {
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(std::max<size_t>(max_answer, 1024)));
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  CURLcode rc = curl_easy_perform(c);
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

base::Result<HttpAnswer> Post(const base::Context& ctx, const std::string& url,
                              std::string_view token, const std::string* body, size_t max_answer) {
  return Request(ctx, Method::kPost, url, token, body, max_answer);
}

base::Result<HttpAnswer> Get(const base::Context& ctx, const std::string& url,
                             std::string_view token, size_t max_answer) {
  return Request(ctx, Method::kGet, url, token, nullptr, max_answer);
}

base::Result<HttpAnswer> Delete(const base::Context& ctx, const std::string& url,
                                std::string_view token, size_t max_answer) {
  return Request(ctx, Method::kDelete, url, token, nullptr, max_answer);
}

}  // namespace tavry::hubaccount
