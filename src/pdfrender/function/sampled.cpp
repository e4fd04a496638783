#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "pdfrender/function/leaf.h"

namespace tavry::pdfrender::function {
namespace {

constexpr int64_t kMaxSize = int64_t{1} << 20;
constexpr uint64_t kMaxSampleBits = uint64_t{1} << 29;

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
    std::array<uint32_t, kMaxInputs> idx, stride;
    std::array<float, kMaxInputs> e;
    uint32_t base = 0, s = 1;
    for (size_t i = 0; i < in.size(); ++i) {
      stride[i] = s;
      s *= sizes_[i];
      const float lo = domain[2 * i], hi = domain[2 * i + 1];
      const float e0 = encode_[2 * i], e1 = encode_[2 * i + 1];
      e[i] = hi - lo == 0 ? e0 : e0 + (in[i] - lo) * (e1 - e0) / (hi - lo);
      const uint32_t last = sizes_[i] - 1;
      // Compared as floats first: a huge or infinite value must not reach the conversion.
      idx[i] = !(e[i] > 0)                        ? 0
               : e[i] >= static_cast<float>(last) ? last
                                                  : static_cast<uint32_t>(e[i]);
      base += idx[i] * stride[i];
    }
    const size_t outputs = static_cast<size_t>(Outputs());
    for (size_t j = 0; j < outputs; ++j) {
      const float s_base = Sample(base, j);
      float acc = s_base;
      for (size_t i = 0; i < in.size(); ++i) {
        if (idx[i] + 1 != sizes_[i]) {
          acc += (Sample(base + stride[i], j) - s_base) * (e[i] - static_cast<float>(idx[i]));
        } else if (sizes_[i] == 1) {
          acc = e[i] * s_base;
        }
      }
      const float dmin = decode_[2 * j], dmax = decode_[2 * j + 1];
      out[j] = sample_max_ == 0 ? dmin : dmin + acc * (dmax - dmin) / sample_max_;
    }
    return true;
  }

  // Sample `s` of output `j`, most significant bit first; bits past the data read as 0.
  float Sample(uint64_t s, size_t j) const {
    const uint64_t bit = (s * static_cast<uint64_t>(Outputs()) + j) * static_cast<uint64_t>(bps_);
    uint64_t v = 0;
    for (int got = 0; got < bps_;) {
      const uint64_t at = (bit + static_cast<uint64_t>(got)) / 8;
      const int skip = static_cast<int>((bit + static_cast<uint64_t>(got)) % 8);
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
  float sample_max_;
  std::string data_;
};

// The pairs of `o` when it is an array (missing values 0), else `fallback`.
std::vector<float> Pairs(const xref::File& file, const obj::Object& o, size_t count,
                         std::vector<float> fallback) {
  if (!file.Resolve(o).Array().second) return fallback;
  std::vector<float> got = Floats(file, o);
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
    const int64_t size = i < size_arr.size() ? IntKey(file, size_arr[i]) : 0;
    if (size < 1 || size > kMaxSize) return ErrInvalidFunction;
    bits *= static_cast<uint64_t>(size);  // both factors below 2^30: no overflow
    if (bits > kMaxSampleBits) return ErrInvalidFunction;
    sizes.push_back(static_cast<uint32_t>(size));
    default_encode.push_back(0.0f);
    default_encode.push_back(size == 1 ? 1.0f : static_cast<float>(size - 1));
  }
  std::vector<float> encode = Pairs(file, dict.Get("Encode"), 2 * m, std::move(default_encode));

  filter::Decoded data = f.Decode(stream);
  if (data.bytes.empty() && data.error) return ErrInvalidFunction;
  if (data.bytes.size() < (bits + 7) / 8) return ErrInvalidFunction;
  std::vector<float> decode =
      Pairs(file, dict.Get("Decode"), 2 * static_cast<size_t>(h.outputs), h.range);
  return Loaded{std::make_shared<Sampled>(std::move(h), static_cast<int>(bps), std::move(sizes),
                                          std::move(encode), std::move(decode),
                                          std::move(data.bytes))};
}

}  // namespace tavry::pdfrender::function
