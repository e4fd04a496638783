// Elements for tests, made in one line.
#ifndef TAVRY_CANVAS_ELEMENT_TEST_UTIL_H_
#define TAVRY_CANVAS_ELEMENT_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <utility>

#include "canvas/element.h"

namespace tavry::canvas {

// Takes its arguments by value and moves them in, so callers can pass temporaries without copies.
// A del left at 0 makes an element that Live keeps.
inline Element MakeElement(std::string id, std::string kind, std::string z, Props props,
                           int64_t del = 0) {
  Element e;
  e.id = std::move(id);
  e.kind = std::move(kind);
  e.z = std::move(z);
  e.props = std::move(props);
  e.del = del;
  return e;
}

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_ELEMENT_TEST_UTIL_H_
