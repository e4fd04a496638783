#include "cloudmux/session_core.h"

#include <algorithm>
#include <utility>

#include "base/mutex.h"
#include "cloudmux/buffered_reader.h"
#include "cloudmux/errors.h"
#include "cloudmux/stream.h"
#include "cloudmux/wait_until.h"

namespace tavry::cloudmux {

// An open in progress: its one result, a success or the reason it failed.
struct SessionCore::PendingOpen {
  base::Mutex mu;
  base::CondVar answered;
  std::optional<base::Result<void>> result ABSL_GUARDED_BY(mu);

  void Deliver(base::Result<void> got) {
    {
      base::MutexLock lock(mu);
      if (result) return;
      result = std::move(got);
    }
    answered.NotifyAll();
  }
  // None when `until` came first.
  std::optional<base::Result<void>> Wait(base::Deadline until) {
    base::MutexLock lock(mu);
    WaitUntil(answered, lock, until,
              [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) { return result.has_value(); });
    return result;
  }
};

namespace {

// Stream ids the node mints have the top bit set, ours have it clear, so neither end's ids can
// collide with the other's.
constexpr uint64_t kNodeIdBit = uint64_t{1} << 63;

}  // namespace

SessionCore::SessionCore(std::unique_ptr<base::NetConn> conn, Options options)
    : options_(options), conn_(std::move(conn)) {}

base::Result<void> SessionCore::Send(uint8_t type, uint64_t stream, std::string_view payload) {
  base::MutexLock lock(write_mu_);
  // Only this step writes on the connection, so its deadline matters only while a frame goes
  // out and need not be cleared after. Setting one can cost as much as a write on some
  // transports: it is renewed when it has come 1/30 of the time nearer, so every frame gets
  // between 29/30 of the time and all of it.
  base::Deadline now = base::Deadline::clock::now();
  if (write_deadline_ - now < options_.frame_write - options_.frame_write / 30) {
    write_deadline_ = now + options_.frame_write;
    conn_->SetWriteDeadline(write_deadline_);
  }
  // One write per frame: on a transport that hands each write to another thread or makes it a
  // message of its own, the header's write would cost as much as the payload's.
  send_buffer_.clear();
  TAVRY_RETURN_IF_ERROR(AppendFrame(send_buffer_, type, stream, payload));
  base::Result<void> written = conn_->Write(send_buffer_);
  if (!written.ok()) (void)Close();
  return written;
}

base::Result<void> SessionCore::Register(const Name& name, StreamHandler handler) {
  {
    base::MutexLock lock(mu_);
    // An ended session keeps no handler: nothing would ever call or drop it.
    if (closed_) return err_.value_or(ErrConnClosed);
    handlers_[name] = std::move(handler);
  }
  return Send(kRegister, 0, name.Wire());
}

void SessionCore::Unregister(const Name& name) {
  {
    base::MutexLock lock(mu_);
    handlers_.erase(name);
  }
  // The session ends on a failed write, and with it every registration, so nothing is lost.
  (void)Send(kUnregister, 0, name.Wire());
}

base::Result<std::shared_ptr<Stream>> SessionCore::StartOpen(
    const std::shared_ptr<PendingOpen>& pending) {
  base::MutexLock lock(mu_);
  if (closed_) return err_.value_or(ErrConnClosed);
  if (streams_.size() >= kMaxStreams) return ErrTooManyStreams;
  uint64_t id;
  do {
    id = ++next_id_ & ~kNodeIdBit;
  } while (id == 0 || streams_.count(id) != 0);
  auto stream = std::make_shared<Stream>(shared_from_this(), id);
  streams_[id] = stream;
  pending_[id] = pending;
  return stream;
}

base::Result<std::shared_ptr<Stream>> SessionCore::Open(const Name& name,
                                                        std::chrono::steady_clock::duration limit) {
  auto pending = std::make_shared<PendingOpen>();
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<Stream> stream, StartOpen(pending));
  const uint64_t id = stream->id();
  base::Result<void> sent = Send(kOpen, id, name.Wire());
  if (!sent.ok()) {
    Drop(id);
    return sent.error();
  }
  std::optional<base::Result<void>> answer =
      FinishOpen(id, *pending, DeadlineAfter(limit), base::kNoDeadline);
  if (!answer->ok()) return answer->error();
  return stream;
}

