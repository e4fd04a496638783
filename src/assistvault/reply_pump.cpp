#include "assistvault/reply_pump.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tavry::assistvault {
namespace {

using Clock = std::chrono::steady_clock;

// What the reader has taken from the stream and the sender not yet sent.
struct Waiting {
  assist::RelayDelta part;
  bool ended = false;  // the stream gave its last delta

  bool Empty() const { return part.text.empty() && !part.done && !part.usage; }
};

}  // namespace

base::Result<size_t> PumpReply(assist::DeltaStream& stream, std::stop_source& reading,
                               const RelaySend& send) {
  std::mutex mu;
  std::condition_variable changed;
  Waiting waiting;
  std::jthread reader([&] {
    while (std::optional<assist::Delta> d = stream.Next()) {
      std::lock_guard lock(mu);
      waiting.part.text += d->text;
      waiting.part.done = waiting.part.done || d->done;
      if (d->usage) waiting.part.usage = std::move(d->usage);
      changed.notify_one();
    }
    std::lock_guard lock(mu);
    waiting.ended = true;
    changed.notify_one();
  });
  size_t characters = 0;
  Clock::time_point next_at = Clock::time_point::min();
  for (;;) {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return !waiting.Empty() || waiting.ended; });
    // Until the gap after the last part has passed, more may join this one.
    changed.wait_until(lock, next_at, [&] { return waiting.ended; });
    if (waiting.Empty()) break;  // ended, and everything sent
    assist::RelayDelta part = std::exchange(waiting.part, {});
    lock.unlock();
    characters += part.text.size();
    if (base::Result<void> sent = send(part); !sent.ok()) {
      reading.request_stop();
      return sent.error();
    }
    next_at = Clock::now() + kPartGap;
  }
  return characters;
}

}  // namespace tavry::assistvault
