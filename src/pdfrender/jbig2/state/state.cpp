/*
 * Builds the budget error in one place, so Check() and callers that detect exhaustion themselves
 * report it identically.
 */
#include "pdfrender/jbig2/state/state.h"

namespace tavry::jbig2::state {

base::Error WorkBudgetError() {
  return base::Error::Wrap("jbig2: work budget exceeded: ", ErrResourceBudgetExceeded);
}

base::Result<void> WorkBudget::Check() const {
  if (Exceeded()) return WorkBudgetError();
  return base::Ok();
}

}  // namespace tavry::jbig2::state
