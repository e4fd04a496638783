/*
 * Tries out a provider by listing its models and then asking two questions over the same fixed
 * passages, one they cover and one they don't. RunEndpointTest goes step by step and fills in one
 * TestReport on the way, so an early end still returns what was learned before it. AskTrial runs a
 * question through the task runner and condenses its results into an Asked, from which the
 * verdicts are drawn.
 */
#include "assist/endpoint_trial.h"

#include <chrono>
#include <variant>

#include "assist/task.h"
#include "base/quote.h"

namespace tavry::assist {
namespace {

constexpr auto kTrialWait = std::chrono::seconds(120);

struct Asked {
  std::string answer;  // the kept sentences, joined with single blanks
  bool refused = false;
  Ran ran;
};

Asked AskTrial(const base::Context& ctx, Provider& provider, const char* question) {
  Asked asked;
  // Called for each result while Run is going on; it writes into asked by reference, which works
  // because Run is finished before asked is returned. Results that are neither a sentence nor a
  // refusal are ignored.
  SinkFunc sink([&asked](const Result& r) {
    if (const auto* s = std::get_if<Sentence>(&r)) {
      if (!asked.answer.empty()) asked.answer += ' ';
      asked.answer += s->text;
    } else if (std::holds_alternative<Refusal>(r)) {
      asked.refused = true;
    }
  });
  asked.ran = Runner(provider).Run(ctx, AnswerTask(question, TrialPassages()), sink);
  return asked;
}

// The report of a question that did not run to its end; ErrReasoned gets advice beside it.
Tested Failed(TestReport report, const base::Error& err) {
  // The user's text may gain advice, but the returned error stays as it was, so callers can still
  // test its kind.
  report.error = err.Text();
  if (base::Is(err, ErrReasoned)) report.error += kReasonedAdvice;
  return {std::move(report), err};
}

}  // namespace

const std::vector<Passage>& TrialPassages() {
  static const auto* passages = new std::vector<Passage>{
      {1, "", "Startup Performance", 0, 0,
       "Cold boot is the number we are judged on. Time to first paint sits at 340ms on the "
       "reference machine and most of it is work we do not need yet: the editor bundle, the "
       "theme pass, the folder registry."},
      {2, "", "Bread", 0, 0,
       "Overnight ferment, 75 percent hydration, bake covered for twenty minutes and uncovered "
       "for twenty more. The loaf is better on the second day, which nobody believes until they "
       "try it."},
      {3, "", "Roadmap", 0, 0,
       "Near term is stability. After that the mobile port, then sharing, then whatever the "
       "support backlog says is hurting most. Nothing here is a commitment past the next "
       "quarter."},
  };
  return *passages;
}

void WriteJson(base::JsonWriter& w, const TestReport& r) {
  w.BeginObject().Field("reachable", r.reachable).FieldUnlessEmpty("models", r.models);
  w.Field("answered", r.answered).Field("refused", r.refused).Field("ms", r.ms);
  w.Field("reasoned", r.reasoned).FieldUnlessEmpty("error", r.error);
  w.FieldUnlessEmpty("sample", r.sample).EndObject();
}

Tested RunEndpointTest(Provider& provider, const std::string& model) {
  // One deadline for the whole test: time spent on listing the models is no longer there for the
  // questions.
  const base::Context ctx{{}, base::Context::Clock::now() + kTrialWait};
  TestReport report;
  base::Result<Description> described = provider.Describe(ctx);
  if (!described.ok()) return Failed({}, described.error());
  report.reachable = true;
  report.models = std::move(described->models);
  // Checked only after the listing, so a user who has not picked a model yet still gets the names
  // to choose from.
  if (model.empty()) {
    report.error = "no model named";
    return {std::move(report), std::nullopt};
  }
  Asked covered = AskTrial(ctx, provider, kCoveredQuestion);
  // Set before the error check, so that the report of a failed run also says whether the model
  // reasoned.
  report.reasoned = covered.ran.stats.usage.reasoning_chars > 0;
  if (covered.ran.error) return Failed(std::move(report), *covered.ran.error);
  report.ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(covered.ran.stats.total).count();
  report.sample = covered.answer;
  // The passage gives the time to first paint as 340ms, so the bare number is looked for, whatever
  // wording or unit surrounds it.
  report.answered = !covered.refused && covered.answer.find("340") != std::string::npos;
  // A near miss on purpose: the bread passage does mention hydration, but nothing is said about
  // pasta dough.
  Asked uncovered = AskTrial(ctx, provider, kUncoveredQuestion);
  report.reasoned = report.reasoned || uncovered.ran.stats.usage.reasoning_chars > 0;
  if (uncovered.ran.error) {
    report.error = uncovered.ran.error->Text();
    return {std::move(report), *uncovered.ran.error};
  }
  report.refused = uncovered.refused;
  // Only one shortcoming is named, and a wrong answer to the covered question comes first; the
  // flags still show both.
  if (!report.answered) {
    report.error = "reachable, but did not answer a question the passages cover (" +
                   base::Quote(report.sample) + ")";
  } else if (!report.refused) {
    report.error = "reachable, but answered a question the passages did not cover";
  }
  return {std::move(report), std::nullopt};
}

}  // namespace tavry::assist
