/*
 * Implements a session's sending side, its waiting requests and its ending. Messages go out
 * through Write, which serialises senders on wmu_. Request registers a numbered queue in pending_,
 * sends, then sleeps on changed_ until an answer, a stop, the deadline or the session's end wakes
 * it. Finish sets closed_, and its first caller decides the recorded outcome. mu_ guards the
 * shared state and is released around writes, answer handlers and the final stop request.
 */
#include "vsync/session/session.h"

#include <utility>

#include "base/log.h"
#include "base/mutex.h"
#include "vlog/vlog.h"
#include "vsync/session/session_log.h"

namespace tavry::vsync {

// The pools take their sizes from settings_, which is declared before them and so is already set.
// A caller's clock is held by reference and must outlive the session.
Session::Session(Parts parts)
    : conn_(std::move(parts.conn)),
      channel_(std::move(parts.channel)),
      reader_(std::move(parts.reader)),
      writer_(std::move(parts.writer)),
      clock_(parts.options.clock ? *parts.options.clock : SteadySessionClock()),
      settings_(parts.options.settings),
      peer_(parts.peer),
      initiator_(parts.initiator),
      scope_(parts.scope),
      home_(parts.home),
      calls_(settings_.served_at_once, settings_.queued_calls),
      requests_(settings_.served_at_once, settings_.queued_calls),
      ordered_(1, settings_.queued_calls) {}

void Session::Start() {
  // These fields are written without mu_, which works only while no thread of the session runs
  // yet, so this stays ahead of the two starts.
  since_ = last_recv_ = last_sent_ = clock_.Now();
  reader_task_ = std::thread([this] { ReadLoop(); });
  keepalive_ = std::thread([this] { Keepalive(); });
}

Session::~Session() {
  Close();
  if (reader_task_.joinable()) reader_task_.join();
  if (keepalive_.joinable()) keepalive_.join();
  {
    base::MutexLock lock(beat_mu_);
    if (beat_.joinable()) beat_.join();
  }
  requests_.Stop();
  calls_.Stop();
  ordered_.Stop();
}

void Session::OnEphemeral(BytesHandler handler) {
  base::MutexLock lock(mu_);
  on_ephemeral_ = std::move(handler);
}

void Session::OnPerson(BytesHandler handler) {
  base::MutexLock lock(mu_);
  on_person_ = std::move(handler);
}

void Session::OnPersonal(BytesHandler handler) {
  base::MutexLock lock(mu_);
  on_personal_ = std::move(handler);
}

void Session::OnAssist(AssistHandler handler) {
  base::MutexLock lock(mu_);
  on_assist_ = std::move(handler);
}

base::Result<void> Session::Write(const wire::Message& message) {
  // wmu_ is held for the whole write so that two messages cannot mix. mu_ is held only for the
  // check and the time stamp, so a slow write does not hold up Stats or Close.
  base::MutexLock write_lock(wmu_);
  {
    base::MutexLock lock(mu_);
    if (closed_) return ErrSessionClosed;
  }
  TAVRY_RETURN_IF_ERROR(writer_->Write(message));
  base::MutexLock lock(mu_);
  last_sent_ = clock_.Now();
  return base::Ok();
}

base::Result<void> Session::Notify(const std::vector<NoteID>& notes) {
  wire::Message message;
  message.kind = "news";
  for (const NoteID& note : notes) message.notes.push_back(wire::NoteID{note});
  return Write(message);
}

namespace {

wire::Message BytesMessage(std::string_view kind, gob::Bytes wire::Message::*field,
                           std::string_view bytes) {
  wire::Message message;
  message.kind = kind;
  message.*field = gob::Bytes(bytes.begin(), bytes.end());
  return message;
}

}  // namespace

base::Result<void> Session::SendEphemeral(std::string_view payload) {
  return Write(BytesMessage("eph", &wire::Message::payload, payload));
}

base::Result<void> Session::SendPerson(std::string_view person) {
  if (!home_ || person.empty()) return base::Ok();
  return Write(BytesMessage("person", &wire::Message::person, person));
}

base::Result<void> Session::SendPersonal(std::string_view personal) {
  if (!home_ || personal.empty()) return base::Ok();
  return Write(BytesMessage("personal", &wire::Message::personal, personal));
}

base::Result<void> Session::Request(const base::Context& ctx, std::stop_token silence,
                                    const AnswerHandler& on_answer, wire::Request request) {
  auto pending = std::make_shared<Pending>();
  uint64_t id = 0;
  {
    base::MutexLock lock(mu_);
    if (closed_) return ErrSessionClosed;
    id = ++next_id_;
    // The queue is registered before the request is sent, because an answer may arrive before
    // Write returns.
    pending_[id] = pending;
  }
  ++waiting_;
  // Undoes the count and the registration on every return from here on, a failed Write included.
  // The instance is declared before lock, so mu_ is free again when this destructor takes it.
  struct Leave {
    Session* self;
    uint64_t id;
    ~Leave() {
      --self->waiting_;
      base::MutexLock lock(self->mu_);
      self->pending_.erase(id);
      // A delivery held back by this request's full queue must not wait for it any longer.
      self->changed_.NotifyAll();
    }
  } leave{this, id};

  wire::Message message;
  message.id = id;
  message.kind = "req";
  message.req = std::move(request);
  TAVRY_RETURN_IF_ERROR(Write(message));

  auto wake = [this] {
    base::MutexLock lock(mu_);
    changed_.NotifyAll();
  };
  // Must be built before lock is taken: if a stop was already requested, wake runs at once on this
  // thread and takes mu_. Destruction comes after lock is released, as it may wait for a wake that
  // needs mu_.
  std::stop_callback on_cancel(ctx.stop, wake);
  std::stop_callback on_silence(silence, wake);
  base::MutexLock lock(mu_);
  auto ready = [&] {
    return closed_ || !pending->answers.empty() || ctx.stop.stop_requested() ||
           silence.stop_requested();
  };
  for (;;) {
    if (ctx.deadline == base::Context::Clock::time_point::max()) {
      changed_.Wait(lock, ready);
    } else if (!changed_.WaitUntil(lock, ctx.deadline, ready)) {
      return base::ErrContextDeadline;
    }
    // Queued answers come before the checks for an end or a stop. With three queued when the
    // session closes, the handler still gets all three unless it finishes or fails earlier.
    if (!pending->answers.empty()) {
      wire::Response answer = std::move(pending->answers.front());
      pending->answers.pop_front();
      changed_.NotifyAll();
      // The handler runs without mu_, so it may call methods of this session that lock it.
      lock.Unlock();
      base::Result<bool> done = on_answer(answer);
      lock.Lock();
      if (!done.ok()) return done.error();
      if (*done) return base::Ok();
      continue;
    }
    if (closed_) return ErrSessionClosed;
    if (ctx.stop.stop_requested()) return ctx.Cause();
    return ErrSessionSilent;
  }
}

SessionStats Session::Stats() const {
  base::MutexLock lock(mu_);
  return {peer_, since_, last_recv_, rtt_, !closed_};
}

std::optional<base::Error> Session::Err() const {
  base::MutexLock lock(mu_);
  return err_;
}

void Session::Close() { Finish(Ending::kThisSide, std::nullopt); }

bool Session::WaitDone(std::chrono::milliseconds timeout) const {
  base::MutexLock lock(mu_);
  return changed_.WaitFor(lock, timeout,
                          [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return closed_; });
}

void Session::WaitDone() const {
  base::MutexLock lock(mu_);
  changed_.Wait(lock, [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return closed_; });
}

// Takes effect once: an error reported after Close leaves Err() empty. closed_ and err_ change
// under one lock, so whoever sees the end also sees its cause.
void Session::Finish(Ending ending, std::optional<base::Error> cause) {
  std::chrono::nanoseconds age;
  {
    base::MutexLock lock(mu_);
    if (closed_) return;
    closed_ = true;
    if (ending == Ending::kError) err_ = cause;
    // Waiting requests hold their own shared_ptr to the queue, so they can still drain it; their
    // later erase finds nothing.
    pending_.clear();
    age = clock_.Now() - since_;
    changed_.NotifyAll();
  }
  std::string device = ShortID(peer_);
  std::string scope = ShortID(scope_);
  switch (ending) {
    case Ending::kThisSide:
      vlog::Debugf("vsync: session with device {} on scope {} closed by this side after {}", device,
                   scope, AgeText(age));
      break;
    case Ending::kPeer:
      vlog::Debugf("vsync: session with device {} on scope {} closed by the peer after {}", device,
                   scope, AgeText(age));
      break;
    case Ending::kError:
      base::Logf("vsync: session with device {} on scope {} ended after {}: {}", device, scope,
                 AgeText(age), cause ? cause->Text() : std::string());
      break;
  }
  // Stop callbacks run on this thread, so mu_ must be free by now: one that calls Stats() would
  // otherwise deadlock.
  done_.request_stop();
  assist_.StopAll();
  (void)conn_->Close();
}

}  // namespace tavry::vsync
