/*
 * Answers an agent's question by searching the vault for passages and putting them to its
 * endpoints one after another until one gives a usable result. A shared count per runtime limits
 * how many questions run at once, and a fresh sink per endpoint collects the sentences and
 * citations.
 */
#include "tavry/host/assist_agent.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "app/shell.h"
#include "assist/answer.h"
#include "tavry/host/assist_targets.h"
#include "tavry/host/beside_runtime.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

constexpr auto kAgentAnswerWait = std::chrono::seconds(120);

// How many agents' questions a vault is answering now.
struct AgentQuestions {
  std::atomic<int> running{0};
};

// One of the vault's places for an agent's question, held while it lives.
class QuestionPlace {
 public:
  explicit QuestionPlace(std::shared_ptr<AgentQuestions> questions)
      : questions_(std::move(questions)) {
    // fetch_add returns the count before this question: with two running, the third gets 2, is not
    // below the limit of 2, and takes its own increment back. Adding first means two callers
    // cannot both claim the last place.
    taken_ = questions_->running.fetch_add(1) < kAgentQuestionsAtOnce;
    if (!taken_) questions_->running.fetch_sub(1);
  }
  ~QuestionPlace() {
    if (taken_) questions_->running.fetch_sub(1);
  }
  QuestionPlace(const QuestionPlace&) = delete;
  QuestionPlace& operator=(const QuestionPlace&) = delete;

  bool taken() const { return taken_; }

 private:
  std::shared_ptr<AgentQuestions> questions_;
  bool taken_ = false;
};

// Gathers one endpoint's answer: its sentences, each cited note once under its first title.
class AnswerSink : public assist::Sink {
 public:
  void Emit(const assist::Result& result) override {
    if (std::holds_alternative<assist::Refusal>(result)) {
      answer_.refused = true;
      return;
    }
    const auto* s = std::get_if<assist::Sentence>(&result);
    if (s == nullptr) return;
    answer_.sentences.push_back(s->text);
    for (const assist::Citation& c : s->cites) {
      // The set decides whether a note is new while the vector keeps the order of first citation;
      // later titles for the same note are dropped.
      if (cited_.insert(c.rel).second) answer_.cited.push_back({c.rel, c.title});
    }
  }

  app::Answer& answer() { return answer_; }

 private:
  app::Answer answer_;
  std::set<std::string> cited_;
};

}  // namespace

base::Result<app::Answer> AgentAsker::AskForAgent(
    std::string_view question, const std::function<bool(const std::string&)>& may) {
  if (rt_ == nullptr) return app::ErrNoVaultOpen;
  TAVRY_ASSIGN_OR_RETURN(AssistTargets to, ResolveAssist(rt_->Coordinator()));
  // Comes before a place is taken, so a vault whose assistant cannot run gives its reason rather
  // than the busy error.
  if (to.targets.empty()) return base::Error::New(to.reason);
  QuestionPlace place(BesideRuntime<AgentQuestions>(rt_));
  if (!place.taken()) return ErrAssistBusy;
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, svc_.Stored(WithRuntime({}, rt_)));
  vault::PageOptions options;
  options.keep = may;
  TAVRY_ASSIGN_OR_RETURN(std::vector<vault::Passage> found,
                         v->passages().Passages(question, options));
  // Nothing to answer from counts as a refusal, and no endpoint is asked.
  if (found.empty()) return app::Answer{{}, {}, true};
  const assist::AnswerTask task(std::string(question), TaskPassages(found));
  // The agent's own limit, not the caller's: an agent that hangs up does not cut a reply short.
  const base::Context ctx{{}, base::Context::Clock::now() + kAgentAnswerWait};
  std::optional<base::Error> last;
  for (const assist::Target& target : to.targets) {
    std::unique_ptr<assist::Provider> provider = ProviderFor(rt_, target);
    AnswerSink sink;
    const assist::Ran ran = assist::Runner(*provider).Run(ctx, task, sink);
    // Sentences gathered before an error are still returned as the answer, and a refusal without
    // an error is final too. Only an error with no sentences moves on to the next endpoint.
    if (!ran.error || !sink.answer().sentences.empty()) return std::move(sink.answer());
    last = ran.error;
  }
  return last.value_or(ErrNoModelAnswered);
}

}  // namespace tavry
