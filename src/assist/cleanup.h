// Tidies a block of dictated or pasted text: punctuation, capitals and paragraphs, optionally
// to-do sentences turned into task lines. The reply goes back into the reader's note, so it is
// accepted only when it is a reflow of the input (the same words, give or take a few);
// otherwise the task reports a refusal.
//
// Thread safety: a task may be shared; each parser serves one reply on one thread.
#ifndef TAVRY_ASSIST_CLEANUP_H_
#define TAVRY_ASSIST_CLEANUP_H_

#include <string>
#include <string_view>

#include "assist/task.h"

namespace tavry::assist {

class CleanupTask : public Task {
 public:
  CleanupTask(std::string text, bool tasks) : text_(std::move(text)), tasks_(tasks) {}

  // About two tokens per four bytes of text plus room: 400 to 4,000.
  int MaxTokens() const override;
  std::vector<Message> Messages() const override;
  std::unique_ptr<Parser> NewParser() const override;

 private:
  std::string text_;
  bool tasks_;
};

// Whether `output` has the words of `input`, give or take 12% of them plus two. Words of up to
// three characters do not count, unless they hold a digit; a number lost or added is never a
// reflow (with the slack alone "meet at 10" could become "meet at 11" in the note).
bool IsReflow(std::string_view input, std::string_view output);

namespace internal {

// The reply without a leading "<think>...</think>" block.
std::string_view StripThink(std::string_view reply);

}  // namespace internal

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_CLEANUP_H_
