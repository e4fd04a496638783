/*
 * Collects pointers to the elements that are live and sorts those pointers, leaving the input
 * untouched.
 */
#include "canvas/live_order.h"

#include <algorithm>

namespace tavry::canvas {
namespace {

// The id breaks ties, so equal z values still give one fixed order.
bool Before(const Element& a, const Element& b) {
  if (a.z != b.z) return a.z < b.z;
  return a.id < b.id;
}

}  // namespace

std::vector<const Element*> LiveOrder(const std::vector<Element>& elements) {
  std::vector<const Element*> live;
  for (const Element& e : elements) {
    if (e.Live()) live.push_back(&e);
  }
  std::stable_sort(live.begin(), live.end(),
                   [](const Element* a, const Element* b) { return Before(*a, *b); });
  return live;
}

}  // namespace tavry::canvas
