// Answers a reader's question from numbered passages of their notes, keeping only sentences the
// passages back: every sentence must cite given passages ("[c3]") and share enough words with
// them. A model that finds no answer replies "NOT_IN_NOTES", and the task reports a refusal.
//
// Thread safety: a task may be shared; each parser serves one reply on one thread.
#ifndef TAVRY_ASSIST_ANSWER_H_
#define TAVRY_ASSIST_ANSWER_H_

#include <string>
#include <vector>

#include "assist/task.h"

namespace tavry::assist {

struct Passage {
  int64_t id = 0;  // the number the reply cites
  std::string rel;
  std::string title;
  int64_t start = 0;
  int64_t end = 0;
  std::string text;
};

class AnswerTask : public Task {
 public:
  AnswerTask(std::string question, std::vector<Passage> passages)
      : question_(std::move(question)), passages_(std::move(passages)) {}

  int MaxTokens() const override { return 1500; }
  std::vector<Message> Messages() const override;
  std::unique_ptr<Parser> NewParser() const override;

 private:
  std::string question_;
  std::vector<Passage> passages_;
};

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_ANSWER_H_
