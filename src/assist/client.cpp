#include "assist/client.h"

#include <charconv>
#include <future>
#include <mutex>
#include <thread>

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
  double d = f;
  if (ec == std::errc()) std::from_chars(buf, end, d);
  return d;
}

// The server's message in an error body: "error" as a text, or the text "message" inside it.
std::string ErrorMessage(const std::string& body) {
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
  for (size_t i = 0; i + 5 <= s.size(); ++i) {
    if (strncasecmp(s.data() + i, "model", 5) == 0) return true;
  }
  return false;
}

base::Error Classify(long status, const std::string& body) {
  std::string message = ErrorMessage(body);
  if (status == 401 || status == 403) return KindError(ErrUnauthorized, message);
  if (status == 404 && ContainsModel(message)) return KindError(ErrNoModel, message);
  return KindError(ErrUnreachable, fmt::format("HTTP {}: {}", status, message));
}

// The error with every occurrence of the key replaced by "***" (servers echo headers back).
base::Error Masked(const base::Error& err, std::string_view key) {
  if (key.empty() || err.Text().find(key) == std::string::npos) return err;
  std::string text = err.Text();
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3)) {
    text.replace(at, key.size(), "***");
  }
  return base::Error::WrapText(std::move(text), err);
}

// The error of a failed status, read from at most the first 4,096 bytes of its body.
struct FailedReply {
  long status = 0;
  std::string body;
  bool Take(std::string_view bytes) {
    body.append(bytes.substr(0, kMaxErrorBody - body.size()));
    return body.size() < kMaxErrorBody;
  }
};

bool Success(long status) { return status >= 200 && status <= 299; }

bool IsContextEnd(const base::Error& e) {
  return base::Is(e, base::ErrContextCanceled) || base::Is(e, base::ErrContextDeadline);
}

}  // namespace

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
  if (request.max_tokens > 0) body["max_tokens"] = request.max_tokens;
  for (const auto& [key, value] : extra) body[key] = value;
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

base::Result<DeltaStream> Client::Complete(const base::Context& ctx, const Request& request) {
  err_->Set(std::nullopt);
  // Everything the reader touches lives here, so it may outlive this call and the client.
  struct Shared {
    base::Context ctx;
    std::string key;
    std::string body;
    internal::HttpCall call;
    std::shared_ptr<internal::DeltaQueue> queue = std::make_shared<internal::DeltaQueue>();
    std::shared_ptr<ErrSlot> err;
    std::promise<std::optional<base::Error>> answered;
    bool streaming = false;
    FailedReply failed;
  };
  auto s = std::make_shared<Shared>();
  s->ctx = ctx;
  s->key = key_;
  s->body = internal::RequestBody(model_, request, extra_);
  s->err = err_;
  s->call.url = base_url_ + "/chat/completions";
  s->call.body = &s->body;
  s->call.key = s->key;
  auto reader = std::make_shared<internal::StreamReader>(
      [q = s->queue, ctx](Delta d) { return q->Send(ctx, std::move(d)); });
  s->call.on_headers = [raw = s.get()](long status) {
    raw->failed.status = status;
    raw->streaming = Success(status);
    if (raw->streaming) raw->answered.set_value(std::nullopt);
    return true;
  };
  s->call.on_body = [raw = s.get(), reader](std::string_view bytes) {
    return raw->streaming ? reader->Feed(bytes) : raw->failed.Take(bytes);
  };
  std::future<std::optional<base::Error>> answered = s->answered.get_future();
  std::thread([s, reader] {
    std::optional<base::Error> failure = internal::Perform(s->ctx, s->call);
    if (!s->streaming) {
      // A transport failure keeps its cause's identity, a cancellation among them.
      base::Error err =
          s->failed.status != 0
              ? Classify(s->failed.status, s->failed.body)
              : KindError(ErrUnreachable, failure.value_or(base::Error::New("no reply")));
      s->answered.set_value(Masked(err, s->key));
      return;
    }
    if (failure && !IsContextEnd(*failure)) failure = KindError(ErrUnreachable, *failure);
    std::optional<base::Error> ended = reader->Finish(failure);
    if (ended && reader->refused() && s->ctx.Done()) ended = s->ctx.Cause();
    if (ended) s->err->Set(Masked(*ended, s->key));
    s->queue->Close();
  }).detach();
  if (std::optional<base::Error> err = answered.get()) return *err;
  return DeltaStream(s->queue);
}

base::Result<Description> Client::Describe(const base::Context& ctx) {
  internal::HttpCall call;
  call.url = base_url_ + "/models";
  call.key = key_;
  long status = 0;
  std::string body;
  bool too_long = false;
  call.on_headers = [&](long s) {
    status = s;
    return true;
  };
  call.on_body = [&](std::string_view bytes) {
    size_t limit = Success(status) ? kMaxReplyBytes : kMaxErrorBody;
    too_long = body.size() + bytes.size() > limit;
    body.append(bytes.substr(0, limit - body.size()));
    return !too_long;
  };
  auto started = std::chrono::steady_clock::now();
  std::optional<base::Error> failure = internal::Perform(ctx, call);
  if (status == 0 || (failure && Success(status))) {
    return Masked(KindError(ErrUnreachable, failure.value_or(base::Error::New("no reply"))), key_);
  }
  if (!Success(status)) return Masked(Classify(status, body), key_);
  json o = json::parse(body, nullptr, false);
  const json* data = nullptr;
  if (o.is_object() && o.contains("data") && o["data"].is_array()) data = &o["data"];
  Description d;
  if (data == nullptr) return KindError(ErrBadReply, "the model list is not {\"data\": [...]}");
  for (const json& m : *data) {
    if (!m.is_object() || !m.contains("id") || !m["id"].is_string()) {
      return KindError(ErrBadReply, "a model has no text \"id\"");
    }
    d.models.push_back(m["id"].get<std::string>());
  }
  d.latency = std::chrono::steady_clock::now() - started;
  return d;
}

}  // namespace tavry::assist
