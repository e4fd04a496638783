// Whether this build runs under AddressSanitizer, where every allocation and memory access costs
// several times as much: tests that walk many files or large inputs take fewer of them there.
#ifndef TAVRY_BASE_SANITIZER_H_
#define TAVRY_BASE_SANITIZER_H_

namespace tavry::base {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace tavry::base

#endif  // TAVRY_BASE_SANITIZER_H_
