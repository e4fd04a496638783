// A generated whiteboard for the benchmarks: `n` rectangles and ellipses in rows of 100, 40
// units apart.
#ifndef TAVRY_BENCH_MANY_ELEMENTS_H_
#define TAVRY_BENCH_MANY_ELEMENTS_H_

#include <string>
#include <vector>

#include "canvas/element.h"

inline std::vector<tavry::canvas::Element> ManyElements(int n) {
  std::vector<tavry::canvas::Element> out;
  for (int i = 0; i < n; i++) {
    tavry::canvas::Element e;
    e.id = "e" + std::to_string(i);
    e.kind = i % 2 == 0 ? "rect" : "ellipse";
    e.z = "a" + std::to_string(100000 + i);
    e.Set("p", std::to_string(i % 100 * 40) + "," + std::to_string(i / 100 * 40));
    e.Set("s", "30,20");
    e.Set("fill", "#3366cc");
    out.push_back(std::move(e));
  }
  return out;
}

#endif  // TAVRY_BENCH_MANY_ELEMENTS_H_
