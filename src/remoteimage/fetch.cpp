/*
 * Fetches one picture with libcurl and returns it as Base64 with a media type and a file name. A
 * single Transfer on the stack of FetchRemoteImage is shared by the callbacks, which curl runs on
 * the calling thread inside curl_easy_perform. The address policy is asked when a socket is opened
 * and again once it is connected, before the request goes out. Callbacks can only stop curl with a
 * general error, so they leave the reason in the Transfer, and that is read before curl's own
 * result. The media type is settled before the name, whose extension depends on it.
 */
#include "remoteimage/fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <memory>
#include <utility>

#include "base/json_writer.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "mediasniff/sniff.h"
#include "remoteimage/address_class.h"

namespace tavry::remoteimage {
namespace {

constexpr long kTimeoutMs = 20'000;
constexpr long kMostRedirects = 5;
constexpr char kLocal[] = "the address is on this computer or its local network";

// State of one fetch, handed to the callbacks as their user pointer. options is borrowed and must
// outlive the transfer.
struct Transfer {
  const FetchOptions* options = nullptr;
  std::string body;
  bool too_large = false;
  bool refused = false;
  std::string status_line;  // of the last answer
};

// Returning a count other than the one received makes curl end the transfer with a write error.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Checked before appending, so body does not grow past the limit whatever length the host
  // announced, or if it announced none. Exactly 26,214,400 bytes pass; one more stops the
  // transfer.
  if (t->body.size() + n > kMaxPicture) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// curl calls this for each header line of each answer, redirects included, so a later status line
// replaces the earlier one. The data is not null-terminated, hence the view with a length.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) t->status_line = std::string(base::TrimSpace(line));
  return size * count;
}

// refused is not reset: one refused address decides the whole fetch, even if curl goes on to try
// another address of the same host.
bool Allowed(Transfer& t, std::string_view ip) {
  bool ok = t.options->allow ? t.options->allow(ip) : !IsLocalAddress(ip);
  if (!ok) t.refused = true;
  return ok;
}

// Before dialling: a local address is never dialled at all.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* a) {
  char ip[INET6_ADDRSTRLEN] = "";
  if (a->family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a->addr)->sin_addr, ip, sizeof ip);
  } else if (a->family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a->addr)->sin6_addr, ip, sizeof ip);
  }
  // curl treats this as a failed connection; the refused flag is what lets the caller report the
  // real cause.
  if (!Allowed(*static_cast<Transfer*>(user), ip)) return CURL_SOCKET_BAD;
  // Replacing curl's own socket call means setting the flags here; SOCK_CLOEXEC keeps the socket
  // from passing to a program started meanwhile.
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

// On the connected socket of every hop, whatever was dialled.
int OnConnected(void* user, char* ip, char*, int, int) {
  // Runs after the connection is made and before the request is sent, so an address refused here
  // receives no HTTP request.
  return Allowed(*static_cast<Transfer*>(user), ip) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// A non-zero return aborts the transfer, so a requested stop comes back as curl's error text for
// an aborted callback.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->options->stop.stop_requested() ? 1 : 0;
}

// "404 Not Found" from "HTTP/1.1 404 Not Found"; the code alone where the line has no reason.
std::string StatusText(const std::string& line, long code) {
  // Takes what follows the first space: "HTTP/1.1 404 Not Found" gives "404 Not Found", and
  // "HTTP/2 404", which has no reason phrase, gives "404".
  size_t sp = line.find(' ');
  if (sp == std::string::npos) return std::to_string(code);
  std::string rest(base::TrimSpace(std::string_view(line).substr(sp + 1)));
  return rest.empty() ? std::to_string(code) : rest;
}

std::string MediaTypeOf(const char* header) {
  // curl hands back a null pointer when the answer had no Content-Type.
  if (header == nullptr) return "";
  std::string_view v = header;
  // Without a ';' find gives npos and the whole value is kept. "Image/JPEG; q=1" becomes
  // "image/jpeg".
  v = v.substr(0, v.find(';'));
  return base::ToLower(base::TrimSpace(v));
}

