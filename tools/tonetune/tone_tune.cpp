/*
 * Loads band frequencies and synthesises a tune from them in two passes. The first lays out tones
 * and silences as floats; the second adds hum and noise over the whole length and packs the sum
 * into bytes.
 */
#include "tonetune/tone_tune.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>

#include "base/os_error.h"

namespace tavry::tonetune {

base::Result<std::vector<double>> BandCentres(const std::string& path) {
  std::ifstream in(path);
  if (!in) return base::OsError("open", path, errno);
  std::vector<double> hz;
  for (double f; in >> f;) hz.push_back(f);
  if (hz.empty()) return base::Error::New(path + ": no band centres");
  return hz;
}

std::string TunePcm(const std::vector<double>& hz, const std::vector<int>& bands) {
  constexpr int kTone = 6400, kGap = 3200;
  // The tune opens with 0.2 s of zeros, and each tone brings its own gap after it.
  std::vector<float> tune(kGap);
  for (int b : bands) {
    for (int i = 0; i < kTone; ++i) {
      const double t = i / 16000.0;
      // Ramps over the first and last 0.05 s of the tone, so it starts and ends without a click;
      // at t = 0.025 the fade is 0.5.
      const double fade = std::min({1.0, t / 0.05, (0.4 - t) / 0.05});
      tune.push_back(static_cast<float>(0.4 * fade * std::sin(2 * M_PI * hz.at(b) * t)));
    }
    tune.insert(tune.end(), kGap, 0.0f);
  }
  constexpr double kHum = 140, kHumLevel = 0.2;
  std::mt19937 rng(1);  // fixed: the tune is the same on every run
  std::uniform_real_distribution<double> noise(-0.01, 0.01);
  std::string pcm;
  for (size_t i = 0; i < tune.size(); ++i) {
    const double t = i / 16000.0;
    const double edge = std::min({1.0, std::max(0.0, (t - 0.1) / 0.05),
                                  std::max(0.0, (tune.size() / 16000.0 - 0.1 - t) / 0.05)});
    // The vibrato swings the phase by 0.5 radians 6 times a second, which moves the pitch 3 Hz
    // either side of 140.
    const double phase = 2 * M_PI * kHum * t + 0.5 * std::sin(2 * M_PI * 6 * t);
    const double v =
        tune[i] + kHumLevel * edge * std::sin(phase) + noise(rng) * std::min(1.0, t / 0.1);
    const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    pcm.push_back(static_cast<char>(s & 0xff));
    pcm.push_back(static_cast<char>((s >> 8) & 0xff));
  }
  return pcm;
}

}  // namespace tavry::tonetune
