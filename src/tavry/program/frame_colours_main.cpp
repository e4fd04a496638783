// tavry-frame-colours light|dark HUE: the page background a window of that hue shows, "#rrggbb",
// for the scripts that check the program's screenshots.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/usage.h"
#include "theme/palette.h"

namespace {

constexpr char kUsage[] = "usage: tavry-frame-colours light|dark HUE (0 to 360)\n";

}  // namespace

int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  const std::string mode = argc == 3 ? argv[1] : "";
  char* end = nullptr;
  const double hue = argc == 3 ? std::strtod(argv[2], &end) : 0;
  if ((mode != "light" && mode != "dark") || end == argv[2] || *end != '\0' || hue < 0 ||
      hue >= 360) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::printf("%s\n", tavry::theme::FrameColoursFor(mode == "dark", hue).bg.c_str());
  return 0;
}
