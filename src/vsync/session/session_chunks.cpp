// Requests for chunks over a session: one "chunks" request, one answer. A build that serves none
// answers it as a malformed request, which the asking side tells apart; this build holds a few
// that came before its handler was set, until it is.
#include <utility>

#include "base/mutex.h"
#include "vsync/session/session.h"

namespace tavry::vsync {

namespace {

constexpr size_t kEarlyAsks = 8;

}  // namespace

void Session::OnChunkAsk(ChunkAskHandler handler) {
  std::vector<std::pair<uint64_t, wire::Request>> early;
  {
    base::MutexLock lock(mu_);
    on_chunk_ask_ = std::move(handler);
    early.swap(early_asks_);
  }
  for (auto& [id, request] : early) {
    if (!calls_.Post([this, id = id, request = std::move(request)]() mutable {
          Serve(id, std::move(request));
        })) {
      Finish(Ending::kError, ErrSessionOverrun);
    }
  }
}

base::Result<std::string> Session::AskChunks(const base::Context& ctx, std::string_view ask) {
  wire::Request asked;
  asked.kind = "chunks";
  asked.payload.assign(ask.begin(), ask.end());
  std::string out;
  auto on_answer = [&](const wire::Response& answer) -> base::Result<bool> {
    if (answer.err == kMalformedRequest) return ErrNoChunkAnswers;
    if (!answer.err.empty()) return base::Error::New(answer.err);
    out.assign(answer.payload.begin(), answer.payload.end());
    return true;
  };
  TAVRY_RETURN_IF_ERROR(Request(ctx, {}, on_answer, std::move(asked)));
  return out;
}

std::optional<wire::Response> Session::AnswerChunkAsk(uint64_t id, wire::Request& request) {
  ChunkAskHandler handler;
  wire::Response answer;
  answer.done = true;
  {
    base::MutexLock lock(mu_);
    handler = on_chunk_ask_;
    if (!handler) {
      if (early_asks_.size() >= kEarlyAsks) {
        answer.err = kMalformedRequest;
        return answer;
      }
      early_asks_.emplace_back(id, std::move(request));
      return std::nullopt;
    }
  }
  std::string_view ask(reinterpret_cast<const char*>(request.payload.data()),
                       request.payload.size());
  base::Result<std::string> given = handler(ask);
  if (!given.ok()) {
    answer.err = given.error().Text();
    return answer;
  }
  answer.payload.assign(given->begin(), given->end());
  return answer;
}

}  // namespace tavry::vsync
