/*
 * Sends requests to a chat endpoint and turns its replies and failures into the client's own
 * types. Complete waits only for the status: a failure up to then is returned at once, while a
 * later one ends the stream and is left in a slot that Err reads. The stream reads inside Next, so
 * it advances only as the consumer asks. Error texts from the server or the transport go through
 * Masked, which replaces the key in them.
 */
#include "assist/client.h"

#include <array>
#include <charconv>
#include <deque>
#include <mutex>

#include "assist/internal/http_call.h"
#include "assist/internal/stream_reader.h"
#include "base/trim_space.h"
#include "fmt/format.h"

namespace tavry::assist {
namespace {

using internal::KindError;
using nlohmann::json;

constexpr size_t kMaxErrorBody = 4096;

std::string WithoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The float as its shortest decimal text reads, so 0.7f is sent as 0.7.
double ShortestDouble(float f) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  // The plain widening is the fallback. On its own it would send 0.7f as roughly 0.69999999.
  double d = f;
  if (ec == std::errc()) std::from_chars(buf, end, d);
  return d;
}

// The server's message in an error body: "error" as a text, or the text "message" inside it.
std::string ErrorMessage(const std::string& body) {
  // With exceptions off, a body that is not JSON gives a discarded value, which is no object, so
  // the trimmed body itself becomes the message.
  json o = json::parse(body, nullptr, false);
  if (o.is_object()) {
    auto it = o.find("error");
    if (it != o.end()) {
      if (it->is_string()) return it->get<std::string>();
      if (it->is_object()) {
        auto m = it->find("message");
        if (m != it->end() && m->is_string()) return m->get<std::string>();
      }
    }
  }
  return std::string(base::TrimSpace(body));
}

bool ContainsModel(std::string_view s) {
  // Written as a sum because `s.size() - 5` would wrap for texts shorter than five bytes.
  for (size_t i = 0; i + 5 <= s.size(); ++i) {
    if (strncasecmp(s.data() + i, "model", 5) == 0) return true;
  }
  return false;
}

// A 404 means a missing model only when the message speaks of one. "model x not found" gives
// ErrNoModel, while "page not found" falls through to ErrStatus as "HTTP 404: page not found".
base::Error Classify(long status, const std::string& body) {
  std::string message = ErrorMessage(body);
  if (status == 401 || status == 403) return KindError(ErrUnauthorized, message);
  if (status == 404 && ContainsModel(message)) return KindError(ErrNoModel, message);
  // Where a redirect points is the server's to say, not the log's.
  if (status >= 300 && status <= 399)
    return KindError(ErrRedirected, fmt::format("HTTP {}", status));
  return KindError(ErrStatus, fmt::format("HTTP {}: {}", status, message));
}

// The kinds an error of this client carries, in the order a masked copy looks for them.
constexpr std::array<const base::Error*, 6> kKinds = {
    &ErrUnauthorized, &ErrNoModel, &ErrBadReply, &ErrStatus, &ErrRedirected, &ErrSilent};

// The error with every occurrence of the key replaced by "***" (servers echo headers back). The
// masked error wraps only the identities callers test, never the unmasked one, so no cause still
// holds the key.
base::Error Masked(const base::Error& err, std::string_view key) {
  // An empty key is found at every position, so without this test the loop below would never end.
  if (key.empty() || err.Text().find(key) == std::string::npos) return err;
  std::string text = err.Text();
  // The search goes on after the three stars, so a key that itself occurs in "***" is not replaced
  // again and again.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3)) {
    text.replace(at, key.size(), "***");
  }
  // Stands when none of the listed kinds matches.
  const base::Error* kind = &ErrUnreachable;
  for (const base::Error* k : kKinds) {
    if (base::Is(err, *k)) kind = k;
  }
  // A cancellation or deadline is kept as a second identity, so callers can still tell it from a
  // broken connection.
  for (const base::Error* end : {&base::ErrContextCanceled, &base::ErrContextDeadline}) {
    if (base::Is(err, *end)) return base::Error::WrapText(std::move(text), *kind, *end);
  }
  return base::Error::WrapText(std::move(text), *kind);
}

