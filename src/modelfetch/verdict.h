// Whether a download may start: the space it needs against the space free, and the network.
//
//   Verdict v = JudgeNeed(600 << 20, free, metered);
//   if (!v.Allowed()) return WaitErrorOf(v);   // never a failure: the caller asks again later
//   if (!v.Auto() && !user_agreed) return WaitErrorOf(v);
#ifndef TAVRY_MODELFETCH_VERDICT_H_
#define TAVRY_MODELFETCH_VERDICT_H_

#include <cstdint>

#include "base/error.h"

namespace tavry::modelfetch {

struct Verdict {
  int64_t need = 0;       // bytes still to download; -1 when a size is undeclared
  int64_t free = 0;       // bytes free; -1 when unknown
  bool no_space = false;  // less than the reserve would remain
  bool large = false;     // more than the large share of the free space
  bool metered = false;

  // May start without asking anybody.
  bool Auto() const { return !no_space && !large && !metered; }
  // May start once the user agreed.
  bool Allowed() const { return !no_space; }
};

// The verdict on `need` bytes with `free` bytes free: space and size are judged only when both
// are known (0 or more).
Verdict JudgeNeed(int64_t need, int64_t free, bool metered);

// A download that waits for space, for approval of its size or for an unmetered network; never a
// failure. Find it with base::As<WaitError>(err).
class WaitError : public base::ErrorNode {
 public:
  explicit WaitError(const Verdict& verdict);
  const Verdict& verdict() const { return verdict_; }

 private:
  Verdict verdict_;
};

// The error holding `verdict`, with the text for the first of its flags that holds: no space,
// large (and metered), metered.
base::Error WaitErrorOf(const Verdict& verdict);

}  // namespace tavry::modelfetch

#endif  // TAVRY_MODELFETCH_VERDICT_H_
