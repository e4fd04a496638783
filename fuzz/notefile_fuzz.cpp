// Arbitrary titles and paths through the note-name helpers: nothing may crash, and a name made
// from a title is one a file system takes whole: no separator, no control character, no space or
// dot at either end, and at most 255 bytes with the longest note extension.
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/trim_space.h"
#include "base/utf8.h"
#include "notefile/notefile.h"

namespace {

using namespace tavry;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckName(std::string_view name) {
  Check(!name.empty() && name.size() + notefile::kMaxNoteExtBytes <= notefile::kMaxNameBytes);
  Check(name.find_first_of("/\\:*?\"<>|") == std::string_view::npos);
  Check(name.front() != '.' && name.back() != '.' && base::TrimSpace(name) == name);
  for (size_t i = 0; i < name.size();) {
    base::DecodedRune d = base::DecodeRune(name, i);
    Check(d.rune == base::kRuneError || u_charType(static_cast<UChar32>(d.rune)) != U_CONTROL_CHAR);
    i += d.width;
  }
  // A note named after the title is a note, and its name comes back from its path.
  std::string path = "dir/" + std::string(name) + ".md";
  Check(notefile::IsNote(path) && notefile::BaseName(path) == name);
  Check(notefile::NameForTitle(name) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckName(notefile::NameForTitle(text));
  std::vector<std::string> segments = notefile::LinkSegments(text);
  for (const std::string& s : segments) Check(s.find('/') == std::string::npos);
  std::string base = notefile::BaseName(text);
  Check(base.find('/') == std::string::npos || base == "/");
  (void)notefile::IsWhiteboard(text);
  return 0;
}
