#include "dictation/features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tavry::dictation {
namespace {

TEST(FeaturesTest, FrameCountFollowsTheHop) {
  Featurizer f(NemoFeatures(80));
  struct Case {
    size_t samples, frames;
  } cases[] = {{0, 0}, {79, 0}, {80, 1}, {239, 1}, {240, 2}, {16000, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(f.NumFrames(c.samples), c.frames) << c.samples;
    EXPECT_EQ(f.Compute(std::vector<float>(c.samples, 0.1f)).size(), c.frames * 80) << c.samples;
  }
}

TEST(FeaturesTest, ShortInputIsReflectedWithTheEdgeRepeated) {
  // Symmetric padding extends x with period 2n as x, reversed x, x, ...; so does x followed by its
  // reversal, whose single frame must therefore read exactly the same samples.
  Featurizer f(NemoFeatures(64));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<float> x(80);
  for (float& v : x) v = u(rng);
  std::vector<float> twice = x;
  twice.insert(twice.end(), x.rbegin(), x.rend());
  std::vector<float> a = f.Compute(x), b = f.Compute(twice);
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a, b);
  EXPECT_GT(a[10], -15.9f);
}

TEST(FeaturesTest, SilenceReadsTheFloorAndNormalisesToZero) {
  Featurizer f(NemoFeatures(80));
  std::vector<float> x = f.Compute(std::vector<float>(1600, 0.0f));
  ASSERT_EQ(x.size(), 10u * 80);
  for (float v : x) EXPECT_NEAR(v, -15.942385f, 1e-5f);
  NormalizePerFeature(x, 10, 80);
  for (float v : x) EXPECT_EQ(v, 0.0f);
}

TEST(FeaturesTest, OneFrameNormalisesToZero) {
  Featurizer f(NemoFeatures(80));
  std::vector<float> in(100);
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.3f * static_cast<float>(i));
  std::vector<float> x = f.Compute(in);
  ASSERT_EQ(x.size(), 80u);
  NormalizePerFeature(x, 1, 80);
  for (float v : x) EXPECT_EQ(v, 0.0f);
}

TEST(FeaturesTest, NormaliseDividesByFrameCount) {
  std::vector<float> x = {1, 10, 3, 10};  // two frames of two features
  NormalizePerFeature(x, 2, 2);
  float scale = static_cast<float>(1 / (1.0 + 1e-5));  // variance over T is 1
  EXPECT_FLOAT_EQ(x[0], -scale);
  EXPECT_FLOAT_EQ(x[2], scale);
  EXPECT_EQ(x[1], 0.0f);
  EXPECT_EQ(x[3], 0.0f);
}

TEST(FeaturesTest, FilterbankEndsAt7600Hz) {
  Featurizer f(NemoFeatures(80));
  const auto& bins = f.bins();
  ASSERT_EQ(bins.size(), 80u);
  int highest = 0;
  for (const auto& b : bins) {
    if (!b.weights.empty()) highest = std::max(highest, b.first + int(b.weights.size()) - 1);
  }
  // 7600 Hz is FFT bin 243.2: bin 243 is the last inside the top triangle.
  EXPECT_EQ(highest, 243);
  EXPECT_LE(highest * 16000.0 / 512, 7600.0);
}

TEST(FeaturesTest, TriangleEdgesGetNoWeightAndTheCentreTheFullRise) {
  // One filter from 0 to 1000 Hz, where the Slaney scale is linear: left 0, centre 500, right
  // 1000 Hz, and FFT bins every 125 Hz (NFFT 128 at 16 kHz) fall on all three.
  FeatureConfig cfg{.sample_rate = 16000,
                    .frame_length = 100,
                    .frame_shift = 50,
                    .nfft = 128,
                    .num_bins = 1,
                    .low_freq = 0,
                    .high_freq = 1000,
                    .preemph = 0};
  Featurizer f(cfg);
  const auto& b = f.bins()[0];
  EXPECT_EQ(b.first, 1);            // 0 Hz, on the left edge, carries nothing
  ASSERT_EQ(b.weights.size(), 7u);  // 125..875 Hz; 1000 Hz on the right edge carries nothing
  float area = 2.0f / 1000;
  EXPECT_NEAR(b.weights[3], 1.0f * area, 1e-6f);  // 500 Hz, the centre: full rise
  EXPECT_NEAR(b.weights[0], 0.25f * area, 1e-6f);
  EXPECT_NEAR(b.weights[6], 0.25f * area, 1e-6f);
}

}  // namespace
}  // namespace tavry::dictation
