/*
 * Translates the relay's messages and errors between their C++ and wire forms, and decides what a
 * serving device will run. An ask is encoded on the asking side, decoded on the serving side, then
 * narrowed by PinRelay into a Request; parts of the answer travel back through the delta pair of
 * functions. One static table ties error kinds to codes and is read in both directions, so a kind
 * turned into a code by RelayCode comes back as that kind from ErrorFromCode. Decoding checks
 * types and ranges only, so the policy checks are PinRelay's alone.
 */
#include "assist/relay.h"

#include <array>
#include <charconv>
#include <cmath>

#include "assist/internal/stream_reader.h"
#include "assist/prompts.h"
#include "assist/task.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "fmt/format.h"

namespace tavry::assist {
namespace {

namespace jf = base::jsonfields;

// One row of the table that RelayCode searches by kind and ErrorFromCode searches by code.
struct CodeKind {
  std::string_view code;
  const base::Error* kind;
};

// In the order a failure is matched against its kinds.
const std::array<CodeKind, 10>& Codes() {
  // The array size must equal the number of rows: with fewer rows the rest would hold a null kind,
  // which RelayCode would dereference.
  static const std::array<CodeKind, 10> codes = {{
      {"unreachable", &ErrUnreachable},
      {"status", &ErrStatus},
      {"redirected", &ErrRedirected},
      {"silent", &ErrSilent},
      {"unauthorized", &ErrUnauthorized},
      {"nomodel", &ErrNoModel},
      {"badreply", &ErrBadReply},
      {"reasoned", &ErrReasoned},
      {"notoffered", &ErrNotOffered},
      {"notpinned", &ErrNotPinned},
  }};
  return codes;
}

// A task a serving device agrees to run: the exact system prompt that identifies it and the most
// tokens it may spend.
struct PinnedTask {
  std::string_view prompt;
  int max_tokens;
};

// Compares the whole prompt byte for byte, so a prompt that differs by one space gives null. The
// returned pointer refers to the static table and stays valid after the call.
const PinnedTask* PinnedBySystemPrompt(std::string_view prompt) {
  static const std::array<PinnedTask, 4> pinned = {{
      {Prompt("answer"), 1500},
      {Prompt("catchup"), 1500},
      {Prompt("cleanup"), 4000},
      {Prompt("cleanup+tasks"), 4000},
  }};
  for (const PinnedTask& t : pinned) {
    if (t.prompt == prompt) return &t;
  }
  return nullptr;
}

// The float in the fewest digits that read back as it, so 0.7f is written as 0.7.
std::string FloatText(float f) {
  // The shortest form of a float, such as -1.1754944e-38, fits in 32 bytes with room to spare.
  // to_chars writes no terminating zero, so the string is built from the two ends.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

std::string Finished(base::JsonWriter& w) {
  // Every number written is finite, so the writer cannot fail.
  return std::move(w.Finish()).value();
}

// The capitalized keys must match those ReadUsage looks up. Zero values are written too, unlike in
// the messages around it.
void WriteUsage(base::JsonWriter& w, const Usage& u) {
  w.BeginObject();
  w.Field("PromptTokens", u.prompt_tokens).Field("CompletionTokens", u.completion_tokens);
  w.Field("PromptMS", u.prompt_ms).Field("CompletionMS", u.completion_ms);
  w.Field("ReasoningChars", u.reasoning_chars).Field("Finish", u.finish);
  w.EndObject();
}

// A role is a word of a few letters: compared here, cheaper than a call into the library.
bool RoleIs(const std::string& role, std::string_view want) {
  // Equal sizes are what keep role[i] in range in the loop below.
  if (role.size() != want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (role[i] != want[i]) return false;
  }
  return true;
}

// The result keeps ErrNotPinned as its kind and adds `why` as detail, so RelayCode still finds
// "notpinned" for it.
base::Error NotPinned(std::string_view why) { return internal::KindError(ErrNotPinned, why); }

// An absent key yields T{}, which is how a field the encoder left out reads back as zero. The type
// test `is` runs before get<T>, so only a value of the expected type is converted.
template <class T>
base::Result<T> Typed(const jf::Json& o, const char* key, bool (jf::Json::*is)() const noexcept,
                      std::string_view want) {
  const jf::Json* v = jf::Member(o, key);
  if (v == nullptr) return T{};
  if (!(v->*is)()) return jf::NotA(key, want);
  return v->get<T>();
}

base::Result<Usage> ReadUsage(const jf::Json& o) {
  if (!o.is_object()) return jf::NotA("usage", "an object");
  Usage u;
  TAVRY_ASSIGN_OR_RETURN(u.prompt_tokens, jf::ReadInt(o, "PromptTokens"));
  TAVRY_ASSIGN_OR_RETURN(u.completion_tokens, jf::ReadInt(o, "CompletionTokens"));
  TAVRY_ASSIGN_OR_RETURN(u.prompt_ms,
                         Typed<double>(o, "PromptMS", &jf::Json::is_number, "a number"));
  TAVRY_ASSIGN_OR_RETURN(u.completion_ms,
                         Typed<double>(o, "CompletionMS", &jf::Json::is_number, "a number"));
  TAVRY_ASSIGN_OR_RETURN(u.reasoning_chars, jf::ReadInt(o, "ReasoningChars"));
  TAVRY_ASSIGN_OR_RETURN(u.finish, jf::ReadString(o, "Finish"));
  return u;
}

// An absent list is an empty one, matching EncodeRelayAsk, which omits the key when there are no
// messages. Order is kept, as PinRelay gives the first message a special role.
base::Result<std::vector<Message>> ReadMessages(const jf::Json& o) {
  std::vector<Message> out;
  const jf::Json* list = jf::Member(o, "messages");
  if (list == nullptr) return out;
  if (!list->is_array()) return jf::NotA("messages", "a list");
  for (const jf::Json& m : *list) {
    Message msg;
    TAVRY_ASSIGN_OR_RETURN(msg.role, jf::ReadString(m, "role"));
    TAVRY_ASSIGN_OR_RETURN(msg.content, jf::ReadString(m, "content"));
    out.push_back(std::move(msg));
  }
  return out;
}

// The three digits after the first "HTTP " of a status error's text; empty when there are none.
std::string StatusIn(std::string_view text) {
  const size_t at = text.find("HTTP ");
  // "HTTP " takes 5 bytes and the digits 3, hence 8: "HTTP 503" has exactly 8 and passes, while
  // "HTTP 50" has 7 and gives an empty string.
  if (at == std::string_view::npos || at + 8 > text.size()) return {};
  std::string_view digits = text.substr(at + 5, 3);
  for (char c : digits) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(digits);
}

}  // namespace

// Goes through the other overload, so both forms of an ask produce the same bytes.
std::string EncodeRelayAsk(std::string_view endpoint, std::string_view kind,
                           const Request& request) {
  return EncodeRelayAsk(RelayAsk{.endpoint = std::string(endpoint),
                                 .kind = std::string(kind),
                                 .messages = request.messages,
                                 .temperature = request.temperature,
                                 .max_tokens = request.max_tokens});
}

std::string EncodeRelayAsk(const RelayAsk& ask) {
  base::JsonWriter w;
  w.BeginObject().Field("endpoint", ask.endpoint).Field("kind", ask.kind);
  if (!ask.messages.empty()) {
    w.Key("messages").BeginArray();
    for (const Message& m : ask.messages) {
      w.BeginObject().Field("role", m.role).Field("content", m.content).EndObject();
    }
    w.EndArray();
  }
  // Zero is left out because an absent temperature decodes to zero. JSON has no form for infinity
  // or NaN, so those are left out as well.
  if (ask.temperature != 0 && std::isfinite(ask.temperature)) {
    // Written as text from the float itself: widened to a double first, 0.7f would come out as
    // 0.699999988079071.
    w.Key("temperature").NumberText(FloatText(ask.temperature));
  }
  w.FieldUnlessEmpty("maxTokens", ask.max_tokens);
  w.EndObject();
  return Finished(w);
}

std::string EncodeRelayDelta(const RelayDelta& delta) {
  base::JsonWriter w;
  // The frame of a last text part, {"text":"","done":true}, is 23 bytes, so 32 covers a part of
  // plain text; escapes, usage or models may need more.
  w.Reserve(delta.text.size() + 32);
  w.BeginObject().FieldUnlessEmpty("text", delta.text).FieldUnlessEmpty("done", delta.done);
  // Tests for presence, not for zero values, so a usage of all zeros still arrives as a usage.
  if (delta.usage) {
    w.Key("usage");
    WriteUsage(w, *delta.usage);
  }
  w.FieldUnlessEmpty("models", delta.models);
  w.FieldUnlessEmpty("err", delta.err).FieldUnlessEmpty("code", delta.code);
  w.EndObject();
  return Finished(w);
}

base::Result<RelayAsk> DecodeRelayAsk(std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(jf::Json o, jf::Parse(text));
  RelayAsk ask;
  TAVRY_ASSIGN_OR_RETURN(ask.endpoint, jf::ReadString(o, "endpoint"));
  TAVRY_ASSIGN_OR_RETURN(ask.kind, jf::ReadString(o, "kind"));
  TAVRY_ASSIGN_OR_RETURN(ask.messages, ReadMessages(o));
  // Read as a double and then narrowed: the text 0.7 becomes 0.7f again.
  TAVRY_ASSIGN_OR_RETURN(double t,
                         Typed<double>(o, "temperature", &jf::Json::is_number, "a number"));
  ask.temperature = static_cast<float>(t);
  TAVRY_ASSIGN_OR_RETURN(int64_t max, jf::ReadInt(o, "maxTokens"));
  // Checked while still 64 bits wide: 1 << 30 is 1073741824, which fits an int, so the cast below
  // loses nothing. Zero passes and means the ask names no cap.
  if (max < 0 || max > (1 << 30)) return base::Error::New("\"maxTokens\" is out of range");
  ask.max_tokens = static_cast<int>(max);
  return ask;
}

base::Result<RelayDelta> DecodeRelayDelta(std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(jf::Json o, jf::Parse(text));
  RelayDelta d;
  TAVRY_ASSIGN_OR_RETURN(d.text, jf::ReadString(o, "text"));
  TAVRY_ASSIGN_OR_RETURN(d.done, jf::ReadBool(o, "done"));
  // Without the key d.usage stays empty, so "no usage" remains distinct from a usage of zeros.
  if (const jf::Json* u = jf::Member(o, "usage")) {
    TAVRY_ASSIGN_OR_RETURN(d.usage, ReadUsage(*u));
  }
  if (const jf::Json* models = jf::Member(o, "models")) {
    if (!models->is_array()) return jf::NotA("models", "a list");
    for (const jf::Json& m : *models) {
      // One entry that is not a string fails the whole delta; the names read before it are not
      // returned.
      if (!m.is_string()) return jf::NotA("models", "a list of texts");
      d.models.push_back(m.get<std::string>());
    }
  }
  TAVRY_ASSIGN_OR_RETURN(d.err, jf::ReadString(o, "err"));
  TAVRY_ASSIGN_OR_RETURN(d.code, jf::ReadString(o, "code"));
  return d;
}

// The first matching row wins, so moving rows changes the code of an error that carries several
// kinds. ErrDeviceOffline and ErrStoppedPartway have no row and by themselves give an empty code.
std::string_view RelayCode(const base::Error& err) {
  for (const CodeKind& c : Codes()) {
    if (base::Is(err, *c.kind)) return c.code;
  }
  return {};
}

base::Error ErrorFromCode(std::string_view code, std::string_view message) {
  // A peer's text goes into the log with the error, so only so much of it is kept.
  message = message.substr(0, kMaxRelayErrText);
  // Keeps the detail from being blank: code "unauthorized" with no message reads "endpoint refused
  // the key: the serving device gave no reason".
  if (message.empty()) message = "the serving device gave no reason";
  for (const CodeKind& c : Codes()) {
    if (c.code == code) return internal::KindError(*c.kind, message);
  }
  return base::Error::New(std::string(message));
}

// Nothing is moved out of `ask` until every check has passed, so a refused ask still holds its
// messages.
base::Result<Request> PinRelay(RelayAsk&& ask) {
  // Also guarantees that messages[0] exists for the two checks that follow.
  if (ask.messages.size() < 2) return NotPinned("a task is a system prompt and the reader's text");
  if (!RoleIs(ask.messages[0].role, "system"))
    return NotPinned("the first message is not a system prompt");
  const PinnedTask* task = PinnedBySystemPrompt(ask.messages[0].content);
  if (task == nullptr) return NotPinned("the system prompt is not one of this build's");
  size_t total = 0;
  // Starts at 0 so that the system prompt counts toward the total; only the role test skips it.
  for (size_t i = 0; i < ask.messages.size(); ++i) {
    if (i > 0 && !RoleIs(ask.messages[i].role, "user")) {
      return NotPinned("only the first message may set the system prompt");
    }
    total += ask.messages[i].content.size();
  }
  // A total of exactly 131072 bytes is accepted and 131073 is refused.
  if (total > kMaxRelayPayload) {
    return NotPinned(fmt::format("the payload is {} bytes, over the {} this device will read",
                                 total, kMaxRelayPayload));
  }
  int limit = task->max_tokens;
  // An ask can lower the cap but not raise it. With a task cap of 1500, asking for 500 gives 500,
  // while 9000 or 0 gives 1500.
  if (ask.max_tokens > 0 && ask.max_tokens <= limit) limit = ask.max_tokens;
  return Request{std::move(ask.messages), ask.temperature, limit};
}

// The temporary copy selects the rvalue overload, and the caller's ask is left intact.
base::Result<Request> PinRelay(const RelayAsk& ask) { return PinRelay(RelayAsk(ask)); }

// The first kind that matches picks the sentence, so the order of the tests matters for an error
// carrying several. A kind with no test here, such as ErrNotOffered or ErrNotPinned, gets the
// general sentence at the end.
std::string Brief(const std::optional<base::Error>& err) {
  if (!err) return {};
  const base::Error& e = *err;
  if (base::Is(e, ErrDeviceOffline)) return "The device serving the assistant is not online.";
  if (base::Is(e, ErrStoppedPartway)) return "The answer stopped partway.";
  if (base::Is(e, ErrSilent)) {
    return "The assistant endpoint stopped sending its answer and was given up after a minute.";
  }
  if (base::Is(e, ErrRedirected)) {
    return "The assistant endpoint answered with a redirect, which Tavry does not follow.";
  }
  if (base::Is(e, ErrStatus)) {
    // The three digits are the only part of an error's own text that reaches the user.
    const std::string status = StatusIn(e.Text());
    return status.empty() ? "The assistant endpoint answered with an error."
                          : "The assistant endpoint answered with an error (HTTP " + status + ").";
  }
  if (base::Is(e, ErrUnreachable) || base::Is(e, base::ErrContextDeadline)) {
    return "The assistant endpoint is unreachable.";
  }
  if (base::Is(e, ErrUnauthorized)) return "The assistant endpoint refused the key.";
  if (base::Is(e, ErrNoModel)) return "The assistant endpoint does not serve that model.";
  if (base::Is(e, ErrBadReply)) {
    return "The assistant endpoint replied in a way Tavry does not understand.";
  }
  if (base::Is(e, ErrReasoned)) return "The model thought for its whole reply and never answered.";
  return "The assistant could not answer.";
}

}  // namespace tavry::assist
