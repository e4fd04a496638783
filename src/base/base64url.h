// URL-safe Base64 without padding (the "-" and "_" alphabet), the form of texts that travel inside
// links and addresses:
//
//   std::string text = Base64UrlEncode(bytes);
//   auto back = FromBase64Url(text);   // the same bytes
//
// Thread safety: pure functions.
#ifndef TAVRY_BASE_BASE64URL_H_
#define TAVRY_BASE_BASE64URL_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::base {

std::string Base64UrlEncode(std::span<const uint8_t> bytes);

// Fails, saying why, for text with padding, a character outside the URL-safe alphabet (such as
// "+" or "/"), a length no encoding has, or unused low bits that are not zero: each byte string
// has exactly one text.
Result<std::vector<uint8_t>> FromBase64Url(std::string_view text);

}  // namespace tavry::base

#endif  // TAVRY_BASE_BASE64URL_H_
