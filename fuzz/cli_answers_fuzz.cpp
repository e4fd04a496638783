// The door's answers as the command line shows them to a person: whatever the bytes, what is
// printed holds no control character but tab and line feed and is valid UTF-8, so a note's text
// cannot drive the terminal; and a refusal's text is never longer than the 4 KiB it is read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "cli/answers.h"
#include "cli/read_words.h"

namespace {

void CheckShown(std::string_view shown) {
  if (!tavry::base::ValidUTF8(shown)) std::abort();
  for (size_t at = 0; at < shown.size();) {
    auto [rune, width] = tavry::base::DecodeRune(shown, at);
    bool control = rune < 0x20 || (rune >= 0x7f && rune <= 0x9f);
    if (control && rune != '\t' && rune != '\n') std::abort();
    at += width;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  CheckShown(tavry::cli::ForTerminal(body));
  for (std::string_view word : {"ls", "log", "graph", "search", "changes", "status"}) {
    std::ostringstream out;
    tavry::cli::PrintHuman(word, body, out);
    CheckShown(out.str());
  }
  if (tavry::cli::ErrorText(body).size() > 4096) std::abort();
  return 0;
}
