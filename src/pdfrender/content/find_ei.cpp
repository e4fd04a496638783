#include "pdfrender/content/content.h"

namespace tavry::pdfrender::content::internal {
namespace {

// Binary image data rarely looks like text for long, while the operators after a real EI do.
bool PlausibleFollower(std::string_view bytes, size_t from) {
  const size_t end = std::min(bytes.size(), from + 32);
  for (size_t i = from; i < end; i++) {
    auto b = static_cast<uint8_t>(bytes[i]);
    if (b >= 0x80 || (b < 0x20 && !lex::IsSpace(b))) return false;
  }
  return true;
}

// /L as a number, else /Length as an integer when present; -1 for no hint.
int64_t LengthHint(const obj::Dict& dict) {
  obj::Object l = dict.Get("L");
  if (l.kind() == obj::Kind::kInt || l.kind() == obj::Kind::kReal) return l.Int().first;
  if (dict.Has("Length")) return dict.Get("Length").Int().first;
  return -1;
}

}  // namespace

size_t FindEI(std::string_view bytes, size_t start, const obj::Dict& dict) {
  const int64_t hint = LengthHint(dict);
  if (hint >= 0 && static_cast<uint64_t>(hint) <= bytes.size() - start) {
    size_t p = start + static_cast<size_t>(hint);
    while (p < bytes.size() && lex::IsSpace(static_cast<uint8_t>(bytes[p]))) p++;
    if (bytes.substr(p, 2) == "EI") return start + static_cast<size_t>(hint);
  }
  for (size_t d = bytes.find("EI", start); d != bytes.npos; d = bytes.find("EI", d + 2)) {
    if (d != start && !lex::IsSpace(static_cast<uint8_t>(bytes[d - 1]))) continue;
    if (d + 2 < bytes.size()) {
      auto after = static_cast<uint8_t>(bytes[d + 2]);
      if (!lex::IsSpace(after) && !lex::IsDelimiter(after)) continue;
    }
    if (!PlausibleFollower(bytes, d + 2)) continue;
    return d > start ? d - 1 : d;
  }
  return bytes.size();
}

}  // namespace tavry::pdfrender::content::internal
