#include "cli/door_client.h"

#include <algorithm>
#include <memory>

#include "cli/curl_lib.h"

namespace tavry::cli {
namespace {

struct Sink {
  std::string body;
  bool over = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body.size() + n > kMaxAnswerBytes) {
    sink->over = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

std::string Escape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

}  // namespace

std::string QueryString(std::vector<std::pair<std::string, std::string>> params) {
  std::stable_sort(params.begin(), params.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string q = "?";
  for (const auto& [name, value] : params) {
    if (q.size() > 1) q += '&';
    q += Escape(name) + "=" + Escape(value);
  }
  return q;
}

DoorClient::DoorClient(std::string socket, std::chrono::milliseconds limit)
    : socket_(std::move(socket)), limit_(limit) {}

DoorClient::~DoorClient() {
  auto curl = Curl();
  if (!curl.ok()) return;
  for (void* h : idle_) (*curl)->easy_cleanup(static_cast<CURL*>(h));
}

void* DoorClient::TakeHandle() {
  std::lock_guard lock(mu_);
  if (idle_.empty()) return nullptr;
  void* h = idle_.back();
  idle_.pop_back();
  return h;
}

void DoorClient::GiveBack(void* handle) {
  std::lock_guard lock(mu_);
  idle_.push_back(handle);
}

base::Result<Answer> DoorClient::Get(const std::string& target, const Headers& headers) {
  return Send(Method::kGet, target, "", headers);
}

base::Result<Answer> DoorClient::Post(const std::string& target, const std::string& body,
                                      const Headers& headers) {
  return Send(Method::kPost, target, body, headers);
}

base::Result<Answer> DoorClient::Delete(const std::string& target, const Headers& headers) {
  return Send(Method::kDelete, target, "", headers);
}

base::Result<Answer> DoorClient::Send(Method method, const std::string& target,
                                      const std::string& body, const Headers& headers) {
  TAVRY_ASSIGN_OR_RETURN(const CurlLib* c, Curl());
  CURL* h = static_cast<CURL*>(TakeHandle());
  if (h == nullptr) h = c->easy_init();
  if (h == nullptr) return base::Error::New("libcurl could not make a request");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> list(nullptr, c->slist_free_all);
  // Without "Expect:" libcurl would wait for a "100 Continue" before a large body.
  list.reset(c->slist_append(nullptr, "Expect:"));
  for (const auto& [name, value] : headers) {
    list.reset(c->slist_append(list.release(), (name + ": " + value).c_str()));
  }
  Sink sink;
  char detail[CURL_ERROR_SIZE] = "";
  std::string url = "http://tavry" + target;
  c->easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, socket_.c_str());
  c->easy_setopt(h, CURLOPT_URL, url.c_str());
  c->easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  c->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_.count()));
  c->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c->easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  c->easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  c->easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  if (method == Method::kPost) {
    c->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    c->easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  } else {
    c->easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  // A reused handle keeps its method otherwise.
  c->easy_setopt(h, CURLOPT_CUSTOMREQUEST, method == Method::kDelete ? "DELETE" : nullptr);
  CURLcode done = c->easy_perform(h);
  long status = 0;
  c->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  c->easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  c->easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  GiveBack(h);
  if (sink.over) {
    return base::Error::New("the answer is over the " + std::to_string(kMaxAnswerBytes) +
                            " bytes it may hold");
  }
  if (done != CURLE_OK) {
    return base::Error::New(*detail != '\0' ? std::string(detail) : c->easy_strerror(done));
  }
  return Answer{static_cast<int>(status), std::move(sink.body)};
}

}  // namespace tavry::cli
