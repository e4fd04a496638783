// Speed of ICC transforms to sRGB beside lcms2's cmsDoTransform on the same profile and pixels:
// a 3,840 x 2,160 image through an RGB matrix/TRC profile (our 8-bit fast path; the target is
// at least twice lcms2's speed) and a 1,920 x 1,080 image through a CMYK LUT profile.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/color/icc/colorimetry.h"
#include "pdfrender/color/icc/profile_test_util.h"
#include "pdfrender/color/icc/transform.h"

namespace {

using namespace tavry::pdfrender::icc;

constexpr size_t k4kPixels = size_t{3840} * 2160;
constexpr size_t kHdPixels = size_t{1920} * 1080;

// An unreadable path gives an empty string, not an error.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> Noise(size_t bytes) {
  // The fixed seed gives Ours and Lcms the same input bytes for the same size.
  std::mt19937 rng(7);
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// A CMYK printer profile with a 9-point 16-bit A2B0 table over XYZ: inks subtract their primary
// from white and black darkens all three.
std::string CmykLutProfile() {
  constexpr int kGrid = 9;
  const Mat3 to_xyz = SrgbColorants();
  std::vector<uint16_t> table;
  for (int node = 0; node < kGrid * kGrid * kGrid * kGrid; ++node) {
    int rest = node;
    double ink[4];
    // Reads node as four base-9 digits with black varying fastest, the order an ICC table needs.
    // Node 100 has the digits 0 1 2 1, so the inks are 0, 0.125, 0.25 and 0.125, and rgb becomes
    // 0.875, 0.765625 and 0.65625.
    for (int i = 3; i >= 0; --i, rest /= kGrid) ink[i] = (rest % kGrid) / double(kGrid - 1);
    const Vec3 rgb = {(1 - ink[0]) * (1 - ink[3]), (1 - ink[1]) * (1 - ink[3]),
                      (1 - ink[2]) * (1 - ink[3])};
    // No transfer curve is applied first, so rgb counts as linear light. The 6,561 nodes push
    // three values each, 19,683 in all.
    for (double v : to_xyz.Apply(rgb)) table.push_back(Saturate16(v * kPcsXyzIn));
  }
  return testing::MakeProfile(
      {.device_class = "prtr", .space = "CMYK", .pcs = "XYZ "},
      {{"A2B0", testing::Mft2(4, 3, kGrid, testing::kIdentity, 0, 0, table)}});
}

void Ours(benchmark::State& state, const std::string& profile, size_t pixels) {
  auto t = NewFromData(profile);
  if (!t.ok()) {
    state.SkipWithError("the profile did not build");
    return;
  }
  // The channel count comes from the built transform: a CMYK profile takes 4 bytes a pixel in and
  // gives 3 out. Building the transform and filling the buffers stay outside the timed loop.
  const std::vector<uint8_t> in = Noise(pixels * static_cast<size_t>((*t)->N()));
  std::vector<uint8_t> out(pixels * 3);
  for (auto _ : state) {
    (*t)->Translate8Pixels(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  // An item is a pixel, whatever its channel count, so the rates of Ours and Lcms compare
  // directly.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
}

// format must have as many channels as the profile, since it sets both the size of the input and
// how lcms2 reads it.
void Lcms(benchmark::State& state, const std::string& profile, cmsUInt32Number format,
          size_t pixels) {
  cmsHPROFILE src =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = src ? cmsCreateTransform(src, format, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_BLACKPOINTCOMPENSATION)
                        : nullptr;
  // A profile that did not open and a transform that could not be built both end here. There is no
  // early return, so the profiles are closed below on either path.
  if (t == nullptr) {
    state.SkipWithError("lcms2 could not build the transform");
  } else {
    const std::vector<uint8_t> in = Noise(pixels * T_CHANNELS(format));
    std::vector<uint8_t> out(pixels * 3);
    for (auto _ : state) {
      cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
      benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
    cmsDeleteTransform(t);
  }
  if (src) cmsCloseProfile(src);
  cmsCloseProfile(srgb);
}

// Read once at first use and shared by both RGB benchmarks, outside their timed loops.
const std::string& AdobeRgb() {
  static const std::string p = ReadFile("/usr/share/color/icc/colord/AdobeRGB1998.icc");
  return p;
}

const std::string& Cmyk() {
  static const std::string p = CmykLutProfile();
  return p;
}

void BM_Rgb8FastPath4k(benchmark::State& state) { Ours(state, AdobeRgb(), k4kPixels); }
void BM_Rgb8Lcms4k(benchmark::State& state) { Lcms(state, AdobeRgb(), TYPE_RGB_8, k4kPixels); }
void BM_CmykLutHd(benchmark::State& state) { Ours(state, Cmyk(), kHdPixels); }
void BM_CmykLutLcmsHd(benchmark::State& state) { Lcms(state, Cmyk(), TYPE_CMYK_8, kHdPixels); }

BENCHMARK(BM_Rgb8FastPath4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb8Lcms4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmykLutHd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmykLutLcmsHd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
