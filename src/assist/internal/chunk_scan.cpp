/*
 * Reads a stream chunk in two ways that must agree: a scanner that walks the bytes once, and a
 * full parse into a JSON tree. ReadChunk tries the scanner and turns to the tree when it gives up,
 * so a needless refusal costs time, while accepting what the tree reads differently would change
 * the result. A field added to one path therefore has to be added to the other. Errors are worded
 * by the full parse alone; the scanner just says false.
 */
#include "assist/internal/chunk_scan.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/utf8.h"

namespace tavry::assist::internal {
namespace {

using nlohmann::json;

// Missing and null look the same to callers. The pointer leads into `o`'s tree and lives no longer
// than it.
const json* Field(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

// The text at `key`: empty when missing or null; false when it is something else.
bool TextAt(const json& o, const char* key, std::string_view& out) {
  // Cleared first, so a missing key gives empty text. The view points into the tree, so ParseChunk
  // copies it before the tree is freed.
  out = {};
  const json* v = Field(o, key);
  if (v == nullptr) return true;
  if (!v->is_string()) return false;
  out = v->get_ref<const std::string&>();
  return true;
}

// A token count: a whole number that fits, or missing or null.
bool CountAt(const json& o, const char* key, int64_t& out) {
  const json* v = Field(o, key);
  if (v == nullptr) return true;
  // The library keeps non-negative whole numbers as unsigned, so 9223372036854775808, one past the
  // int64_t limit, is caught here. A negative one takes the signed branch below, and 5.0 is stored
  // as a float and refused.
  if (v->is_number_unsigned()) {
    if (v->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return false;
    }
    out = static_cast<int64_t>(v->get<uint64_t>());
    return true;
  }
  if (!v->is_number_integer()) return false;
  out = v->get<int64_t>();
  return true;
}

bool NumberAt(const json& o, const char* key, double& out) {
  const json* v = Field(o, key);
  if (v == nullptr) return true;
  if (!v->is_number()) return false;
  out = v->get<double>();
  return true;
}

// Deeper values than this are left to the full parse, so the scan's recursion stays shallow.
constexpr int kMaxDepth = 32;

// A single-use recursive reader over a borrowed payload. A value reader that fails may leave the
// cursor midway and the output half filled, so its caller has to give up as well.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool Chunk(ChunkFields& out) {
    bool seen_choices = false, seen_usage = false, seen_timings = false;
    // True the first time a key is met. A second "usage" ends the scan, because the full parse
    // keeps the last of two equal keys while the scan would mix them.
    auto once = [](bool& seen) { return !std::exchange(seen, true); };
    return Object(0,
                  [&](std::string_view key) {
                    if (key == "choices") {
                      return once(seen_choices) && (Null() || Choices(out.choices));
                    }
                    if (key == "usage") {
                      if (!once(seen_usage)) return false;
                      // A null leaves `has_usage` false, as it does in ParseChunk.
                      if (Null()) return true;
                      out.has_usage = true;
                      return Numbers(out.prompt_tokens, "prompt_tokens", out.completion_tokens,
                                     "completion_tokens");
                    }
                    if (key == "timings") {
                      if (!once(seen_timings)) return false;
                      if (Null()) return true;
                      out.has_timings = true;
                      return Numbers(out.prompt_ms, "prompt_ms", out.predicted_ms, "predicted_ms");
                    }
                    return Skip(1);
                  }) &&
           AtEnd();
  }

