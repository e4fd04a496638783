// The read task of a session and what it does with each message.
#include <utility>

#include "base/mutex.h"
#include "vsync/session/session.h"

namespace tavry::vsync {

// Reads one message at a time until the stream ends or fails. Handlers and request serving are
// posted to pools, so a slow handler does not stop the reading. A clean end of stream finishes the
// session without an error.
void Session::ReadLoop() {
  for (;;) {
    base::Result<wire::Message> message = reader_->Read<wire::Message>();
    if (!message.ok()) {
      if (base::Is(message.error(), base::ErrEndOfStream)) {
        Finish(Ending::kPeer, std::nullopt);
      } else {
        Finish(Ending::kError, message.error());
      }
      return;
    }
    {
      base::MutexLock lock(mu_);
      last_recv_ = clock_.Now();
    }
    Dispatch(std::move(*message));
  }
}

namespace {

// Counts news messages, not the notes inside them.
constexpr size_t kEarlyNews = 16;

}  // namespace

// A message without a handler is dropped. A pool that takes no more work ends the session with
// ErrSessionOverrun, so a message is not lost unnoticed.
template <typename H, typename V>
void Session::Call(TaskPool& pool, const H& handler, V value) {
  if (!handler) return;
  if (!pool.Post([handler, value = std::move(value)]() mutable { handler(std::move(value)); })) {
    Finish(Ending::kError, ErrSessionOverrun);
  }
}

void Session::OnNews(NewsHandler handler) {
  std::vector<std::vector<NoteID>> early;
  bool overflowed = false;
  {
    // Setting the handler and taking the early news under one lock means that each news message
    // goes either to the early list or to the handler, never to both or neither.
    base::MutexLock lock(mu_);
    on_news_ = handler;
    early.swap(early_news_);
    overflowed = std::exchange(early_news_overflowed_, false);
  }
  for (std::vector<NoteID>& notes : early) Call(calls_, handler, std::move(notes));
  // The empty list stands for all news beyond the kept ones: 17 early messages give 16 calls with
  // notes and one without.
  if (overflowed) Call(calls_, handler, std::vector<NoteID>{});
}

void Session::Dispatch(wire::Message message) {
  const std::string& kind = message.kind;
  if (kind == "req") {
    if (!message.req) return;
    uint64_t id = message.id;
    bool assist = message.req->kind == "assist";
    // Assist streams can run for long, so they have a pool apart from the one that serves pings
    // and news.
    TaskPool& pool = assist ? requests_ : calls_;
    auto serve = [this, id, assist, request = std::move(*message.req)]() mutable {
      if (assist) {
        ServeAssist(id, std::move(request));
      } else {
        Serve(id, std::move(request));
      }
    };
    if (!pool.Post(std::move(serve))) Finish(Ending::kError, ErrSessionOverrun);
    return;
  }
  if (kind == "resp") {
    // Done before Deliver, which may block this thread while a requester is slow.
    BeatIfQuiet();
    Deliver(message.id, message.resp ? std::move(*message.resp) : wire::Response{});
    return;
  }
  base::MutexLock lock(mu_);
  if (kind == "news") {
    std::vector<NoteID> notes(message.notes.begin(), message.notes.end());
    NewsHandler handler = on_news_;
    if (!handler) {
      if (early_news_.size() < kEarlyNews) {
        early_news_.push_back(std::move(notes));
      } else {
        early_news_overflowed_ = true;
      }
      return;
    }
    // The handler is copied under the lock and posted after its release; the branches below do the
    // same.
    lock.Unlock();
    Call(calls_, handler, std::move(notes));
  } else if (kind == "eph") {
    BytesHandler handler = on_ephemeral_;
    lock.Unlock();
    // Goes to ordered_ and not calls_, because ephemeral messages must be heard one at a time in
    // sending order.
    Call(ordered_, handler, std::string(message.payload.begin(), message.payload.end()));
  } else if (kind == "person" && home_) {
    BytesHandler handler = on_person_;
    lock.Unlock();
    Call(calls_, handler, std::string(message.person.begin(), message.person.end()));
  } else if (kind == "personal" && home_) {
    BytesHandler handler = on_personal_;
    lock.Unlock();
    Call(calls_, handler, std::string(message.personal.begin(), message.personal.end()));
  }
}

void Session::Deliver(uint64_t id, wire::Response answer) {
  base::MutexLock lock(mu_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  // Holding a share keeps the entry alive during the wait, even if the request ends and leaves
  // pending_.
  std::shared_ptr<Pending> pending = it->second;
  if (pending->answers.size() >= settings_.answer_queue) {
    // The read task waits here: a slow requester holds the whole session back rather than
    // letting its answers pile up without bound.
    ++blocked_;
    changed_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
      return closed_ || pending->answers.size() < settings_.answer_queue || pending_.count(id) == 0;
    });
    --blocked_;
    // The wait also ends when the session closes or the request is gone; the answer then has no
    // taker and is dropped.
    if (closed_ || pending_.count(id) == 0) return;
  }
  pending->answers.push_back(std::move(answer));
  changed_.NotifyAll();
}

void Session::Serve(uint64_t id, wire::Request request) {
  wire::Response answer;
  if (request.kind == "ping") {
    // An empty answer.
  } else if (request.kind == "assist-stop") {
    answer = StopAssist(request.ask);
  } else if (request.kind == "chunks") {
    std::optional<wire::Response> given = AnswerChunkAsk(id, request);
    if (!given) return;
    answer = std::move(*given);
  } else {
    // An unknown kind is still answered, so the requester does not wait in vain.
    answer.err = kMalformedRequest;
  }
  wire::Message message;
  message.id = id;
  message.kind = "resp";
  message.resp = std::move(answer);
  (void)Write(message);
}

}  // namespace tavry::vsync
