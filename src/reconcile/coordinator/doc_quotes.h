// Quoting the passage a highlight mark covers on a page of a document whiteboard (an imported
// PDF or captured page), and reading whole attachments for it.
#ifndef TAVRY_RECONCILE_COORDINATOR_DOC_QUOTES_H_
#define TAVRY_RECONCILE_COORDINATOR_DOC_QUOTES_H_

#include <cstdint>
#include <string>

#include "base/error.h"

namespace tavry::reconcile {

inline const base::Error ErrNoTextToQuote =
    base::Error::New("reconcile: that mark has no text to quote");
inline const base::Error ErrAssetDamaged =
    base::Error::New("the attachment's stored bytes do not match its size");

struct Quote {
  std::string text;
  int64_t page = 0;  // the page's number; 0 on a picture or a page without one
  std::string mark;
};

// A page's text index holds a few boxes per character of the page: larger ones are not an index
// this program wrote.
inline constexpr int64_t kMaxIndexBytes = int64_t{64} << 20;

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_DOC_QUOTES_H_
