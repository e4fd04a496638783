/*
 * Matches an error with base::Is against five transport errors, so one wrapped in further context
 * still counts as gone.
 */
#include "reconcile/coordinator/node_link.h"

namespace tavry::reconcile {

bool IsConnectionGone(const base::Error& err) {
  for (const base::Error& gone : {ErrNodeStreamEnded, ErrNodeUnexpectedEnd, ErrNodeConnectionClosed,
                                  ErrNodeNetwork, base::ErrDeadlineExceeded}) {
    if (base::Is(err, gone)) return true;
  }
  return false;
}

}  // namespace tavry::reconcile
