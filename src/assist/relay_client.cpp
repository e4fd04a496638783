/*
 * Presents a completion run by another device as an ordinary stream of deltas. Complete starts a
 * RelayStream whose thread runs the transport; each part becomes a delta in a bounded queue, which
 * Next empties on the reader's side. Failures do not travel through the queue but go into an
 * ErrSlot shared by client and stream, so Err is meant to be read once Next has returned nothing.
 * Describe needs no thread: it runs the transport on the caller's and returns its error directly.
 */
#include "assist/relay_client.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include "assist/internal/stream_reader.h"

namespace tavry::assist {
namespace {

// The most deltas waiting for the reader. At 16 the transport blocks inside its handler, so a slow
// reader holds it back instead of growing the queue.
constexpr size_t kQueued = 16;

// Either field is enough: a part with a code and no text is still a failure.
bool IsFailurePart(const RelayDelta& d) { return !d.err.empty() || !d.code.empty(); }

}  // namespace

struct RelayClient::ErrSlot {
  mutable std::mutex mu;
  std::optional<base::Error> err;
  // Replaces whatever is there; Complete passes nullopt to clear the previous run's error.
  void Set(std::optional<base::Error> e) {
    std::lock_guard<std::mutex> lock(mu);
    err = std::move(e);
  }
  // Records `e` unless an error is already recorded.
  void SetFirst(base::Error e) {
    std::lock_guard<std::mutex> lock(mu);
    if (!err) err = std::move(e);
  }
  bool Has() const {
    std::lock_guard<std::mutex> lock(mu);
    return err.has_value();
  }
};

namespace {

// The deltas of one relayed reply: the relay task fills a bounded queue, the reader drains it.
// Dropping the stream stops the transport and waits for the task.
class RelayStream : public DeltaSource {
 public:
  // The callback may fire during construction when ctx is already stopped, which works because
  // stop_ is declared, and so built, before forward_.
  RelayStream(const base::Context& ctx, RelayAsk ask, const RelayTransport& transport,
              std::shared_ptr<RelayClient::ErrSlot> err)
      : ctx_(ctx), err_(std::move(err)), forward_(ctx.stop, Forwarder{&stop_}) {
    // The thread owns its copies of the ask and the transport but uses `this`, so the destructor
    // has to join it.
    task_ = std::thread([this, ask = std::move(ask), transport] { Relay(ask, transport); });
  }

  ~RelayStream() override {
    // The stop must come before the join: the task may be blocked in Push on a full queue that
    // nobody reads any more.
    stop_.request_stop();
    woken_.notify_all();
    task_.join();
  }

  std::optional<Delta> Next() override {
    std::unique_lock lock(mu_);
    // Deltas queued before the close are still handed out; the stream ends only when it is both
    // closed and empty.
    woken_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    Delta d = std::move(queue_.front());
    queue_.pop_front();
    woken_.notify_all();
    return d;
  }

 private:
  // Passes the caller's stop on to stop_. It works one way, so dropping the stream does not stop
  // the caller's context.
  struct Forwarder {
    std::stop_source* to;
    void operator()() const { to->request_stop(); }
  };

  void Relay(const RelayAsk& ask, const RelayTransport& transport) {
    bool done = false;
    size_t text_bytes = 0;
    // This token fires for the caller's stop as well as for a dropped stream, so the transport has
    // one thing to watch.
    base::Context inner{stop_.get_token(), ctx_.deadline};
    auto handler = [&](const RelayDelta& part) -> std::optional<base::Error> {
      if (part.done) done = true;
      // A failure part is not queued, so the reader sees neither its text nor its done flag.
      if (IsFailurePart(part)) {
        err_->SetFirst(ErrorFromCode(part.code, part.err));
        return internal::errRelay;
      }
      text_bytes += part.text.size();
      // A serving device gets no more of this device's memory than an endpoint would.
      if (text_bytes > kMaxReplyBytes) {
        err_->SetFirst(internal::KindError(ErrBadReply, "the reply ran past 1 MiB"));
        return internal::errRelay;
      }
      return Push(Delta{.text = part.text, .done = part.done, .usage = part.usage});
    };
    std::optional<base::Error> failed = transport(inner, ask, handler);
    // A cancelled run records nothing of its own: the runner reports the cancellation.
    if (!ctx_.Done()) {
      // errRelay only says that the handler stopped the transport and has already recorded the
      // cause.
      if (failed && !(*failed == internal::errRelay)) {
        err_->SetFirst(*failed);
      } else if (!failed && !done) {
        err_->SetFirst(ErrStoppedPartway);
      }
    }
    // Closing comes after the error is recorded, so a reader that sees the end and then calls Err
    // finds it.
    std::lock_guard lock(mu_);
    closed_ = true;
    woken_.notify_all();
  }

