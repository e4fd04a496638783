// How session lines name devices, scopes and ages.
#ifndef TAVRY_VSYNC_SESSION_SESSION_LOG_H_
#define TAVRY_VSYNC_SESSION_SESSION_LOG_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace tavry::vsync {

// The first four bytes of an id as eight lower-case hex digits.
std::string ShortID(const std::array<uint8_t, 16>& id);
// A duration rounded to the nearest second in hours, minutes and seconds ("0s", "1m5s",
// "2h0m3s").
std::string AgeText(std::chrono::nanoseconds age);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SESSION_SESSION_LOG_H_
