// Build versions as reports carry them.
//
//   CleanVersion("1.4 beta (2)")   // "1.4-beta-2-"
//
// Thread safety: a pure function.
#ifndef TAVRY_TELEMETRY_VERSION_H_
#define TAVRY_TELEMETRY_VERSION_H_

#include <string>
#include <string_view>

namespace tavry::telemetry {

inline constexpr std::string_view kUnknownVersion = "unknown";

// Every run of bytes other than ASCII letters, digits, ".", "+", "_" and "-" becomes one "-" (the
// text is not trimmed first), then at most the first 64 bytes are kept; an empty result is
// "unknown". The result always passes the hub's version rule.
std::string CleanVersion(std::string_view version);

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_VERSION_H_
