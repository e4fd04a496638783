#include "vsync/ids/frontier.h"

#include <algorithm>

#include "base/crypto.h"

namespace tavry::vsync {

std::string FormatFrontier(const Heads& heads) {
  std::string out;
  out.reserve(heads.size() * 65);
  for (const Hash32& h : heads) {
    if (!out.empty()) out += ',';
    base::AppendHex(out, h);
  }
  return out;
}

Heads ParseFrontier(std::string_view text) {
  Heads out;
  if (text.empty()) return out;
  // Each item takes 65 characters with its comma, so the text itself bounds the list.
  out.reserve(text.size() / 65 + 1);
  for (;;) {
    const size_t comma = text.find(',');
    std::optional<std::vector<uint8_t>> bytes = base::FromHex(text.substr(0, comma));
    if (!bytes || bytes->size() != 32) return {};
    Hash32& h = out.emplace_back();
    std::copy(bytes->begin(), bytes->end(), h.begin());
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace tavry::vsync
