// The fingerprint that tells one recorded problem from another: the same fault met again at
// another line, column or address gets the same one.
//
//   Fingerprint("error", "go", "index: bad block at 0x7f3a", "f()\n\tindex.cpp:41")
//   // 24 lower-case hexadecimal digits
//
// Thread safety: a pure function.
#ifndef TAVRY_TELEMETRY_FINGERPRINT_H_
#define TAVRY_TELEMETRY_FINGERPRINT_H_

#include <string>
#include <string_view>

namespace tavry::telemetry {

inline constexpr size_t kFingerprintStackLines = 8;

// The first 12 bytes, in hexadecimal, of the SHA-256 of the kind, the source, the message and the
// first kFingerprintStackLines lines of the stack, each followed by a zero byte, after removing
// line and column numbers behind a colon (":41", ":41:7"), "+0x" offsets and "0x" addresses from
// the message and those lines.
std::string Fingerprint(std::string_view kind, std::string_view source, std::string_view message,
                        std::string_view stack);

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_FINGERPRINT_H_