base::Result<std::shared_ptr<Stream>> SessionCore::OpenAhead(
    const Name& name, std::chrono::steady_clock::duration limit) {
  auto pending = std::make_shared<PendingOpen>();
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<Stream> stream, StartOpen(pending));
  const uint64_t id = stream->id();
  stream->AwaitOpen(pending, DeadlineAfter(limit));
  base::Result<void> sent = Send(kOpen, id, name.Wire());
  if (!sent.ok()) {
    Drop(id);
    return sent.error();
  }
  return stream;
}

std::optional<base::Result<void>> SessionCore::FinishOpen(uint64_t id, PendingOpen& pending,
                                                          base::Deadline open_until,
                                                          base::Deadline read_until) {
  std::optional<base::Result<void>> answer = pending.Wait(std::min(open_until, read_until));
  if (!answer) {
    if (read_until < open_until && base::Deadline::clock::now() < open_until) return std::nullopt;
    Drop(id);
    (void)Send(kClose, id, "");
    return base::Result<void>(ErrOpenUnanswered);
  }
  if (!answer->ok()) Drop(id);
  return answer;
}

base::Result<void> SessionCore::Publish(const Name& sender, std::span<const DeviceID> targets,
                                        std::string_view message) {
  if (targets.empty()) return base::Ok();
  if (targets.size() > kMaxPublishTargets) return ErrTooManyTargets;
  const size_t size = kNameSize + 2 + targets.size() * sizeof(DeviceID) + message.size();
  if (size > kMaxPayload) return ErrFrameTooLarge;
  std::string payload = sender.Wire();
  payload.reserve(size);
  payload.push_back('\0');
  payload.push_back(static_cast<char>(targets.size()));
  for (const DeviceID& target : targets) AppendBytes(payload, target);
  payload.append(message);
  return Send(kPublish, 0, payload);
}

void SessionCore::OnPoke(PokeCallback callback) {
  base::MutexLock lock(mu_);
  if (!closed_) on_poke_ = std::move(callback);
}

void SessionCore::OnPublished(PublishedCallback callback) {
  base::MutexLock lock(mu_);
  if (!closed_) on_published_ = std::move(callback);
}

std::shared_ptr<Stream> SessionCore::Find(uint64_t id) {
  base::MutexLock lock(mu_);
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second;
}

std::shared_ptr<Stream> SessionCore::Remove(uint64_t id) {
  base::MutexLock lock(mu_);
  pending_.erase(id);
  auto it = streams_.find(id);
  if (it == streams_.end()) return nullptr;
  std::shared_ptr<Stream> stream = std::move(it->second);
  streams_.erase(it);
  return stream;
}

void SessionCore::Drop(uint64_t id) {
  if (std::shared_ptr<Stream> stream = Remove(id)) stream->ShutDown();
}

void SessionCore::ReadLoop(NoticeQueue& notices) {
  BufferedReader reader(*conn_);
  for (;;) {
    base::Result<Frame> frame = ReadFrame(reader);
    if (!frame.ok()) {
      {
        base::MutexLock lock(mu_);
        if (!err_ && !base::Is(frame.error(), base::ErrEndOfStream)) err_ = frame.error();
      }
      (void)Close();
      return;
    }
    Handle(*frame, notices);
  }
}

void SessionCore::Handle(Frame& frame, NoticeQueue& notices) {
  switch (frame.type) {
    case kData:
      HandleData(frame.stream, std::move(frame.payload));
      return;
    case kCredit:
      if (std::optional<uint32_t> amount = CreditAmount(frame.payload)) {
        if (std::shared_ptr<Stream> stream = Find(frame.stream)) stream->Grant(*amount);
      }
      return;
    case kOpened:
      HandleOpenReply(frame.stream, std::nullopt);
      return;
    case kOpenFailed:
      HandleOpenReply(frame.stream, base::Error::New("cloudmux: " + frame.payload));
      return;
    case kClose:
      // A far end that writes and closes at once can be heard before the node's answer: the
      // stream opened, and what it sent is still read before its end.
      HandleOpenReply(frame.stream, std::nullopt);
      Drop(frame.stream);
      return;
    case kOpen:
      HandleIncomingOpen(frame.stream, frame.payload);
      return;
    case kPoke:
      HandlePoke(frame.payload, notices);
      return;
    case kPublished:
      HandlePublished(frame.payload, notices);
      return;
    default:
      return;  // a newer node's frame: not ours to read
  }
}