// The error of a failed status, read from at most the first 4,096 bytes of its body.
struct FailedReply {
  long status = 0;
  std::string body;
  bool Take(std::string_view bytes) {
    // `body` never grows past the limit, so the subtraction cannot wrap. A return of false says
    // that no more bytes are wanted.
    body.append(bytes.substr(0, kMaxErrorBody - body.size()));
    return body.size() < kMaxErrorBody;
  }
};

bool Success(long status) { return status >= 200 && status <= 299; }

bool IsContextEnd(const base::Error& e) {
  return base::Is(e, base::ErrContextCanceled) || base::Is(e, base::ErrContextDeadline);
}

}  // namespace

// Shared by the client and its streams, so a stream can still record how it ended after the client
// is gone. The lock lets Err be called from another thread meanwhile.
struct Client::ErrSlot {
  mutable std::mutex mu;
  std::optional<base::Error> err;
  void Set(std::optional<base::Error> e) {
    std::lock_guard<std::mutex> lock(mu);
    err = std::move(e);
  }
};

namespace internal {

std::string RequestBody(const std::string& model, const Request& request,
                        const std::map<std::string, json>& extra) {
  json body = json::object();  // keys sorted
  body["model"] = model;
  json messages = json::array();
  for (const Message& m : request.messages) {
    messages.push_back({{"role", m.role}, {"content", m.content}});
  }
  body["messages"] = std::move(messages);
  body["temperature"] = ShortestDouble(request.temperature);
  body["stream"] = true;
  body["stream_options"] = {{"include_usage", true}};
  // Zero or less means no limit of ours, and the field is left out.
  if (request.max_tokens > 0) body["max_tokens"] = request.max_tokens;
  // Written last, so an extra with the name of a field above replaces it.
  for (const auto& [key, value] : extra) body[key] = value;
  // Text that is not valid UTF-8 gets replacement characters; the default handler would throw.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace internal

Client::Client(std::string base_url, std::string key, std::string model)
    : base_url_(WithoutTrailingSlashes(std::move(base_url))),
      key_(std::move(key)),
      model_(std::move(model)),
      err_(std::make_shared<ErrSlot>()) {}

Client::~Client() = default;

std::optional<base::Error> Client::Err() const {
  std::lock_guard<std::mutex> lock(err_->mu);
  return err_->err;
}

// One reply being read: the exchange is stepped by the consumer's Next, on its thread.
class ReplyStream : public DeltaSource {
 public:
  // `key_` is copied before `call` is moved, because it is declared ahead of `exchange_`. The
  // callbacks hold `this`, so the object must not change its address; Complete creates it on the
  // heap.
  ReplyStream(const base::Context& ctx, internal::HttpCall call,
              std::shared_ptr<Client::ErrSlot> err)
      : key_(call.key), err_(std::move(err)), exchange_(ctx, Wired(std::move(call))) {}

  // Reads until the status is in; gives the failure of a reply that is no stream.
  std::optional<base::Error> AwaitHeaders() {
    // A status of 0 means that no headers have come yet.
    while (status_ == 0 && Step()) {
    }
    if (status_ == 0) {
      // A transport failure keeps its cause's identity, a cancellation among them.
      return Masked(
          KindError(ErrUnreachable, exchange_.failure().value_or(base::Error::New("no reply"))),
          key_);
    }
    if (Success(status_)) return std::nullopt;
    // The body holds the server's message, so it is read up to its limit before the status is
    // classified.
    while (Step()) {
    }
    return Masked(Classify(status_, failed_.body), key_);
  }

  // Deltas already read are handed out before the end is reported, even after a failure. `ended_`
  // makes End run once, and later calls keep giving nothing.
  std::optional<Delta> Next() override {
    std::deque<Delta>& pending = reader_.pending();
    while (pending.empty() && !ended_) {
      if (!Step()) End();
    }
    if (pending.empty()) return std::nullopt;
    Delta d = std::move(pending.front());
    pending.pop_front();
    return d;
  }

 private:
  internal::HttpCall Wired(internal::HttpCall call) {
    call.on_headers = [this](long status) {
      status_ = status;
      failed_.status = status;
      return true;
    };
    call.on_body = [this](std::string_view bytes) {
      // The status decides who gets the bytes, so headers must come before the body; an error body
      // never reaches the stream reader.
      return Success(status_) ? reader_.Feed(bytes) : failed_.Take(bytes);
    };
    return call;
  }

  bool Step() {
    bool more = exchange_.Step(stepped_);
    stepped_ = true;
    return more;
  }

  void End() {
    ended_ = true;
    std::optional<base::Error> failure = exchange_.failure();
    // A cancellation, a deadline and a silent server keep their own identity. Other transport
    // failures become ErrUnreachable.
    if (failure && !IsContextEnd(*failure) && !base::Is(*failure, ErrSilent)) {
      failure = KindError(ErrUnreachable, *failure);
    }
    // The reader has the last word: it is told of the failure, if there was one, and gives the
    // error to report, or none.
    std::optional<base::Error> err = reader_.Finish(failure);
    if (err) err = Masked(*err, key_);
    err_->Set(std::move(err));
  }

  std::string key_;
  std::shared_ptr<Client::ErrSlot> err_;
  internal::StreamReader reader_;
  FailedReply failed_;
  long status_ = 0;
  bool stepped_ = false;
  bool ended_ = false;
  internal::HttpExchange exchange_;  // last: its callbacks use the members above
};

base::Result<DeltaStream> Client::Complete(const base::Context& ctx, const Request& request) {
  // Clears what an earlier call left, so Err does not report an old failure for this one. Streams
  // of one client share the slot, so the last to end is the one it describes.
  err_->Set(std::nullopt);
  internal::HttpCall call;
  call.url = base_url_ + "/chat/completions";
  call.body = internal::RequestBody(model_, request, extra_);
  call.key = key_;
  call.limits = limits_;
  auto stream = std::make_unique<ReplyStream>(ctx, std::move(call), err_);
  // These failures are returned here and are not put in the slot.
  if (std::optional<base::Error> err = stream->AwaitHeaders()) return *err;
  return DeltaStream(std::move(stream));
}

base::Result<Description> Client::Describe(const base::Context& ctx) {
  internal::HttpCall call;
  call.url = base_url_ + "/models";
  call.get = true;
  call.key = key_;
  call.limits = limits_;
  long status = 0;
  std::string body;
  bool too_long = false;
  call.on_headers = [&](long s) {
    status = s;
    return true;
  };
  call.on_body = [&](std::string_view bytes) {
    size_t limit = Success(status) ? kMaxReplyBytes : kMaxErrorBody;
    // Set before the cut, as the cut body alone could not tell a full reply from an overlong one.
    too_long = body.size() + bytes.size() > limit;
    body.append(bytes.substr(0, limit - body.size()));
    return !too_long;
  };
  auto started = std::chrono::steady_clock::now();
  std::optional<base::Error> failure = internal::Perform(ctx, std::move(call));
  // Tested before `failure`, so an overlong list is named as such whatever Perform returned.
  if (too_long && Success(status)) return KindError(ErrBadReply, "the model list ran past 1 MiB");
  // With a failed status a transport failure is passed over, since the status and the body read so
  // far say more.
  if (status == 0 || (failure && Success(status))) {
    return Masked(KindError(ErrUnreachable, failure.value_or(base::Error::New("no reply"))), key_);
  }
  if (!Success(status)) return Masked(Classify(status, body), key_);
  // No exception on bad JSON: the value is then no object, `data` stays null and the call gives
  // ErrBadReply.
  json o = json::parse(body, nullptr, false);
  const json* data = nullptr;
  if (o.is_object() && o.contains("data") && o["data"].is_array()) data = &o["data"];
  Description d;
  if (data == nullptr) return KindError(ErrBadReply, "the model list is not {\"data\": [...]}");
  for (const json& m : *data) {
    // One malformed entry fails the whole list; an empty list is accepted and gives no models.
    if (!m.is_object() || !m.contains("id") || !m["id"].is_string()) {
      return KindError(ErrBadReply, "a model has no text \"id\"");
    }
    d.models.push_back(m["id"].get<std::string>());
  }
  // Covers the whole exchange and the parsing, not just the wait for the first byte.
  d.latency = std::chrono::steady_clock::now() - started;
  return d;
}

}  // namespace tavry::assist
