// Assistant streams over a session: one "assist" request whose answers are the parts, numbered by
// the asking side so that it can stop the stream early.
#include <utility>

#include "base/log.h"
#include "base/mutex.h"
#include "vsync/session/session.h"
#include "vsync/session/session_log.h"

namespace tavry::vsync {

base::Result<void> Session::AssistStream(
    const base::Context& ctx, std::string_view request,
    const std::function<base::Result<void>(std::string_view)>& on_part) {
  uint64_t ask = 0;
  {
    base::MutexLock lock(mu_);
    ask = ++next_ask_;
  }
  // The stop goes out from a task of the session, never from the thread that cancels.
  std::stop_callback stopper(ctx.stop, [this, ask] {
    (void)calls_.Post([this, ask] {
      wire::Message stop;
      stop.kind = "req";
      stop.req = wire::Request{};
      stop.req->kind = "assist-stop";
      stop.req->ask = ask;
      (void)Write(stop);
    });
  });
  wire::Request asked;
  asked.kind = "assist";
  asked.payload.assign(request.begin(), request.end());
  asked.ask = ask;
  auto on_answer = [&](const wire::Response& answer) -> base::Result<bool> {
    if (!answer.err.empty()) {
      if (answer.err == kMalformedRequest) return ErrNoAssistant;
      return base::Error::New(answer.err);
    }
    if (!answer.payload.empty()) {
      std::string_view part(reinterpret_cast<const char*>(answer.payload.data()),
                            answer.payload.size());
      TAVRY_RETURN_IF_ERROR(on_part(part));
    }
    return answer.done;
  };
  return Request(ctx, {}, on_answer, std::move(asked));
}

void Session::ServeAssist(uint64_t id, wire::Request request) {
  AssistHandler handler;
  {
    base::MutexLock lock(mu_);
    handler = on_assist_;
  }
  auto answer = [&](wire::Response response) {
    wire::Message message;
    message.id = id;
    message.kind = "resp";
    message.resp = std::move(response);
    return Write(message);
  };
  // Only this person's own devices may use its assistant: a shared scope's members may not.
  if (!handler || !home_) {
    wire::Response refused;
    refused.done = true;
    refused.err = kMalformedRequest;
    (void)answer(std::move(refused));
    return;
  }
  std::stop_source cancel;
  std::stop_callback watcher(Done(), [&cancel] { cancel.request_stop(); });
  assist_.Start(request.ask, cancel);
  auto send = [&](std::string_view part) {
    wire::Response response;
    response.payload.assign(part.begin(), part.end());
    return answer(std::move(response));
  };
  std::string_view payload(reinterpret_cast<const char*>(request.payload.data()),
                           request.payload.size());
  base::Result<void> served = handler(cancel.get_token(), payload, send);
  assist_.Done(request.ask, cancel);
  bool stopped = cancel.stop_requested();
  cancel.request_stop();

  wire::Response last;
  last.done = true;
  if (!served.ok() && !stopped) last.err = served.error().Text();
  base::Result<void> closed = answer(std::move(last));
  if (!closed.ok()) {
    base::Logf("vsync: could not close an assist stream to device {}: {}", ShortID(peer_),
               closed.error().Text());
  }
}

wire::Response Session::StopAssist(uint64_t ask) {
  assist_.Stop(ask);
  wire::Response answer;
  answer.done = true;
  return answer;
}

}  // namespace tavry::vsync
