/*
 * The message and the top of the stack are stripped of places, then hashed with the kind and
 * source, and the digest is shortened to hexadecimal text.
 */
#include "telemetry/fingerprint.h"

#include <re2/re2.h>

#include "base/crypto.h"
#include "base/sha256.h"

namespace tavry::telemetry {
namespace {

constexpr size_t kFingerprintBytes = 12;

std::string WithoutPlaces(std::string_view text) {
  // The \b keeps digits that run into a word: "a.cpp:41:7" becomes "a.cpp", but ":41x" stays.
  static const re2::RE2 kPlaces(R"(:\d+(:\d+)?\b|\+0x[0-9a-f]+|0x[0-9a-f]+)");
  std::string out(text);
  re2::RE2::GlobalReplace(&out, kPlaces, "");
  return out;
}

std::string_view FirstLines(std::string_view text, size_t n) {
  size_t end = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t nl = text.find('\n', end);
    if (nl == std::string_view::npos) return text;
    end = nl + 1;
  }
  // Here end is just past the nth newline, which is dropped: "a\nb\nc" with n = 2 gives "a\nb".
  return text.substr(0, end - 1);
}

}  // namespace

std::string Fingerprint(std::string_view kind, std::string_view source, std::string_view message,
                        std::string_view stack) {
  // The explicit length of 1 is needed, as a view built from a C string would stop at the zero.
  static constexpr char kZero[1] = {0};
  const std::string_view zero(kZero, 1);
  const std::string cleaned_message = WithoutPlaces(message);
  const std::string cleaned_stack = WithoutPlaces(FirstLines(stack, kFingerprintStackLines));
  base::Sha256 h;
  for (std::string_view part : {kind, zero, source, zero, std::string_view(cleaned_message), zero,
                                std::string_view(cleaned_stack), zero}) {
    h.Update(part);
  }
  base::Sha256Digest d = h.Final();
  return base::Hex(base::ByteSpan(d.data(), kFingerprintBytes));
}

}  // namespace tavry::telemetry
