// A Session for tests that answers each Run with the next queued result and records what it was
// given. The script is shared, so a test still reads it after handing the session away.
#ifndef TAVRY_DICTATION_SCRIPTED_SESSION_TEST_UTIL_H_
#define TAVRY_DICTATION_SCRIPTED_SESSION_TEST_UTIL_H_

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dictation/model.h"

namespace tavry::dictation::testing {

// One Run's answer: its outputs, or a failure with `error` as its text.
struct Reply {
  std::vector<Tensor> tensors;
  std::optional<std::string> error;
};

struct Script {
  std::deque<Reply> outputs;                // one per Run; an empty queue fails the run
  std::vector<std::vector<Tensor>> inputs;  // every Run's inputs, in order
  std::map<std::string, std::string> metadata;
  std::vector<std::vector<int64_t>> input_dims, output_dims;
  int closes = 0;
};

class ScriptedSession : public Session {
 public:
  explicit ScriptedSession(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  base::Result<void> Close() override {
    ++script_->closes;
    return base::Ok();
  }
  std::vector<std::vector<int64_t>> Inputs() const override { return script_->input_dims; }
  std::map<std::string, std::string> Metadata() const override { return script_->metadata; }
  std::vector<std::vector<int64_t>> Outputs() const override { return script_->output_dims; }
  base::Result<std::vector<Tensor>> Run(const std::vector<Tensor>& inputs) override {
    script_->inputs.push_back(inputs);
    if (script_->outputs.empty()) return base::Error::New("scripted session: no output queued");
    Reply reply = std::move(script_->outputs.front());
    script_->outputs.pop_front();
    if (reply.error) return base::Error::New(*reply.error);
    return std::move(reply.tensors);
  }

 private:
  std::shared_ptr<Script> script_;
};

}  // namespace tavry::dictation::testing

#endif  // TAVRY_DICTATION_SCRIPTED_SESSION_TEST_UTIL_H_
