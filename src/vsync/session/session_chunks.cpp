// Requests for chunks over a session: one "chunks" request, one answer. A build that serves none
// answers it as a malformed request, which the asking side tells apart.
#include <utility>

#include "base/mutex.h"
#include "vsync/session/session.h"

namespace tavry::vsync {

void Session::OnChunkAsk(ChunkAskHandler handler) {
  base::MutexLock lock(mu_);
  on_chunk_ask_ = std::move(handler);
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

wire::Response Session::AnswerChunkAsk(const wire::Request& request) {
  ChunkAskHandler handler;
  {
    base::MutexLock lock(mu_);
    handler = on_chunk_ask_;
  }
  wire::Response answer;
  answer.done = true;
  if (!handler) {
    answer.err = kMalformedRequest;
    return answer;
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
