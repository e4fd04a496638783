// A face of the application icon: a hue in the light or dark look, and what the page is told of
// it. Faces with equal keys draw the same picture.
//
//   IconFace f{.hue = 259.6, .dark = true};
//   f.Key();                       // "tavry-t260-d" under the program name tavry
//   AppIconFaceFor(-1, true, false) // hue 260, neutral, own false
//
// Pure functions; safe from any thread.
#ifndef TAVRY_TAVRY_SERVICE_ICON_FACE_H_
#define TAVRY_TAVRY_SERVICE_ICON_FACE_H_

#include <cstdint>
#include <string>

#include "base/json_writer.h"
#include "theme/palette.h"

namespace tavry {

struct IconFace {
  double hue = 260;
  bool dark = false;
  bool own = false;  // the hue is the vault's own; reaches only the install's log line

  // The program name, "-t", the hue rounded to whole degrees modulo 360 in three digits, "-d"
  // or "-l".
  std::string Key() const;
  theme::IconPalette Palette() const { return theme::IconFor(dark, false, hue); }
};

// The one icon name behind every face: the program name and "-face".
std::string IconName();

// What the page is given: the 128-pixel picture and the face's facts.
struct AppIconFace {
  std::string png;     // standard Base64
  std::string accent;  // the swatch as "#rrggbb"
  int64_t bucket = 0;  // the hue to the nearest multiple of 30, halves upward, 360 as 0
  bool neutral = false;
  std::string name;  // the face key
};
void WriteJson(base::JsonWriter& w, const AppIconFace& f);

// A hue outside [0, 360) or not a number becomes 260 and `own` false. Never fails.
AppIconFace AppIconFaceFor(double hue, bool own, bool dark);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_ICON_FACE_H_
