// The pieces of one streamed answer, handed from the reader of the reply to its consumer through a
// queue of at most 16.
//
//   while (std::optional<Delta> d = stream.Next()) ...   // ends when the stream closes
//
// Dropping the DeltaStream abandons the answer: the reader stops at its next piece.
//
// Thread safety: one consumer calls Next; one producer calls Send and Close.
#ifndef TAVRY_ASSIST_DELTA_STREAM_H_
#define TAVRY_ASSIST_DELTA_STREAM_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"

namespace tavry::assist {

struct Usage {
  int64_t prompt_tokens = 0;
  int64_t completion_tokens = 0;
  double prompt_ms = 0;         // from a llama.cpp server's timings
  double completion_ms = 0;     // likewise
  int64_t reasoning_chars = 0;  // bytes of reasoning text
  std::string finish;           // "stop", "length", ...
};

struct Delta {
  std::string text;
  bool done = false;           // only on the last delta: the reply completed
  std::optional<Usage> usage;  // only on the last delta, when the endpoint reported any
};

namespace internal {

class DeltaQueue {
 public:
  static constexpr size_t kCapacity = 16;

  // Waits for room; false when the consumer is gone or `ctx` ended (nothing is queued then).
  bool Send(const base::Context& ctx, Delta delta);
  void Close();
  std::optional<Delta> Next();
  void Abandon();

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Delta> items_;
  bool closed_ = false;
  bool abandoned_ = false;
};

}  // namespace internal

class DeltaStream {
 public:
  explicit DeltaStream(std::shared_ptr<internal::DeltaQueue> queue) : queue_(std::move(queue)) {}
  DeltaStream(DeltaStream&&) = default;
  DeltaStream& operator=(DeltaStream&&) = default;
  ~DeltaStream();

  // The next delta, waiting for it; none once the stream has closed.
  std::optional<Delta> Next() { return queue_->Next(); }

 private:
  std::shared_ptr<internal::DeltaQueue> queue_;
};

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_DELTA_STREAM_H_
