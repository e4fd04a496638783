// tavry-tone-tune TONES OUT.wav BAND...: writes the tune of those bands (0 the lowest) that the
// tone transducer reads, as a WAV file for the page's test audio source; TONES is the transducer's
// tones.txt. A test tool, never installed.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/usage.h"
#include "dictation/wav.h"
#include "tonetune/tone_tune.h"

namespace {

constexpr char kUsage[] = "usage: tavry-tone-tune TONES OUT.wav BAND...\n";

}  // namespace

int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  if (argc < 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto hz = tavry::tonetune::BandCentres(argv[1]);
  if (!hz.ok()) {
    std::fprintf(stderr, "tavry-tone-tune: %s\n", hz.error().Text().c_str());
    return 1;
  }
  std::vector<int> bands;
  for (int i = 3; i < argc; ++i) {
    std::string_view arg = argv[i];
    int band = -1;
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), band);
    if (ec != std::errc() || end != arg.data() + arg.size() || band < 0 ||
        static_cast<size_t>(band) >= hz->size()) {
      std::fprintf(stderr, "tavry-tone-tune: no band %s (of %zu)\n", argv[i], hz->size());
      return 2;
    }
    bands.push_back(band);
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << tavry::dictation::WavFile(tavry::tonetune::TunePcm(*hz, bands));
  out.close();
  if (!out) {
    std::fprintf(stderr, "tavry-tone-tune: could not write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
