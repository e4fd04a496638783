// The text in which a note's attachment references are looked for: a text note's body; for a
// whiteboard its source, the picture sources of its image elements and page tiles written as
// href attributes, and every property value of every element, each on its own line.
//
//   std::vector<std::string> digests = notedoc::AssetDigestsIn(RefText(body, &board));
//
// Pure; any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_REF_TEXT_H_
#define TAVRY_RECONCILE_COORDINATOR_REF_TEXT_H_

#include <string>
#include <string_view>

#include "notedoc/board.h"

namespace tavry::reconcile {

// `board` is null for a text note, whose reference text is `body`.
std::string RefText(std::string_view body, const notedoc::Board* board);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_REF_TEXT_H_
