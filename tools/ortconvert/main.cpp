// tavry-ortconvert IN.onnx OUT.ort [LIBRARY]: a build tool that writes a model in ONNX Runtime's
// own format through the program's own binding (basic optimisation), for the test models.
#include <cstdio>
#include <string>

#include "base/usage.h"
#include "ortsession/convert.h"

namespace {

constexpr char kUsage[] = "usage: tavry-ortconvert IN.onnx OUT.ort [LIBRARY]\n";

}  // namespace

int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  if (argc != 3 && argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto r = tavry::ortsession::SaveOrtFormat(argv[1], argv[2], argc == 4 ? argv[3] : "");
  if (!r.ok()) {
    std::fprintf(stderr, "tavry-ortconvert: %s\n", r.error().Text().c_str());
    return 1;
  }
  return 0;
}
