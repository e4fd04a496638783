/*
 * Reduces a build version in one pass to the characters a report may carry, with a limit on the
 * bytes written rather than read.
 */
#include "telemetry/version.h"

namespace tavry::telemetry {
namespace {

constexpr size_t kMaxVersionBytes = 64;

bool Kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '+' || c == '_' || c == '-';
}

}  // namespace

std::string CleanVersion(std::string_view version) {
  std::string out;
  for (size_t i = 0; i < version.size() && out.size() < kMaxVersionBytes; ++i) {
    if (Kept(version[i])) {
      out += version[i];
      continue;
    }
    // One dash covers the run: the inner loop stops on its last byte, so " (" gives a single "-".
    out += '-';
    while (i + 1 < version.size() && !Kept(version[i + 1])) ++i;
  }
  return out.empty() ? std::string(kUnknownVersion) : out;
}

}  // namespace tavry::telemetry
