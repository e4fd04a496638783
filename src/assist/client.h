// A client of one chat-completions endpoint: it posts a conversation, hands the answer on piece by
// piece as the server streams it, and lists the endpoint's models.
//
//   Client client("http://localhost:11434/v1", key, "llama3");
//   TAVRY_ASSIGN_OR_RETURN(DeltaStream stream, client.Complete(ctx, {.messages = messages}));
//   while (std::optional<Delta> d = stream.Next()) Show(d->text);
//   if (auto err = client.Err()) ...           // the stream ended without a Done delta
//
// Every failure carries one of the kinds below (test it with base::Is, never by its text), a
// cancellation of the caller's context, or the body writer's own error. The key goes to no host but
// the endpoint's (redirects are not followed) and never appears in an error's text.
//
// Thread safety: one Client may run several Complete calls at once; Err gives the error of
// whichever stream ended last.
#ifndef TAVRY_ASSIST_CLIENT_H_
#define TAVRY_ASSIST_CLIENT_H_

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "assist/delta_stream.h"
#include "assist/http_limits.h"
#include "base/context.h"
#include "base/result.h"

namespace tavry::assist {

inline const base::Error ErrUnreachable = base::Error::New("endpoint unreachable");
inline const base::Error ErrUnauthorized = base::Error::New("endpoint refused the key");
inline const base::Error ErrNoModel = base::Error::New("endpoint does not serve that model");
inline const base::Error ErrBadReply =
    base::Error::New("endpoint replied in a shape this client does not understand");
// The endpoint answered, but with a failure status this client has no kind of its own for.
inline const base::Error ErrStatus = base::Error::New("endpoint answered with a failure status");
// The endpoint answered with a redirect, which is never followed (the key would go along).
inline const base::Error ErrRedirected = base::Error::New("endpoint answered with a redirect");
// A streamed answer sent nothing for as long as HttpLimits::silence allows.
inline const base::Error ErrSilent = base::Error::New("endpoint fell silent");

// The most reply text and reasoning one answer may carry, and the longest stream line.
inline constexpr size_t kMaxReplyBytes = 1 << 20;

struct Message {
  std::string role;  // "system" or "user"
  std::string content;
};

struct Request {
  std::vector<Message> messages;
  float temperature = 0;
  int max_tokens = 0;  // 0: no limit sent
};

struct Description {
  std::vector<std::string> models;  // in the endpoint's order
  std::chrono::steady_clock::duration latency{};
};

// What the assistant's tasks talk to: a Client, or a relay through another device.
class Provider {
 public:
  virtual ~Provider() = default;
  // The answer's pieces, then one Delta with `done` set when the reply completed.
  virtual base::Result<DeltaStream> Complete(const base::Context& ctx, const Request& request) = 0;
  virtual base::Result<Description> Describe(const base::Context& ctx) = 0;
  // Why the last stream ended without a Done delta; none when it completed (or still runs).
  virtual std::optional<base::Error> Err() const = 0;
};

class ReplyStream;

class Client : public Provider {
 public:
  // Trailing "/" of `base_url` are ignored; an empty key sends no Authorization header.
  Client(std::string base_url, std::string key, std::string model);
  ~Client() override;

  // Further top-level keys of every request body, replacing keys of the same name.
  void SetExtra(std::map<std::string, nlohmann::json> extra) { extra_ = std::move(extra); }
  void SetLimits(HttpLimits limits) { limits_ = limits; }

  base::Result<DeltaStream> Complete(const base::Context& ctx, const Request& request) override;
  base::Result<Description> Describe(const base::Context& ctx) override;
  std::optional<base::Error> Err() const override;

 private:
  friend class ReplyStream;
  struct ErrSlot;

  std::string base_url_;
  std::string key_;
  std::string model_;
  std::map<std::string, nlohmann::json> extra_;
  HttpLimits limits_;
  std::shared_ptr<ErrSlot> err_;  // shared with the stream readers, which may outlive the call
};

namespace internal {

// The request body: keys sorted, `extra` last and winning.
std::string RequestBody(const std::string& model, const Request& request,
                        const std::map<std::string, nlohmann::json>& extra);

}  // namespace internal

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_CLIENT_H_
