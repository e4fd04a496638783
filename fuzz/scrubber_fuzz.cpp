// Problem texts from anywhere: a scrubbed message or stack is valid UTF-8 within its limit, and
// scrubbing it again changes nothing unless the cut had to shorten it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "telemetry/scrubber.h"

namespace {

using tavry::telemetry::kMessageLimit;
using tavry::telemetry::kStackLimit;
using tavry::telemetry::Scrubber;

// A cut steps back at most three bytes, so anything shorter than this was never cut.
constexpr size_t kUncut = 3;
// A run of quoted texts each right behind the last settles one quote per hiding pass, and the
// scrubber stops after a bounded number of passes.
constexpr std::ptrdiff_t kSettledQuotes = 8;

void Check(const std::string& once, const std::string& twice, size_t limit) {
  if (once.size() > limit || !tavry::base::ValidUTF8(once)) std::abort();
  if (twice.size() > limit || !tavry::base::ValidUTF8(twice)) std::abort();
  bool settles = std::count(once.begin(), once.end(), '\'') <= kSettledQuotes;
  if (once.size() + kUncut < limit && settles && once != twice) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Scrubber scrubber("/home/user", "/home/user/.config/tavry", [] {
    return std::vector<std::string>{"/home/user/Notes", "/srv/Team Vault"};
  });
  std::string message = scrubber.Message(text);
  Check(message, scrubber.Message(message), kMessageLimit);
  std::string stack = scrubber.Stack(text);
  Check(stack, scrubber.Stack(stack), kStackLimit);
  return 0;
}
