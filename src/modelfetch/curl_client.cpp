/*
 * Carries out one HTTPS request per call with libcurl and streams the answer to two callbacks. Do
 * keeps an Exchange on its stack and gives curl its address, which comes back to OnHeader, OnBody,
 * OnTick and AddCloudCa while curl_easy_perform runs. OnHeader gathers a Reply and hands it over
 * at the blank line ending the headers, so on_reply runs before body bytes reach on_body. A
 * callback that returns false ends the transfer early, and Do reports that as success.
 */
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <mutex>

#include "modelfetch/client.h"

namespace tavry::modelfetch {
namespace {

struct Exchange {
  const base::Context* ctx;
  const std::function<bool(const Reply&)>* on_reply;
  const std::function<bool(std::string_view)>* on_body;
  Reply reply;
  bool replied = false;
  bool ended_by_us = false;
  std::string ca_file;
};

// Lowers the line's side only, so name must come in lower case. The colon must follow at once:
// "Content-Length: 5" matches content-length, "Content-Length-X: 5" does not.
bool HeaderIs(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

// Needs a line HeaderIs has accepted, since the name and colon are cut off unchecked.
// "Content-Range: bytes 5-9/10" with 13 gives "bytes 5-9/10".
std::string_view HeaderValue(std::string_view line, size_t name_size) {
  line.remove_prefix(name_size + 1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
    line.remove_suffix(1);
  }
  return line;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // A status line opens a new header block, as after a 100 Continue, so fields of an earlier
    // block are dropped.
    x->reply = Reply{};
    size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    // "HTTP/1.1 206 Partial Content" gives 206 here and "206 Partial Content" as the text; without
    // a space the status is 0.
    x->reply.status = std::atoi(std::string(rest.substr(0, 3)).c_str());
    x->reply.status_text = std::string(rest);
  } else if (HeaderIs(line, "content-length")) {
    std::string v(HeaderValue(line, 14));
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 10);
    if (!v.empty() && end != nullptr && *end == '\0' && n >= 0) x->reply.content_length = n;
  } else if (HeaderIs(line, "content-range")) {
    x->reply.content_range = std::string(HeaderValue(line, 13));
  } else if ((line == "\r\n" || line == "\n") && x->reply.status >= 200) {
    // Interim 1xx blocks end in a blank line too, but the status test keeps them from on_reply.
    x->replied = true;
    if (!(*x->on_reply)(x->reply)) {
      x->ended_by_us = true;
      // Taking fewer bytes than offered makes curl fail with CURLE_WRITE_ERROR; the flag tells Do
      // that the stop was wanted.
      return 0;
    }
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  if (!(*x->on_body)(std::string_view(data, size * count))) {
    x->ended_by_us = true;
    return 0;
  }
  return size * count;
}

// Nonzero makes curl abort with CURLE_ABORTED_BY_CALLBACK. curl also calls this while no data
// moves, so a stalled transfer can still be cancelled.
int OnTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->ctx->Done() ? 1 : 0;
}

// Adds the configured CA to the roots curl already loaded, instead of replacing them.
CURLcode AddCloudCa(CURL*, void* ssl_ctx, void* user) {
  const auto* x = static_cast<const Exchange*>(user);
  FILE* f = std::fopen(x->ca_file.c_str(), "r");
  if (f == nullptr) return CURLE_OK;  // as the dialler: an unreadable file adds nothing
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // The file may hold several certificates; null at its end, or at a block that cannot be parsed,
  // ends the loop.
  while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    // The store holds its own reference, so this one is released here.
    X509_free(cert);
  }
  std::fclose(f);
  return CURLE_OK;
}

}  // namespace

std::optional<base::Error> CurlClient::Do(const base::Context& ctx, const Request& request,
                                          const std::function<bool(const Reply&)>& on_reply,
                                          const std::function<bool(std::string_view)>& on_body) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (ctx.Done()) return ctx.Cause();
  CURL* c = curl_easy_init();
  if (c == nullptr) return base::Error::New("cannot make an HTTP request");
  Exchange x{&ctx, &on_reply, &on_body, {}, false, false, {}};
  if (const char* ca = std::getenv("TAVRY_CLOUD_CA"); ca != nullptr && *ca != '\0') x.ca_file = ca;
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect reaches on_reply as a plain 3xx reply.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Otherwise a proxy's "200" to CONNECT would pass through OnHeader and be delivered as the
  // reply.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Fewer, larger pieces: each is copied into a block and handed to the writing lanes.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L << 10);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_.count()));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  // Without this curl would not call OnTick, and cancelling would go unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnTick);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (!x.ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, AddCloudCa);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &x);
  }
  CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  // curl uses the list without copying it, so it is freed after the transfer.
  curl_slist_free_all(headers);
  if (rc == CURLE_OK) {
    // A HEAD ends without the blank line reaching a body callback on some servers' replies.
    if (!x.replied && x.reply.status >= 200) on_reply(x.reply);
    return std::nullopt;
  }
  if (x.ended_by_us && (rc == CURLE_WRITE_ERROR)) return std::nullopt;
  if (rc == CURLE_ABORTED_BY_CALLBACK && ctx.Done()) return ctx.Cause();
  return base::Error::New(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
}

}  // namespace tavry::modelfetch