  // Waits for room in the queue; gives the context's end, or a cancellation once the stream was
  // dropped.
  std::optional<base::Error> Push(Delta d) {
    std::unique_lock lock(mu_);
    woken_.wait(lock, stop_.get_token(), [&] { return queue_.size() < kQueued; });
    // The wait ends on room or on a stop, so both causes are checked before queueing. The caller's
    // context goes first, so its own cause is reported rather than a plain cancellation.
    if (ctx_.Done()) return ctx_.Cause();
    if (stop_.stop_requested()) return base::ErrContextCanceled;
    queue_.push_back(std::move(d));
    woken_.notify_all();
    return std::nullopt;
  }

  base::Context ctx_;
  std::shared_ptr<RelayClient::ErrSlot> err_;
  std::stop_source stop_;
  // Declared after stop_ so that it is destroyed first; the callback can then never reach a dead
  // stop source.
  std::stop_callback<Forwarder> forward_;
  std::mutex mu_;
  std::condition_variable_any woken_;
  std::deque<Delta> queue_;
  bool closed_ = false;
  std::thread task_;  // last: it uses every member above
};

}  // namespace

RelayClient::RelayClient(std::string endpoint, RelayTransport transport)
    : endpoint_(std::move(endpoint)),
      transport_(std::move(transport)),
      err_(std::make_shared<ErrSlot>()) {}

RelayClient::~RelayClient() = default;

std::optional<base::Error> RelayClient::Err() const {
  std::lock_guard<std::mutex> lock(err_->mu);
  return err_->err;
}

// Returns before the transport has finished, so its failures show up in Err and not in this
// Result. Streams of one client share the slot: read Err before calling Complete again, which
// clears it.
base::Result<DeltaStream> RelayClient::Complete(const base::Context& ctx, const Request& request) {
  RelayAsk ask{.endpoint = endpoint_,
               .kind = "complete",
               .messages = request.messages,
               .temperature = request.temperature,
               .max_tokens = request.max_tokens};
  // Has to precede the stream, whose thread could otherwise record an error that this line would
  // wipe out.
  err_->Set(std::nullopt);
  return DeltaStream(std::make_unique<RelayStream>(ctx, std::move(ask), transport_, err_));
}

base::Result<Description> RelayClient::Describe(const base::Context& ctx) {
  auto started = std::chrono::steady_clock::now();
  Description d;
  // The cause found by the handler, which takes precedence over whatever the transport returns.
  std::optional<base::Error> kept;
  size_t listed = 0;
  auto handler = [&](const RelayDelta& part) -> std::optional<base::Error> {
    // Counts name bytes across all parts, and before copying, so the part that crosses the limit
    // is not added to the list.
    for (const std::string& m : part.models) listed += m.size();
    if (listed > kMaxReplyBytes) {
      kept = internal::KindError(ErrBadReply, "the model list ran past 1 MiB");
      return internal::errRelay;
    }
    d.models.insert(d.models.end(), part.models.begin(), part.models.end());
    if (IsFailurePart(part)) {
      kept = ErrorFromCode(part.code, part.err);
      return internal::errRelay;
    }
    return std::nullopt;
  };
  RelayAsk ask;
  ask.endpoint = endpoint_;
  ask.kind = "describe";
  std::optional<base::Error> failed = transport_(ctx, ask, handler);
  if (kept) return *kept;
  if (failed && !(*failed == internal::errRelay)) return *failed;
  d.latency = std::chrono::steady_clock::now() - started;
  return d;
}

}  // namespace tavry::assist
