/*
 * Evaluates functions stored as a grid of packed samples. LoadSampled checks the sizes, the sample
 * width and the length of the decoded data, and settles the Encode and Decode pairs before it
 * builds a Sampled. Eval maps each input to a grid position, blends the samples at the surrounding
 * corners and scales the sum to the Decode range, with Sample unpacking one raw value at a time.
 * Eval's 32-bit index arithmetic depends on the limits enforced at load time.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "pdfrender/function/leaf.h"

namespace tavry::pdfrender::function {
namespace {

// Sizes up to 2^20 convert to float exactly, which the comparison with the last index in Eval
// needs.
constexpr int64_t kMaxSize = int64_t{1} << 20;
// 2^29 bits are 64 MiB of sample data.
constexpr uint64_t kMaxSampleBits = uint64_t{1} << 29;
// Inputs blended between their two nearest samples, each doubling the samples read; further
// inputs take their lower sample.
constexpr size_t kMaxBlended = 8;

bool ValidBitsPerSample(int64_t bps) {
  switch (bps) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

class Sampled final : public Base {
 public:
  Sampled(Header h, int bps, std::vector<uint32_t> sizes, std::vector<float> encode,
          std::vector<float> decode, std::string data)
      : Base(std::move(h)),
        bps_(bps),
        sizes_(std::move(sizes)),
        encode_(std::move(encode)),
        decode_(std::move(decode)),
        sample_max_(static_cast<float>((uint64_t{1} << bps) - 1)),
        data_(std::move(data)) {}

 private:
  bool Eval(std::span<const float> in, std::span<float> out) const override {
    const std::vector<float>& domain = header().domain;
    // The inputs that fall between two samples: their corners are blended.
    std::array<uint32_t, kMaxBlended> step;
    std::array<float, kMaxBlended> frac;
    size_t blended = 0;
    float ramp = 1;  // a one-sample input ramps from the decoded minimum up to its sample
    uint32_t base = 0, stride = 1;
    for (size_t i = 0; i < in.size(); ++i) {
      const float lo = domain[2 * i], hi = domain[2 * i + 1];
      const float e0 = encode_[2 * i], e1 = encode_[2 * i + 1];
      // A domain of zero width would divide by zero, so it maps to e0. With domain 0 to 1 and
      // encode 0 to 4, an input of 0.3 gives e = 1.2: sample 1 and fraction 0.2.
      const float e = hi - lo == 0 ? e0 : e0 + (in[i] - lo) * (e1 - e0) / (hi - lo);
      const uint32_t last = sizes_[i] - 1;
      // Compared as floats first: a huge or infinite value must not reach the conversion.
      const uint32_t idx = !(e > 0)                        ? 0
                           : e >= static_cast<float>(last) ? last
                                                           : static_cast<uint32_t>(e);
      // The first input varies fastest: in a 3 x 4 grid, indices 1 and 2 give 1 + 2 * 3 = 7.
      base += idx * stride;
      if (sizes_[i] == 1) {
        ramp *= e;
      } else if (idx != last && e > static_cast<float>(idx) && blended < kMaxBlended) {
        // Here e lies strictly between idx and idx + 1 and idx is not the last sample, so adding
        // stride stays inside the grid.
        step[blended] = stride;
        frac[blended++] = e - static_cast<float>(idx);
      }
      stride *= sizes_[i];
    }
    const uint32_t corners = 1u << blended;
    std::array<uint32_t, 1u << kMaxBlended> at;
    std::array<float, 1u << kMaxBlended> weight;
    // Bit k of c picks the upper or lower neighbour for blended input k. With fractions 0.2 and
    // 0.5, corner 1 weighs 0.2 * 0.5 = 0.1. If nothing is blended, the single corner has weight
    // ramp.
    for (uint32_t c = 0; c < corners; ++c) {
      at[c] = base;
      weight[c] = ramp;
      for (size_t k = 0; k < blended; ++k) {
        const bool up = c >> k & 1;
        weight[c] *= up ? frac[k] : 1 - frac[k];
        at[c] += up ? step[k] : 0;
      }
    }
    const size_t outputs = static_cast<size_t>(Outputs());
    for (size_t j = 0; j < outputs; ++j) {
      float acc = 0;
      for (uint32_t c = 0; c < corners; ++c) acc += weight[c] * Sample(at[c], j);
      const float dmin = decode_[2 * j], dmax = decode_[2 * j + 1];
      // acc is still in raw sample units: for 8 bits and decode -1 to 1, 51 becomes -1 + 51 * 2 /
      // 255 = -0.6.
      out[j] = sample_max_ == 0 ? dmin : dmin + acc * (dmax - dmin) / sample_max_;
    }
    return true;
  }

  // Sample `s` of output `j`, most significant bit first; bits past the data read as 0.
  float Sample(uint64_t s, size_t j) const {
    // The outputs of a sample lie next to each other, with no padding anywhere: for 12 bits and 3
    // outputs, sample 1 of output 1 starts at bit 48.
    const uint64_t bit = (s * static_cast<uint64_t>(Outputs()) + j) * static_cast<uint64_t>(bps_);
    uint64_t v = 0;
    for (int got = 0; got < bps_;) {
      const uint64_t at = (bit + static_cast<uint64_t>(got)) / 8;
      const int skip = static_cast<int>((bit + static_cast<uint64_t>(got)) % 8);
      // Takes what is left of the current byte or of the value, whichever is less. A 12-bit value
      // at bit 12 takes 4 bits, then 8.
      const int take = std::min(8 - skip, bps_ - got);
      const uint32_t byte = at < data_.size() ? static_cast<uint8_t>(data_[at]) : 0;
      v = v << take | ((byte >> (8 - skip - take)) & ((1u << take) - 1));
      got += take;
    }
    return static_cast<float>(v);
  }

  int bps_;
  std::vector<uint32_t> sizes_;
  std::vector<float> encode_;  // 2 x inputs
  std::vector<float> decode_;  // 2 x outputs
  // 2^bps - 1, the raw value that maps to the top of the Decode range; 255 for 8 bits.
  float sample_max_;
  std::string data_;
};

// The pairs of `o` when it is an array (missing values 0), else `fallback`.
std::vector<float> Pairs(const xref::File& file, const obj::Object& o, size_t count,
                         std::vector<float> fallback) {
  if (!file.Resolve(o).Array().second) return fallback;
  std::vector<float> got = Floats(file, o);
  // Also drops surplus values, so the length is exactly what Eval indexes.
  got.resize(count, 0.0f);
  return got;
}

}  // namespace

base::Result<Loaded> LoadSampled(const xref::File& file, const obj::Dict& dict,
                                 const obj::Stream& stream, Header h) {
  const xref::File& f = file;
  auto [size_arr, size_ok] = f.Resolve(dict.Get("Size")).Array();
  if (!size_ok || size_arr.empty()) return ErrInvalidFunction;
  const int64_t bps = IntKey(file, dict.Get("BitsPerSample"));
  if (!ValidBitsPerSample(bps)) return ErrInvalidFunction;

  const size_t m = static_cast<size_t>(h.inputs);
  std::vector<uint32_t> sizes;
  std::vector<float> default_encode;
  uint64_t bits = static_cast<uint64_t>(h.outputs) * static_cast<uint64_t>(bps);
  for (size_t i = 0; i < m; ++i) {
    // A missing entry counts as 0 and is rejected by the next check.
    const int64_t size = i < size_arr.size() ? IntKey(file, size_arr[i]) : 0;
    if (size < 1 || size > kMaxSize) return ErrInvalidFunction;
    bits *= static_cast<uint64_t>(size);  // both factors below 2^30: no overflow
    if (bits > kMaxSampleBits) return ErrInvalidFunction;
    sizes.push_back(static_cast<uint32_t>(size));
    default_encode.push_back(0.0f);
    // A single sample would give an empty 0 to 0 range; 1 lets the ramp in Eval reach the sample.
    default_encode.push_back(size == 1 ? 1.0f : static_cast<float>(size - 1));
  }
  std::vector<float> encode = Pairs(file, dict.Get("Encode"), 2 * m, std::move(default_encode));

  filter::Decoded data = f.Decode(stream);
  // A decoding error alone is not fatal: the bytes recovered are used if there are enough of them.
  if (data.bytes.empty() && data.error) return ErrInvalidFunction;
  // Rounded up to whole bytes: 180 bits need 23.
  if (data.bytes.size() < (bits + 7) / 8) return ErrInvalidFunction;
  // Copies h.range as the default, so this has to come before h is moved into the function.
  std::vector<float> decode =
      Pairs(file, dict.Get("Decode"), 2 * static_cast<size_t>(h.outputs), h.range);
  return Loaded{std::make_shared<Sampled>(std::move(h), static_cast<int>(bps), std::move(sizes),
                                          std::move(encode), std::move(decode),
                                          std::move(data.bytes))};
}

}  // namespace tavry::pdfrender::function
