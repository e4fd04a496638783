// Order keys: short texts over "0123456789abcdefghijklmnopqrstuvwxyz" compared byte-wise, which
// order the elements of a board and the entries of a note's properties.
//
//   Between("", "")    // "i"
//   Between("a", "b")  // "ai"
//   Between("", "1")   // "0i"
#ifndef TAVRY_CANVAS_ORDER_KEY_H_
#define TAVRY_CANVAS_ORDER_KEY_H_

#include <string>
#include <string_view>

namespace tavry::canvas {

// A key after `low` and, when `high` is not empty and sorts after `low`, before `high`; an empty
// bound is open. Keys made here never end in "0". For keys holding characters outside the
// alphabet the result follows the same digit rules and need not sort between them.
std::string Between(std::string_view low, std::string_view high);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_ORDER_KEY_H_
