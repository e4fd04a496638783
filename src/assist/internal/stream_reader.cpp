/*
 * Turns the bytes of the stream into queued deltas. Feed cuts them into lines, keeping an
 * unfinished one in pending_; Line picks out the data payloads, and Chunk adds their text, usage
 * and finish reason to the state. Finish, called after the last Feed, decides from complete_ and
 * the failures whether the reply counts, and then queues the closing delta.
 */
#include "assist/internal/stream_reader.h"

#include "assist/client.h"
#include "assist/internal/chunk_scan.h"
#include "base/trim_space.h"

namespace tavry::assist::internal {
bool StreamReader::Feed(std::string_view bytes) {
  while (!stopped_ && !bytes.empty()) {
    size_t nl = bytes.find('\n');
    size_t take = nl == std::string_view::npos ? bytes.size() : nl;
    // Tested before the append, so pending_ stays within the limit even when no line break comes.
    if (pending_.size() + take > kMaxReplyBytes) {
      // Kept apart from failure_: Finish drops this one when a finish reason was seen before.
      line_failure_ = KindError(ErrUnreachable, "a line of the stream ran past 1 MiB");
      stopped_ = true;
      break;
    }
    if (nl == std::string_view::npos) {
      pending_.append(bytes);
      break;
    }
    std::string_view line = bytes.substr(0, nl);
    bytes.remove_prefix(nl + 1);
    if (pending_.empty()) {
      Line(line);
    } else {
      pending_.append(line);
      std::string whole = std::move(pending_);
      // A moved-from string has no promised content, so it is emptied by hand.
      pending_.clear();
      Line(whole);
    }
  }
  return !stopped_;
}

bool StreamReader::Line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.substr(0, 5) != "data:") return true;
  std::string_view payload = base::TrimSpace(line.substr(5));
  if (payload == "[DONE]") {
    complete_ = true;
    stopped_ = true;
    return false;
  }
  return Chunk(payload);
}

base::Error KindError(const base::Error& kind, std::string_view detail) {
  return base::Error::WrapText(kind.Text() + ": " + std::string(detail), kind);
}

base::Error KindError(const base::Error& kind, const base::Error& cause) {
  return base::Error::WrapText(kind.Text() + ": " + cause.Text(), kind, cause);
}

bool StreamReader::Chunk(std::string_view payload) {
  auto fail = [&](std::string_view why) {
    failure_ = KindError(ErrBadReply, why);
    stopped_ = true;
    return false;
  };
  ChunkFields& f = fields_;
  if (std::optional<std::string_view> why = ReadChunk(payload, f)) return fail(*why);
  if (f.has_usage) {
    // Overwrites, so the counts of the latest chunk that has them stand; they are not summed.
    usage_.prompt_tokens = f.prompt_tokens;
    usage_.completion_tokens = f.completion_tokens;
    has_usage_ = true;
  }
  if (f.has_timings) {
    usage_.prompt_ms = f.prompt_ms;
    usage_.completion_ms = f.predicted_ms;
    has_usage_ = true;
  }
  for (ChoiceFields& c : f.choices) {
    reply_bytes_ += c.content.size() + c.reasoning_bytes;
    // The count runs over the whole reply. Deltas queued before the limit was passed stay in the
    // queue.
    if (reply_bytes_ > kMaxReplyBytes) return fail("the reply ran past 1 MiB");
    usage_.reasoning_chars += static_cast<int64_t>(c.reasoning_bytes);
    if (!c.content.empty()) out_.push_back(Delta{std::move(c.content), false, std::nullopt});
    if (!c.finish.empty()) {
      usage_.finish = std::move(c.finish);
      // Does not stop the reading: a chunk with the usage may still follow the finish reason.
      complete_ = true;
    }
  }
  return true;
}

std::optional<base::Error> StreamReader::Finish(std::optional<base::Error> read_failure) {
  // The last line may end without its "\n".
  if (!stopped_ && !read_failure && !pending_.empty()) {
    std::string last = std::move(pending_);
    pending_.clear();
    Line(last);
  }
  // Comes before the test of complete_, so a bad chunk fails even a reply that had its finish
  // reason.
  if (failure_) return failure_;
  if (!read_failure) read_failure = line_failure_;
  if (!complete_) {
    if (read_failure) return read_failure;
    return KindError(ErrUnreachable, "the stream ended before the answer did");
  }
  Delta done;
  done.done = true;
  if (has_usage_ || usage_.reasoning_chars > 0 || !usage_.finish.empty()) done.usage = usage_;
  out_.push_back(std::move(done));
  return std::nullopt;
}

}  // namespace tavry::assist::internal
