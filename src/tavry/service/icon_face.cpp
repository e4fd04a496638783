#include "tavry/service/icon_face.h"

#include <fmt/format.h>

#include <cmath>

#include "appicon/appicon.h"
#include "tavry/config/identity.h"

namespace tavry {
namespace {

constexpr double kNeutralHue = 260;

}  // namespace

std::string IconFace::Key() const {
  // Rounded as the face's hue is everywhere (halves upward), then wrapped so that a hue a
  // little below 0 or at 359.6 names the same face as 0.
  int64_t degrees = static_cast<int64_t>(std::isfinite(hue) ? hue + 0.5 : 0) % 360;
  if (degrees < 0) degrees += 360;
  return fmt::format("{}-t{:03d}-{}", Identity().program_name, degrees, dark ? "d" : "l");
}

std::string IconName() { return Identity().program_name + "-face"; }

void WriteJson(base::JsonWriter& w, const AppIconFace& f) {
  w.BeginObject()
      .Field("png", f.png)
      .Field("accent", f.accent)
      .Field("bucket", f.bucket)
      .Field("neutral", f.neutral)
      .Field("name", f.name)
      .EndObject();
}

AppIconFace AppIconFaceFor(double hue, bool own, bool dark) {
  if (!(hue >= 0 && hue < 360)) {
    hue = kNeutralHue;
    own = false;
  }
  IconFace face{hue, dark, own};
  theme::IconPalette colours = face.Palette();
  std::vector<uint8_t> png = appicon::PNG({.size = 128, .colors = colours});
  AppIconFace out;
  out.png = base::Base64Encode(png);
  out.accent = theme::HexColour(colours.swatch);
  out.bucket = static_cast<int64_t>(15 + hue) / 30 * 30 % 360;
  out.neutral = hue == kNeutralHue;
  out.name = face.Key();
  return out;
}

}  // namespace tavry
