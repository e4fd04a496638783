#include "telemetry/cut.h"

#include "base/utf8.h"

namespace tavry::telemetry {

std::string ValidRuns(std::string_view text) {
  if (base::ValidUTF8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool in_bad_run = false;
  for (size_t i = 0; i < text.size();) {
    base::DecodedRune d = base::DecodeRune(text, i);
    // A real U+FFFD in the text decodes to three bytes; only one-byte errors are bad bytes.
    bool bad = d.rune == base::kRuneError && d.width == 1;
    if (bad) {
      if (!in_bad_run) base::AppendRune(out, base::kRuneError);
    } else {
      out.append(text.substr(i, d.width));
    }
    in_bad_run = bad;
    i += d.width;
  }
  return out;
}

std::string Cut(std::string_view text, size_t limit) {
  std::string out = ValidRuns(text);
  if (out.size() <= limit) return out;
  size_t end = limit;
  // Continuation bytes are 10xxxxxx; stepping back over them lands on the start of the
  // character that the limit would split, which is dropped whole.
  while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
  out.resize(end);
  return out;
}

}  // namespace tavry::telemetry
