// The wall clock in the unit the formats store: milliseconds since the Unix epoch.
#ifndef TAVRY_BASE_CLOCK_H_
#define TAVRY_BASE_CLOCK_H_

#include <chrono>
#include <cstdint>

namespace tavry::base {

inline int64_t NowUnixMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_CLOCK_H_
