#include "pdfrender/font/font.h"

namespace tavry::pdfrender::font {

std::pair<uint32_t, int> Font::Next(std::string_view s) const {
  if (s.empty()) return {0, 0};
  return {static_cast<uint8_t>(s[0]), 1};
}

double Font::Width(uint32_t code) const {
  if (code < 256 && has_width[code]) return widths[code] / 1000;
  return missing_w / 1000;
}

int64_t Font::GID(uint32_t code) const { return code < 256 ? gids[code] : 0; }

std::pair<int64_t, bool> Font::Glyph(uint32_t code) const {
  int64_t gid = GID(code);
  if (gid < 0) return {0, false};
  return {gid, true};
}

std::string_view Font::GlyphName(uint32_t code) const {
  if (composite || code > 255) return {};
  return names[code];
}

geom::Path Font::Outline(int64_t gid) const {
  if (!prog) return {};
  {
    std::lock_guard lock(mu_);
    if (auto it = outlines_.find(gid); it != outlines_.end()) return it->second;
  }
  geom::Path path = prog->Outline(gid);
  std::lock_guard lock(mu_);
  outlines_.insert_or_assign(gid, path);
  return path;
}

std::pair<int, bool> Font::Units() const {
  if (!prog) return {1000, false};
  return prog->Units();
}

}  // namespace tavry::pdfrender::font
