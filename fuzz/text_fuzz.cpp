// Arbitrary bytes through the text helpers: nothing may crash, and the helpers' own invariants
// hold. The input is two paths split at the first NUL.
//
// Paths: CleanPath is idempotent and never climbs above the root (a rooted path keeps no "..", a
// relative one only leading ".."s); a clean path is the join of its directory and its base; the
// extension is that of the base; JoinPath cleans the joined text. UTF-8: ValidUTF8 says exactly
// whether decoding meets an invalid byte, and a valid text re-encodes to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/floats.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace {

using namespace tavry::base;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every element of a clean path: no empty or "." element (unless the path is "."), no trailing
// slash (unless it is "/"), and ".." only at the front of a relative path.
void CheckCleanShape(const std::string& clean) {
  if (clean == "." || clean == "/") return;
  Check(!clean.empty() && clean.back() != '/');
  const bool rooted = clean[0] == '/';
  bool leading = !rooted;
  for (size_t i = rooted ? 1 : 0; i <= clean.size();) {
    size_t end = std::min(clean.find('/', i), clean.size());
    std::string_view elem = std::string_view(clean).substr(i, end - i);
    Check(!elem.empty() && elem != ".");
    if (elem == "..") {
      Check(leading);
    } else {
      leading = false;
    }
    i = end + 1;
  }
}

void CheckPath(std::string_view p, std::string_view other) {
  std::string clean = CleanPath(p);
  Check(CleanPath(clean) == clean);
  Check((clean[0] == '/') == (!p.empty() && p[0] == '/'));
  CheckCleanShape(clean);
  Check(JoinPath(DirPath(clean), BasePath(clean)) == clean);
  Check(ExtPath(clean) == ExtPath(BasePath(clean)));
  std::string_view ext = ExtPath(p);
  Check(p.ends_with(ext) && ext.find('/') == std::string_view::npos);
  Check(ext.empty() || ext[0] == '.');
  if (!p.empty() && !other.empty()) {
    Check(JoinPath(p, other) == CleanPath(std::string(p) + "/" + std::string(other)));
  }
}

void CheckUTF8(std::string_view text) {
  bool valid = true;
  std::string again;
  size_t runes = 0;
  for (size_t i = 0; i < text.size(); runes++) {
    DecodedRune d = DecodeRune(text, i);
    valid = valid && !(d.rune == kRuneError && d.width == 1);
    AppendRune(again, d.rune);
    i += d.width;
  }
  Check(runes == RuneCount(text));
  Check(ValidUTF8(text) == valid);
  if (valid) Check(again == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)Quote(text);
  size_t nul = text.find('\0');
  std::string_view first = text.substr(0, nul);
  std::string_view second = nul == std::string_view::npos ? "" : text.substr(nul + 1);
  CheckPath(first, second);
  CheckPath(second, first);
  CheckUTF8(text);
  Result<double> parsed = ParseFloat(text);
  if (parsed.ok() && *parsed == *parsed) {
    Result<double> again = ParseFloat(FormatFloatG(*parsed));
    Check(again.ok() && *again == *parsed);
  }
  return 0;
}
