#include "assist/internal/stream_reader.h"

#include <nlohmann/json.hpp>

#include "assist/client.h"
#include "base/trim_space.h"

namespace tavry::assist::internal {
namespace {

using nlohmann::json;

const json* Field(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

// The text at `key`: empty when missing or null; false when it is something else.
bool TextAt(const json& o, const char* key, std::string_view& out) {
  out = {};
  const json* v = Field(o, key);
  if (v == nullptr) return true;
  if (!v->is_string()) return false;
  out = v->get_ref<const std::string&>();
  return true;
}

bool NumberAt(const json& o, const char* key, double& out) {
  const json* v = Field(o, key);
  if (v == nullptr) return true;
  if (!v->is_number()) return false;
  out = v->get<double>();
  return true;
}

}  // namespace

base::Error KindError(const base::Error& kind, std::string_view detail) {
  return base::Error::WrapText(kind.Text() + ": " + std::string(detail), kind);
}

base::Error KindError(const base::Error& kind, const base::Error& cause) {
  return base::Error::WrapText(kind.Text() + ": " + cause.Text(), kind, cause);
}

bool StreamReader::Feed(std::string_view bytes) {
  while (!stopped_ && !bytes.empty()) {
    size_t nl = bytes.find('\n');
    size_t take = nl == std::string_view::npos ? bytes.size() : nl;
    if (pending_.size() + take > kMaxReplyBytes) {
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

bool StreamReader::Chunk(std::string_view payload) {
  auto fail = [&](std::string_view why) {
    failure_ = KindError(ErrBadReply, why);
    stopped_ = true;
    return false;
  };
  json chunk = json::parse(payload, nullptr, false);
  if (chunk.is_discarded()) return fail("a stream line is not JSON");
  if (chunk.is_null()) return true;  // "null" fills in no field of a chunk
  if (!chunk.is_object()) return fail("a stream chunk is not a JSON object");
  if (const json* usage = Field(chunk, "usage")) {
    if (!usage->is_object()) return fail("\"usage\" is not an object");
    double prompt = 0, completion = 0;
    if (!NumberAt(*usage, "prompt_tokens", prompt) ||
        !NumberAt(*usage, "completion_tokens", completion)) {
      return fail("a token count is not a number");
    }
    usage_.prompt_tokens = static_cast<int64_t>(prompt);
    usage_.completion_tokens = static_cast<int64_t>(completion);
    has_usage_ = true;
  }
  if (const json* timings = Field(chunk, "timings")) {
    if (!timings->is_object() || !NumberAt(*timings, "prompt_ms", usage_.prompt_ms) ||
        !NumberAt(*timings, "predicted_ms", usage_.completion_ms)) {
      return fail("\"timings\" is not an object of numbers");
    }
    has_usage_ = true;
  }
  const json* choices = Field(chunk, "choices");
  if (choices == nullptr) return true;
  if (!choices->is_array()) return fail("\"choices\" is not a list");
  for (const json& choice : *choices) {
    if (!choice.is_object()) return fail("a choice is not an object");
    std::string_view content, reasoning, reasoning_content, finish;
    if (const json* delta = Field(choice, "delta")) {
      if (!delta->is_object() || !TextAt(*delta, "content", content) ||
          !TextAt(*delta, "reasoning", reasoning) ||
          !TextAt(*delta, "reasoning_content", reasoning_content)) {
        return fail("a choice's delta is not an object of texts");
      }
    }
    if (!TextAt(choice, "finish_reason", finish)) return fail("\"finish_reason\" is not a text");
    reply_bytes_ += content.size() + reasoning.size() + reasoning_content.size();
    if (reply_bytes_ > kMaxReplyBytes) return fail("the reply ran past 1 MiB");
    usage_.reasoning_chars += static_cast<int64_t>(reasoning.size() + reasoning_content.size());
    if (!content.empty()) out_.push_back(Delta{std::string(content), false, std::nullopt});
    if (!finish.empty()) {
      usage_.finish = std::string(finish);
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
