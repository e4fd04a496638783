/*
 * Turns samples into log-mel energies and scales them per feature. The constructor computes the
 * window and the filter triangles once; Compute then takes each frame through mirrored padding,
 * pre-emphasis, window, FFT and power spectrum before weighing it with the triangles.
 * NormalizePerFeature is a separate step for the caller, run over all frames at once.
 */
#include "dictation/features.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tavry::dictation {
namespace {

// Slaney's mel scale in float32, as librosa computes it for the model's training features.
float MelSlaney(float f) {
  // Linear up to 1000 Hz, which is 15 mel, and logarithmic above: 500 Hz gives 7.5, 2000 Hz about
  // 25.08.
  if (f <= 1000) return 3 * f / 200;
  return 15 + 14.545078f * std::log(f / 1000);
}

// Inverse of MelSlaney; the branches switch at 15 mel, the same point as 1000 Hz.
float HzSlaney(float m) {
  if (m <= 15) return 66.666664f * m;
  return 1000 * std::exp(0.068751775f * (m - 15));
}

std::vector<float> PoveyWindow(int length) {
  std::vector<float> w(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    // Dividing by length - 1 brings both ends down to zero and needs length ≥ 2.
    double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (length - 1));
    w[static_cast<size_t>(i)] = static_cast<float>(std::pow(hann, 0.85));
  }
  return w;
}

// Triangles evenly spaced on the mel scale, each scaled to unit area (Slaney normalisation).
std::vector<Featurizer::MelBin> LibrosaMelBins(const FeatureConfig& cfg) {
  double top = cfg.high_freq > 0 ? cfg.high_freq : cfg.high_freq + cfg.sample_rate / 2.0;
  double m_low = MelSlaney(static_cast<float>(cfg.low_freq));
  double m_high = MelSlaney(static_cast<float>(top));
  // Each triangle starts at the centre of the one before, so num_bins of them span num_bins + 1
  // steps. One filter over 0 to 1000 Hz has step 7.5 and points at 0, 500 and 1000 Hz.
  double step = (m_high - m_low) / (cfg.num_bins + 1);
  std::vector<Featurizer::MelBin> bins(static_cast<size_t>(cfg.num_bins));
  for (int i = 0; i < cfg.num_bins; ++i) {
    double left = HzSlaney(static_cast<float>(m_low + i * step));
    double centre = HzSlaney(static_cast<float>(m_low + (i + 1) * step));
    double right = HzSlaney(static_cast<float>(m_low + (i + 2) * step));
    Featurizer::MelBin& bin = bins[static_cast<size_t>(i)];
    for (int j = 0; j <= cfg.nfft / 2; ++j) {
      double f = static_cast<double>(j) * cfg.sample_rate / cfg.nfft;
      // Strict bounds drop the edges, where the weight is 0. A triangle narrower than the FFT
      // spacing may hold no bin and stay empty; Compute then gives it the floor.
      if (!(left < f && f < right)) continue;
      double rise = f <= centre ? (f - left) / (centre - left) : (right - f) / (right - centre);
      if (bin.weights.empty()) bin.first = j;
      // Bins between the first and this one all lie inside the triangle too, so none is skipped.
      bin.weights.push_back(static_cast<float>(rise * 2 / (right - left)));
    }
  }
  return bins;
}

// Mirrors an index outside 0..n-1 back into it, repeating the edge sample. REQUIRES: n > 0.
size_t Reflect(long e, long n) {
  while (e < 0 || e >= n) e = e < 0 ? -e - 1 : 2 * n - e - 1;
  // One mirroring can land outside again, hence the loop: for n = 80, -120 goes to 119 and then to
  // 40.
  return static_cast<size_t>(e);
}

}  // namespace

FeatureConfig NemoFeatures(int bins) {
  return {.sample_rate = 16000,
          .frame_length = 400,
          .frame_shift = 160,
          .nfft = 512,
          .num_bins = bins,
          .low_freq = 0,
          .high_freq = -400,
          .preemph = 0.97f};
}

Featurizer::Featurizer(const FeatureConfig& cfg)
    : cfg_(cfg),
      window_(PoveyWindow(cfg.frame_length)),
      bins_(LibrosaMelBins(cfg)),
      fft_(cfg.nfft) {}

size_t Featurizer::NumFrames(size_t n) const {
  size_t shift = static_cast<size_t>(cfg_.frame_shift);
  return (n + shift / 2) / shift;
}

std::vector<float> Featurizer::Compute(const std::vector<float>& samples) const {
  // No samples give no frames, which keeps Reflect's n > 0.
  const size_t frames = NumFrames(samples.size());
  const size_t len = static_cast<size_t>(cfg_.frame_length);
  const size_t nfft = static_cast<size_t>(cfg_.nfft);
  std::vector<float> x(len);
  std::vector<std::complex<double>> buf(nfft);
  std::vector<float> power(nfft / 2 + 1);
  std::vector<float> out;
  out.reserve(frames * bins_.size());
  const long n = static_cast<long>(samples.size());
  for (size_t t = 0; t < frames; ++t) {
    // Centres the window on its hop: with 400 and 160, frame 0 covers -120 to 279.
    long s = static_cast<long>(t) * cfg_.frame_shift + cfg_.frame_shift / 2 - cfg_.frame_length / 2;
    for (size_t k = 0; k < len; ++k) x[k] = samples[Reflect(s + static_cast<long>(k), n)];
    if (cfg_.preemph != 0) {
      // Runs backwards so that x[k - 1] is still the raw sample; x[0] has none before it and uses
      // itself.
      for (size_t k = len - 1; k >= 1; --k) x[k] -= cfg_.preemph * x[k - 1];
      x[0] -= cfg_.preemph * x[0];
    }
    // Transform works in place, so the whole buffer is refilled for each frame, zeros past the
    // window included.
    for (size_t k = 0; k < nfft; ++k) buf[k] = {k < len ? x[k] * window_[k] : 0.0f, 0.0};
    fft_.Transform(buf.data());
    for (size_t j = 0; j < power.size(); ++j) {
      power[j] = static_cast<float>(buf[j].real() * buf[j].real() + buf[j].imag() * buf[j].imag());
    }
    for (const MelBin& bin : bins_) {
      float e = 0;
      for (size_t l = 0; l < bin.weights.size(); ++l) {
        e += bin.weights[l] * power[static_cast<size_t>(bin.first) + l];
      }
      // The float32 epsilon is a floor, not an offset: silence reads exactly ln(2^-23).
      out.push_back(std::log(std::max(e, 1.1920929e-07f)));
    }
  }
  return out;
}

void NormalizePerFeature(std::vector<float>& x, size_t frames, size_t dims) {
  if (frames == 0) return;
  for (size_t d = 0; d < dims; ++d) {
    double sum = 0;
    for (size_t t = 0; t < frames; ++t) sum += x[t * dims + d];
    double mean = sum / static_cast<double>(frames);
    double sq = 0;
    for (size_t t = 0; t < frames; ++t) {
      double v = x[t * dims + d] - mean;
      sq += v * v;
    }
    // Divides by frames, not frames - 1, so a single frame works; the 1e-5 below keeps the scale
    // finite when the variance is 0.
    double var = sq / static_cast<double>(frames);
    float scale = static_cast<float>(1 / (std::sqrt(var) + 1e-5));
    float m = static_cast<float>(mean);
    for (size_t t = 0; t < frames; ++t) x[t * dims + d] = (x[t * dims + d] - m) * scale;
  }
}

}  // namespace tavry::dictation
