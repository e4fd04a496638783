// Reads a chat-completions reply streamed as server-sent events: "data:" lines of JSON chunks,
// ended by "data: [DONE]" or by a finish reason. Fed the body's bytes as they arrive, in pieces of
// any size; queues each piece of answer text for the consumer.
//
// Thread safety: used by one thread.
#ifndef TAVRY_ASSIST_INTERNAL_STREAM_READER_H_
#define TAVRY_ASSIST_INTERNAL_STREAM_READER_H_

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "assist/delta_stream.h"
#include "assist/internal/chunk_scan.h"
#include "base/error.h"

namespace tavry::assist::internal {

class StreamReader {
 public:
  // False once reading should stop: the reply ended or failed.
  bool Feed(std::string_view bytes);

  // Ends the reply. `read_failure` is why the body stopped early, if it did. Queues the Done delta
  // and gives none for a complete reply; otherwise gives the error that ended it.
  std::optional<base::Error> Finish(std::optional<base::Error> read_failure);

  // The deltas read and not yet taken, oldest first.
  std::deque<Delta>& pending() { return out_; }

 private:
  bool Line(std::string_view line);
  bool Chunk(std::string_view payload);

  std::deque<Delta> out_;
  ChunkFields fields_;   // kept from chunk to chunk, so its lists are not made anew each time
  std::string pending_;  // the start of a line not yet ended
  Usage usage_;
  bool has_usage_ = false;
  bool complete_ = false;  // a finish reason or "[DONE]" was seen
  bool stopped_ = false;
  size_t reply_bytes_ = 0;                   // text and reasoning so far
  std::optional<base::Error> failure_;       // ends the reply, complete or not
  std::optional<base::Error> line_failure_;  // a read failure: ignored once complete
};

// The kind's error with `detail` after ": ", keeping the kind's identity (and the cause's).
base::Error KindError(const base::Error& kind, std::string_view detail);
base::Error KindError(const base::Error& kind, const base::Error& cause);

}  // namespace tavry::assist::internal

#endif  // TAVRY_ASSIST_INTERNAL_STREAM_READER_H_