// A type missing from this table leaves the extension from the address as it is.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kExtensions = {{
    {"image/png", ".png"},
    {"image/jpeg", ".jpg"},
    {"image/gif", ".gif"},
    {"image/webp", ".webp"},
    {"image/avif", ".avif"},
    {"image/bmp", ".bmp"},
    {"image/svg+xml", ".svg"},
}};

}  // namespace

std::string RemoteImageName(const webcapture::Address& address, std::string_view media_type,
                            const std::tm& local) {
  std::string_view path = address.path;
  while (path.ends_with('/')) path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string element(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // A lone "." would otherwise count as an extension with no stem and could end up after the
  // "pasted-" name.
  if (element == ".") element.clear();
  // Splits at the last dot: "a.tar.gz" gives the stem "a.tar" and ".gz", while ".png" has an empty
  // stem and gets the "pasted-" name.
  size_t dot = element.rfind('.');
  std::string ext = dot == std::string::npos ? "" : base::ToLower(element.substr(dot));
  std::string stem = dot == std::string::npos ? element : element.substr(0, dot);
  if (stem.empty()) {
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026-12.
    stem = fmt::format("pasted-{:04}-{:02}-{:02}-{:02}{:02}{:02}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  for (const auto& [type, own] : kExtensions) {
    if (type != media_type) continue;
    // The type wins over the address: "photo.php" served as image/png becomes "photo.png".
    if (ext != own && !(type == "image/jpeg" && ext == ".jpeg")) ext = own;
  }
  return stem + ext;
}

base::Result<RemoteImage> FetchRemoteImage(std::string_view address, const FetchOptions& options) {
  std::string trimmed(base::TrimSpace(address));
  std::optional<webcapture::Address> parsed = webcapture::ParseAddress(trimmed);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty()) {
    return base::Error::New("not a web address: " + base::Quote(address));
  }
  std::string url = webcapture::NormalForm(*parsed);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (curl == nullptr) return base::Error::New("the picture could not be fetched: no transfer");
  Transfer t;
  t.options = &options;
  curl_slist* headers = curl_slist_append(nullptr, "Accept: image/*");
  // curl keeps the pointer to the list without copying it, so the list has to live until the
  // transfer is done.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> free_headers(headers,
                                                                           curl_slist_free_all);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Set apart from the first address, so a redirect cannot lead to another scheme such as file or
  // ftp.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMostRedirects);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  // Keeps curl from using signals for its timeouts, which would not work well in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // the connected address is the one checked
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  // curl does not call the progress function unless this is switched to 0, and without it a stop
  // request would go unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  CURLcode done = curl_easy_perform(c);
  // The flags come before done, because curl would describe a refusal as a failed connection and
  // an oversized body as a write error.
  if (t.refused) return base::Error::New(kLocal);
  if (t.too_large) {
    // 26,214,400 >> 20 is 25.
    return base::Error::New(fmt::format("the picture is larger than {} MB", kMaxPicture >> 20));
  }
  if (done != CURLE_OK) return base::Error::New(curl_easy_strerror(done));
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  // Any code but 200 is an error, other 2xx codes included.
  if (code != 200) return base::Error::New("the host answered " + StatusText(t.status_line, code));
  char* type = nullptr;
  // The string belongs to the curl handle; MediaTypeOf makes a copy that outlives it.
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  std::string media = MediaTypeOf(type);
  // The bytes are looked at only when the header does not name an image type, so a PNG sent as
  // text/html is still accepted.
  if (!media.starts_with("image/")) media = MediaTypeOf(mediasniff::Sniff(t.body).c_str());
  if (!media.starts_with("image/")) return base::Error::New("the address does not serve a picture");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct, where localtime would share one buffer between threads.
  localtime_r(&now, &local);
  // The name comes from the address that was asked for, not from the one a redirect ended at.
  return RemoteImage{
      .name = RemoteImageName(*parsed, media, local),
      .media_type = media,
      .data = base::Base64Encode({reinterpret_cast<const uint8_t*>(t.body.data()), t.body.size()}),
  };
}

}  // namespace tavry::remoteimage
