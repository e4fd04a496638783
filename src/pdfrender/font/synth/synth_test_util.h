// A glyph source for tests of page fonts: a list of outlines, glyph id k being entry k, at the
// units per em given (nothing: a source that cannot serve page fonts).
#ifndef TAVRY_PDFRENDER_FONT_SYNTH_SYNTH_TEST_UTIL_H_
#define TAVRY_PDFRENDER_FONT_SYNTH_SYNTH_TEST_UTIL_H_

#include <optional>
#include <utility>
#include <vector>

#include "pdfrender/display/display.h"

namespace tavry::pdfrender::font::synth::testing {

struct PathSource : display::GlyphSource {
  std::vector<geom::Path> paths;  // ids past the end have no outline
  std::optional<std::pair<int, bool>> units = std::pair(1000, false);

  geom::Path Outline(int64_t gid) const override {
    return gid >= 0 && static_cast<size_t>(gid) < paths.size() ? paths[static_cast<size_t>(gid)]
                                                               : geom::Path{};
  }
  std::optional<std::pair<int, bool>> AtlasUnits() const override { return units; }
};

}  // namespace tavry::pdfrender::font::synth::testing

#endif  // TAVRY_PDFRENDER_FONT_SYNTH_SYNTH_TEST_UTIL_H_
