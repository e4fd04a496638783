// The pieces of one streamed answer, read as the endpoint sends them.
//
//   while (std::optional<Delta> d = stream.Next()) ...   // ends when the answer does
//
// The consumer's Next drives the reading itself, so no piece waits in a queue for a thread to
// hand it over, and dropping the stream abandons the answer (its connection closes).
//
// Thread safety: a stream is read by one thread at a time.
#ifndef TAVRY_ASSIST_DELTA_STREAM_H_
#define TAVRY_ASSIST_DELTA_STREAM_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// Where a stream's deltas come from: an endpoint's reply, a relay, a test's script.
class DeltaSource {
 public:
  virtual ~DeltaSource() = default;
  // The next delta, waiting for it; none once the answer has ended.
  virtual std::optional<Delta> Next() = 0;
};

class DeltaStream {
 public:
  explicit DeltaStream(std::unique_ptr<DeltaSource> source) : source_(std::move(source)) {}

  std::optional<Delta> Next() { return source_->Next(); }

 private:
  std::unique_ptr<DeltaSource> source_;
};

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_DELTA_STREAM_H_