void SessionCore::HandleData(uint64_t id, std::string payload) {
  // An empty 'd' carries nothing, and a read must give at least one byte.
  if (payload.empty()) return;
  std::shared_ptr<Stream> stream = Find(id);
  if (!stream || stream->Deliver(std::move(payload))) return;
  // A reader that falls this far behind loses its stream rather than stalling every other one.
  Drop(id);
  (void)Send(kClose, id, "");
}

void SessionCore::HandleOpenReply(uint64_t id, std::optional<base::Error> failure) {
  std::shared_ptr<PendingOpen> pending;
  {
    base::MutexLock lock(mu_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;  // an open that already gave up
    pending = std::move(it->second);
    pending_.erase(it);
  }
  if (failure) {
    pending->Deliver(*failure);
  } else {
    pending->Deliver(base::Ok());
  }
}

void SessionCore::HandleIncomingOpen(uint64_t id, std::string_view payload) {
  std::optional<Name> name = Name::FromWire(payload);
  StreamHandler handler;
  std::shared_ptr<Stream> stream;
  if (name && (id & kNodeIdBit) != 0) {
    base::MutexLock lock(mu_);
    auto found = handlers_.find(*name);
    if (!closed_ && found != handlers_.end() && streams_.count(id) == 0 &&
        streams_.size() < kMaxStreams) {
      handler = found->second;
      stream = std::make_shared<Stream>(shared_from_this(), id);
      streams_[id] = stream;
    }
  }
  if (!stream) {
    (void)Send(kClose, id, "");
    return;
  }
  handler(std::move(stream));
}

void SessionCore::HandlePoke(std::string_view payload, NoticeQueue& notices) {
  if (payload.size() != sizeof(Rendezvous)) return;
  PokeCallback callback;
  {
    base::MutexLock lock(mu_);
    callback = on_poke_;
  }
  if (!callback) return;
  Rendezvous rendezvous = TakeBytes<32>(payload);
  notices.Push([callback, rendezvous] { callback(rendezvous); }, rendezvous);
}

void SessionCore::HandlePublished(std::string_view payload, NoticeQueue& notices) {
  if (payload.size() < kNameSize) return;
  PublishedCallback callback;
  {
    base::MutexLock lock(mu_);
    callback = on_published_;
  }
  if (!callback) return;
  notices.Push([callback, rendezvous = TakeBytes<32>(payload),
                sender = TakeBytes<16>(payload.substr(32)),
                message = std::string(payload.substr(kNameSize))] {
    callback(rendezvous, sender, message);
  });
}

base::Result<void> SessionCore::Close() {
  std::map<uint64_t, std::shared_ptr<Stream>> streams;
  std::map<uint64_t, std::shared_ptr<PendingOpen>> pending;
  std::map<Name, StreamHandler> handlers;
  PokeCallback on_poke;
  PublishedCallback on_published;
  {
    base::MutexLock lock(mu_);
    if (closed_) return base::Ok();
    closed_ = true;
    if (!err_) err_ = ErrConnClosed;
    streams.swap(streams_);
    pending.swap(pending_);
    // Handlers and callbacks may hold streams, which hold this; dropping them breaks such cycles.
    handlers.swap(handlers_);
    on_poke.swap(on_poke_);
    on_published.swap(on_published_);
  }
  done_.NotifyAll();
  for (auto& [id, stream] : streams) stream->ShutDown();
  for (auto& [id, open] : pending) open->Deliver(ErrConnClosed);
  return conn_->Close();
}

bool SessionCore::WaitDone(base::Deadline until) {
  base::MutexLock lock(mu_);
  return WaitUntil(done_, lock, until,
                   [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return closed_; });
}

base::Error SessionCore::Err() {
  base::MutexLock lock(mu_);
  return err_.value_or(ErrConnClosed);
}

}  // namespace tavry::cloudmux