 private:
  void Blanks() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }
  // Skips blanks, then takes `c` or stays on whatever else is there. That is why a failed
  // Take(',') can be followed by a try for the closing bracket.
  bool Take(char c) {
    Blanks();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  // Does not look at what follows the word: "nullx" passes here and fails at the next Take or
  // AtEnd, which expects a comma, a bracket or the end.
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool Null() {
    Blanks();
    return Word("null");
  }
  bool AtEnd() {
    Blanks();
    return i_ == s_.size();
  }

  // An object whose every member's value `member(key)` reads; the key's text is the raw one,
  // which is the decoded one for any key without a backslash.
  template <typename Member>
  bool Object(int depth, Member&& member) {
    if (depth > kMaxDepth || !Take('{')) return false;
    if (Take('}')) return true;
    for (;;) {
      std::string_view key;
      bool escaped = false;
      Blanks();
      // After a comma a key is required, so {"a":1,} is refused. Keys are compared raw, so one
      // with an escape is left to the full parse. `member` must consume the whole value, or the
      // next Take meets the rest of it.
      if (!String(nullptr, &key, &escaped) || escaped || !Take(':') || !member(key)) return false;
      if (Take(',')) continue;
      return Take('}');
    }
  }

  bool Choices(std::vector<ChoiceFields>& out) {
    if (!Take('[')) return false;
    if (Take(']')) return true;
    for (;;) {
      // The reference holds until the next emplace_back, which may move the list; nothing inside
      // this pass adds to it.
      ChoiceFields& c = out.emplace_back();
      bool seen_delta = false, seen_finish = false;
      bool ok = Object(1, [&](std::string_view key) {
        if (key == "delta") {
          if (seen_delta) return false;
          seen_delta = true;
          return Null() || Delta(c);
        }
        if (key == "finish_reason") {
          if (seen_finish) return false;
          seen_finish = true;
          return Null() || StringValue(&c.finish);
        }
        return Skip(2);
      });
      if (!ok) return false;
      if (Take(',')) continue;
      return Take(']');
    }
  }

  // Unknown keys are skipped but still checked as JSON, and a repeat of a key that is read ends
  // the scan.
  bool Delta(ChoiceFields& c) {
    bool seen_content = false, seen_reasoning = false, seen_reasoning_content = false;
    return Object(2, [&](std::string_view key) {
      bool* seen = key == "content"             ? &seen_content
                   : key == "reasoning"         ? &seen_reasoning
                   : key == "reasoning_content" ? &seen_reasoning_content
                                                : nullptr;
      if (seen == nullptr) return Skip(3);
      if (*seen) return false;
      *seen = true;
      if (Null()) return true;
      if (key == "content") return StringValue(&c.content);
      // Decoded just to be counted: the size must match the full parse, where an escaped line
      // break is one byte and not the two it takes in the payload.
      std::string text;
      if (!StringValue(&text)) return false;
      c.reasoning_bytes += text.size();
      return true;
    });
  }

  // Decoded bytes are appended to `out`, so it has to arrive empty. Refusing duplicate keys keeps
  // that true for the choice's own fields.
  bool StringValue(std::string* out) {
    Blanks();
    return String(out, nullptr, nullptr);
  }

  // A string at the cursor: its decoded text into `out`, its raw text into `raw`, whether it held
  // an escape into `escaped` (each when not null).
  bool String(std::string* out, std::string_view* raw, bool* escaped) {
    // Blanks are not skipped here; the callers have done it.
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    const size_t start = ++i_;
    bool high = false, any_escape = false;
    for (; i_ < s_.size(); ++i_) {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') break;
      // JSON allows no raw control character inside a string.
      if (c < 0x20) return false;
      // Remembers bytes beyond ASCII, so plain ASCII text is spared the UTF-8 check below.
      high = high || c >= 0x80;
      if (c != '\\') {
        if (out != nullptr) out->push_back(static_cast<char>(c));
        continue;
      }
      any_escape = true;
      if (++i_ >= s_.size()) return false;
      char e = s_[i_];
      // '\0' marks an escape not decoded here; none of the accepted escapes yields it.
      char decoded = e == '"' || e == '\\' || e == '/' ? e
                     : e == 'b'                        ? '\b'
                     : e == 'f'                        ? '\f'
                     : e == 'n'                        ? '\n'
                     : e == 'r'                        ? '\r'
                     : e == 't'                        ? '\t'
                                                       : '\0';
      if (decoded == '\0') return false;  // "\u" (or no escape at all): the full parse decides
      if (out != nullptr) out->push_back(decoded);
    }
    // The loop ends at a closing quote or at the end of the payload; this is the second case, an
    // unfinished string.
    if (i_ >= s_.size()) return false;
    std::string_view text = s_.substr(start, i_ - start);
    ++i_;
    // The full parse refuses invalid UTF-8 too. Checking the raw text is enough, since the
    // accepted escapes are ASCII both before and after decoding.
    if (high && !base::ValidUTF8(text)) return false;
    if (raw != nullptr) *raw = text;
    if (escaped != nullptr) *escaped = any_escape;
    return true;
  }

  // An object of two numbers (each null or missing: 0), other keys skipped.
  template <typename T>
  bool Numbers(T& a, std::string_view a_key, T& b, std::string_view b_key) {
    bool seen_a = false, seen_b = false;
    return Object(1, [&](std::string_view key) {
      // A key such as "total_tokens" lands here: its value is checked as JSON and dropped.
      if (key != a_key && key != b_key) return Skip(2);
      bool& seen = key == a_key ? seen_a : seen_b;
      if (std::exchange(seen, true)) return false;
      return Null() || NumberValue(key == a_key ? a : b);
    });
  }

  // A number read as the full parse reads it: a count only when written as a whole number that
  // fits, a double only when it does not overflow; anything else is the full parse's to judge.
  template <typename T>
  bool NumberValue(T& out) {
    Blanks();
    const size_t start = i_;
    // Number() holds the text to JSON's grammar first, because from_chars alone would take forms
    // JSON forbids, such as "007" or "inf".
    if (!Number()) return false;
    std::string_view text = s_.substr(start, i_ - start);
    if constexpr (std::is_integral_v<T>) {
      // "5.0" and "1e3" are floats to the full parse, which then reports them as no whole number,
      // so a count written that way goes there.
      if (text.find_first_of(".eE") != std::string_view::npos) return false;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Out of range also ends the scan: 9223372036854775808 for a count, 1e400 for a double.
    return ec == std::errc() && end == text.data() + text.size();
  }

  // A number no field is read from; the full parse still refuses one past a double's range.
  bool SkippedNumber() {
    const size_t start = i_;
    if (!Number()) return false;
    std::string_view text = s_.substr(start, i_ - start);
    // At most 15 characters without an exponent stay below 10^15, well within a double, so
    // "1234.5" needs no conversion. "1e999" is converted, overflows and is refused.
    if (text.size() <= 15 && text.find_first_of("eE") == std::string_view::npos) return true;
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    return ec == std::errc();
  }

  // Moves over one number in JSON's grammar: an optional minus, a whole part, then an optional
  // fraction and exponent that each need a digit. After a leading 0 no more digits are taken, so
  // "007" stops at its second character and the caller trips over the rest.
  bool Number() {
    auto digits = [&] {
      size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > from;
    };
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  // Any JSON value, read and left.
  bool Skip(int depth) {
    Blanks();
    if (i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '"':
        return String(nullptr, nullptr, nullptr);
      case '{':
        // Duplicate keys do no harm in here, since nothing is read from the object.
        return Object(depth, [&](std::string_view) { return Skip(depth + 1); });
      case '[': {
        // Object() makes this check for itself; lists need their own, or nested brackets could
        // recurse without limit.
        if (depth > kMaxDepth) return false;
        ++i_;
        if (Take(']')) return true;
        do {
          if (!Skip(depth + 1)) return false;
        } while (Take(','));
        return Take(']');
      }
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default:
        // Whatever starts no other value ends up here, and stray characters fail as numbers.
        return SkippedNumber();
    }
  }

  std::string_view s_;
  // Stays at or below s_.size(). Word() relies on that, as substr throws for a start past the end.
  size_t i_ = 0;
};

}  // namespace

// Gives the first problem met, looking at usage, then timings, then choices. The message is a view
// of a literal, so it outlives the call, and `out` keeps what was filled in before the problem.
std::optional<std::string_view> ParseChunk(std::string_view payload, ChunkFields& out) {
  out = ChunkFields();
  json chunk = json::parse(payload, nullptr, false);
  if (chunk.is_discarded()) return "a stream line is not JSON";
  if (chunk.is_null()) return std::nullopt;  // "null" fills in no field of a chunk
  if (!chunk.is_object()) return "a stream chunk is not a JSON object";
  if (const json* usage = Field(chunk, "usage")) {
    if (!usage->is_object()) return "\"usage\" is not an object";
    if (!CountAt(*usage, "prompt_tokens", out.prompt_tokens) ||
        !CountAt(*usage, "completion_tokens", out.completion_tokens)) {
      return "a token count is not a whole number";
    }
    // Set after both counts are read, so it does not vouch for a refused usage.
    out.has_usage = true;
  }
  if (const json* timings = Field(chunk, "timings")) {
    if (!timings->is_object() || !NumberAt(*timings, "prompt_ms", out.prompt_ms) ||
        !NumberAt(*timings, "predicted_ms", out.predicted_ms)) {
      return "\"timings\" is not an object of numbers";
    }
    out.has_timings = true;
  }
  const json* choices = Field(chunk, "choices");
  if (choices == nullptr) return std::nullopt;
  if (!choices->is_array()) return "\"choices\" is not a list";
  for (const json& choice : *choices) {
    if (!choice.is_object()) return "a choice is not an object";
    // Declared afresh for each choice, so one without a delta gets empty text and not its
    // predecessor's.
    std::string_view content, reasoning, reasoning_content, finish;
    if (const json* delta = Field(choice, "delta")) {
      if (!delta->is_object() || !TextAt(*delta, "content", content) ||
          !TextAt(*delta, "reasoning", reasoning) ||
          !TextAt(*delta, "reasoning_content", reasoning_content)) {
        return "a choice's delta is not an object of texts";
      }
    }
    if (!TextAt(choice, "finish_reason", finish)) return "\"finish_reason\" is not a text";
    out.choices.push_back(
        {std::string(content), reasoning.size() + reasoning_content.size(), std::string(finish)});
  }
  return std::nullopt;
}

bool ScanChunk(std::string_view payload, ChunkFields& out) {
  // The list is lifted out before the reset, which would otherwise drop its allocated room.
  std::vector<ChoiceFields> choices = std::move(out.choices);
  choices.clear();  // its room is kept for the next chunk
  out = ChunkFields();
  out.choices = std::move(choices);
  return Scanner(payload).Chunk(out);
}

std::optional<std::string_view> ReadChunk(std::string_view payload, ChunkFields& out) {
  if (ScanChunk(payload, out)) return std::nullopt;
  return ParseChunk(payload, out);
}

}  // namespace tavry::assist::internal
