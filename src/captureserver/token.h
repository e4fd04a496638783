// The capture token the browser extension presents, and the check of what a request presents.
//
//   std::string t = NewCaptureToken();          // "3f0c…", 32 lower-case hex digits
//   if (!TokenMatches(req.Header("x-tavry-capture"), t)) return Forbidden();
//
// Thread safety: pure functions.
#ifndef TAVRY_CAPTURESERVER_TOKEN_H_
#define TAVRY_CAPTURESERVER_TOKEN_H_

#include <string>
#include <string_view>

namespace tavry::captureserver {

// 16 bytes of the system's secure random source as 32 lower-case hexadecimal digits.
std::string NewCaptureToken();

// Whether `got` has the token's length and equals it; equal-length texts take the same time
// wherever they differ.
bool TokenMatches(std::string_view got, std::string_view token);

}  // namespace tavry::captureserver

#endif  // TAVRY_CAPTURESERVER_TOKEN_H_
