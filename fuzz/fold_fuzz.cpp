// Arbitrary texts through folding, the analyzers, FoldIndex and snippets. Input: two bytes that
// pick a needle out of the folded text, then the text.
//
// Checks: folded texts and terms are valid UTF-8 and terms are never empty; a found span lies
// inside the text on code point boundaries, and looking the needle up again in just that span finds
// it covering the whole span; an ASCII text always finds a piece of its own folding; snippets are
// valid UTF-8 when the text is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "textindex/fold.h"
#include "textindex/snippet.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool OnBoundary(std::string_view s, int64_t at) {
  return at == 0 || at == static_cast<int64_t>(s.size()) ||
         (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80 || !tavry::base::ValidUTF8(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string folded = tavry::textindex::Fold(text);
  Check(tavry::base::ValidUTF8(folded));
  for (const std::string& t : tavry::textindex::Stemmed(text))
    Check(!t.empty() && tavry::base::ValidUTF8(t));

  size_t from = folded.empty() ? 0 : data[0] % folded.size();
  const std::string needle = folded.substr(from, data[1] % 16);
  const tavry::textindex::FoldSpan span = tavry::textindex::FoldIndex(text, needle);
  if (needle.empty()) {
    Check(span == tavry::textindex::FoldSpan{0, 0});
  } else if (span.start >= 0) {
    Check(span.start < span.end && span.end <= static_cast<int64_t>(text.size()));
    Check(OnBoundary(text, span.start) && OnBoundary(text, span.end));
    std::string_view covered = text.substr(span.start, span.end - span.start);
    tavry::textindex::FoldSpan again = tavry::textindex::FoldIndex(covered, needle);
    Check(again.start == 0 && again.end == static_cast<int64_t>(covered.size()));
  } else {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    Check(!ascii);
    Check(span.end == -1);
  }

  const bool valid = tavry::base::ValidUTF8(text);
  std::string snippet = tavry::textindex::SnippetIn(text, {needle}).snippet;
  Check(!valid || tavry::base::ValidUTF8(snippet));
  std::string passage = tavry::textindex::SpanSnippet(text, data[0], data[0] + data[1]);
  Check(!valid || tavry::base::ValidUTF8(passage));
  return 0;
}
