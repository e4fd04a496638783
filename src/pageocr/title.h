// A title suggested from the recognised text of a scanned document's first page: the largest
// type near the top that reads as words, else the first line near the top that reads as a
// phrase, never an address or a salutation.
//
//   std::string t = Title(first_page_index);   // "" when no line qualifies
#ifndef TAVRY_PAGEOCR_TITLE_H_
#define TAVRY_PAGEOCR_TITLE_H_

#include <string>

#include "pagerender/index.h"

namespace tavry::pageocr {

std::string Title(const pagerender::Index& index);

}  // namespace tavry::pageocr

#endif  // TAVRY_PAGEOCR_TITLE_H_
