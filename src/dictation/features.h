// Log-mel filterbank features of 16 kHz mono audio, as the speech model takes them.
//
//   Featurizer f(NemoFeatures(80));
//   std::vector<float> x = f.Compute(samples);          // NumFrames(n) rows of 80 values
//   NormalizePerFeature(x, f.NumFrames(n), 80);
//
// Thread safety: a Featurizer is immutable after construction; Compute may run on many threads.
#ifndef TAVRY_DICTATION_FEATURES_H_
#define TAVRY_DICTATION_FEATURES_H_

#include <cstddef>
#include <vector>

#include "dictation/internal/fft.h"

namespace tavry::dictation {

struct FeatureConfig {
  int sample_rate = 0;   // Hz
  int frame_length = 0;  // samples in one analysis window
  int frame_shift = 0;   // samples between frame starts
  int nfft = 0;          // FFT size; a power of two, at least frame_length
  int num_bins = 0;      // mel bins per frame
  double low_freq = 0;   // Hz
  double high_freq = 0;  // Hz; zero or negative: that many Hz below half the sample rate
  float preemph = 0;     // 0 switches pre-emphasis off
};

// The dictation model's configuration for `bins` mel bins: 25 ms windows every 10 ms, 512-point
// FFT, filters from 0 to 7600 Hz, pre-emphasis 0.97.
FeatureConfig NemoFeatures(int bins);

class Featurizer {
 public:
  // The weights of one triangle over consecutive FFT bins from `first`; empty when it covers none.
  struct MelBin {
    int first = 0;
    std::vector<float> weights;
  };

  // REQUIRES: cfg.nfft a power of two ≥ max(2, frame_length), frame_length ≥ 2, frame_shift ≥ 1,
  // num_bins ≥ 0.
  explicit Featurizer(const FeatureConfig& cfg);

  const FeatureConfig& config() const { return cfg_; }
  const std::vector<MelBin>& bins() const { return bins_; }

  // Frames for n samples: (n + frame_shift/2) / frame_shift.
  size_t NumFrames(size_t n) const;
  // NumFrames(n) × num_bins natural-log energies, frame after frame.
  std::vector<float> Compute(const std::vector<float>& samples) const;

 private:
  FeatureConfig cfg_;
  std::vector<float> window_;
  std::vector<MelBin> bins_;
  internal::FFT fft_;
};

// Normalises `x`, `frames` rows of `dims` values, to zero mean and unit variance per feature.
// REQUIRES: x.size() == frames × dims.
void NormalizePerFeature(std::vector<float>& x, size_t frames, size_t dims);

}  // namespace tavry::dictation

#endif  // TAVRY_DICTATION_FEATURES_H_
