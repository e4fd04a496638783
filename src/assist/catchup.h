// Tells a reader in a few sentences what others (and they themselves, on other devices) changed
// in one note since they last read it. Every sentence of the reply begins with a person's name;
// sentences that name nobody, or that stray from the changed lines, are dropped.
//
// Thread safety: a task may be shared; each parser serves one reply on one thread.
#ifndef TAVRY_ASSIST_CATCHUP_H_
#define TAVRY_ASSIST_CATCHUP_H_

#include <string>
#include <vector>

#include "assist/task.h"
#include "base/time_layout.h"

namespace tavry::assist {

// One person's changes.
struct Edit {
  std::string who;   // the name shown to the reader; exactly "you" for the reader
  int64_t when = 0;  // the latest change, Unix milliseconds; 0 when unknown
  std::vector<std::string> added;
  std::vector<std::string> removed;
};

// The current time and the zone its days are counted in.
struct Now {
  int64_t unix_ms = 0;
  base::Zone zone = base::Zone::kLocal;
};

class CatchupTask : public Task {
 public:
  CatchupTask(std::string title, std::vector<Edit> edits, Now now)
      : title_(std::move(title)), edits_(std::move(edits)), now_(now) {}

  int MaxTokens() const override { return 1500; }
  std::vector<Message> Messages() const override;
  std::unique_ptr<Parser> NewParser() const override;

 private:
  std::string title_;
  std::vector<Edit> edits_;
  Now now_;
};

namespace internal {

// "at some point" for 0, "today", "yesterday", a weekday within the week, else "5 March".
std::string RelativeDay(int64_t unix_ms, const Now& now);

// The English name of the changed lines' language when it is English, German, French or
// Italian; "" otherwise.
std::string_view EditsLanguageName(const std::vector<Edit>& edits);

}  // namespace internal

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_CATCHUP_H_
