// A short test of an endpoint before the user relies on it: can its models be listed, does it
// answer a question that three fixed passages cover (with a citation), and does it decline one
// they do not cover.
//
//   Tested t = RunEndpointTest(client, "llama3");
//   Show(t.report.error.empty() ? "works" : t.report.error);
//
// At most three requests, one after the other: the model list, the covered question and the
// uncovered one, all within two minutes.
//
// Thread safety: any thread; the provider serves this call alone while it runs.
#ifndef TAVRY_ASSIST_ENDPOINT_TRIAL_H_
#define TAVRY_ASSIST_ENDPOINT_TRIAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assist/answer.h"
#include "assist/client.h"
#include "base/json_writer.h"

namespace tavry::assist {

inline constexpr char kCoveredQuestion[] = "what is the time to first paint";
inline constexpr char kUncoveredQuestion[] = "what is the hydration for the pasta dough";
inline constexpr char kReasonedAdvice[] =
    " — choose a model that does not think, or one that can be told not to (on Ollama: "
    "qwen3:4b-instruct rather than qwen3:4b)";

// The passages both questions are asked over.
const std::vector<Passage>& TrialPassages();

struct TestReport {
  bool reachable = false;           // the model list could be read
  std::vector<std::string> models;  // the endpoint's model names
  bool answered = false;            // the covered question was answered correctly
  bool refused = false;             // the uncovered question was declined
  int64_t ms = 0;                   // the covered question's whole run
  bool reasoned = false;            // either reply carried reasoning
  std::string error;                // what went wrong, for the user
  std::string sample;               // the answer to the covered question
};
void WriteJson(base::JsonWriter& w, const TestReport& r);

struct Tested {
  TestReport report;
  std::optional<base::Error> error;  // the failure that ended the test early, if one did
};

// Tests `provider` with `model` named on its requests. A judged shortcoming is only in the
// report's error; a failure to list the models or to run a question is returned as well.
Tested RunEndpointTest(Provider& provider, const std::string& model);

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_ENDPOINT_TRIAL_H_
