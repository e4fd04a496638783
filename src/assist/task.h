// The assistant's fixed tasks and the runner that drives one of them on a Provider.
//
//   Runner runner(client);
//   Ran ran = runner.Run(ctx, AnswerTask{question, passages}, SinkFunc([&](const Result& r) {
//     Show(r);   // each result the moment it is complete, while the reply streams
//   }));
//
// A Task gives the messages to send, a token limit and a Parser that turns the streamed reply
// into typed results; every parser ends with one Summary.
//
// Thread safety: Run blocks its caller until the reply ends and calls the sink only from there.
#ifndef TAVRY_ASSIST_TASK_H_
#define TAVRY_ASSIST_TASK_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assist/client.h"
#include "base/json_writer.h"

namespace tavry::assist {

inline const base::Error ErrReasoned =
    base::Error::New("the model spent its whole reply reasoning and never answered");

// A cited passage, as the front end shows it.
struct Citation {
  std::string rel;  // the note's vault-relative path
  std::string title;
  int64_t start = 0;
  int64_t end = 0;
};

struct Sentence {
  int index = 0;     // among kept sentences
  std::string text;  // without citation markers
  std::vector<Citation> cites;
};

struct Narration {
  int index = 0;
  std::string text;
  std::string who;  // lower-cased name the sentence begins with, or "you"
};

struct Cleaned {
  std::string text;
};

struct Summary {
  int sentences = 0;  // kept
  int dropped = 0;
  bool refused = false;
};

struct Refusal {};

using Result = std::variant<Sentence, Narration, Cleaned, Summary, Refusal>;

class Parser {
 public:
  virtual ~Parser() = default;
  // The results completed by the next piece of the reply.
  virtual std::vector<Result> Feed(std::string_view text) = 0;
  // The remaining results and, the first time only, a Summary last.
  virtual std::vector<Result> Finish() = 0;
};

class Task {
 public:
  virtual ~Task() = default;
  virtual int MaxTokens() const = 0;
  virtual std::vector<Message> Messages() const = 0;
  virtual std::unique_ptr<Parser> NewParser() const = 0;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Emit(const Result& result) = 0;
};

class SinkFunc : public Sink {
 public:
  explicit SinkFunc(std::function<void(const Result&)> f) : f_(std::move(f)) {}
  void Emit(const Result& result) override { f_(result); }

 private:
  std::function<void(const Result&)> f_;
};

struct RunStats {
  Usage usage;                                  // zero when the endpoint reported none
  std::chrono::steady_clock::duration total{};  // to the end of the parser's last results
  std::chrono::steady_clock::duration first{};  // to the first result; 0 when there was none
  bool done = false;                            // the provider delivered a completed reply
};

struct Ran {
  RunStats stats;
  std::optional<base::Error> error;
};

class Runner {
 public:
  explicit Runner(Provider& provider) : provider_(provider) {}

  // Sends the task at temperature 0 and hands every result to the sink as it completes. The error
  // is the context's once it ended, ErrReasoned for a completed reply that was all reasoning and
  // ran out of tokens, the provider's for a reply that did not complete.
  Ran Run(const base::Context& ctx, const Task& task, Sink& sink);

 private:
  Provider& provider_;
};

void WriteJson(base::JsonWriter& w, const Citation& c);
// {"kind": "sentence" | "narration" | "cleaned" | "summary" | "refusal", ...the fields}
void WriteJson(base::JsonWriter& w, const Result& r);

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_TASK_H_
