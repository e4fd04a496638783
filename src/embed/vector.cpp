#include "embed/vector.h"

#include <algorithm>
#include <cmath>

#include "base/panic.h"

namespace tavry::embed {

std::vector<float> Vector::Dequantize() const {
  std::vector<float> out(q.size());
  for (size_t i = 0; i < q.size(); ++i) out[i] = static_cast<float>(q[i]) * scale;
  return out;
}

Vector Quantize(std::span<const float> values) {
  Vector out;
  if (values.empty()) return out;
  out.q.assign(values.size(), 0);
  double sum = 0;
  for (float v : values) sum += static_cast<double>(v) * static_cast<double>(v);
  double norm = std::sqrt(sum);
  if (norm == 0) return out;
  double largest = 0;
  for (float v : values) largest = std::max(largest, std::fabs(static_cast<double>(v) / norm));
  if (largest == 0) return out;
  double step = largest / 127;
  double q_sum = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    double q = std::round((static_cast<double>(values[i]) / norm) / step);
    q = std::clamp(q, -127.0, 127.0);
    out.q[i] = static_cast<int8_t>(q);
    q_sum += q * q;
  }
  out.scale = q_sum == 0 ? 0.0f : static_cast<float>(1 / std::sqrt(q_sum));
  return out;
}

float Similarity(const Vector& a, const Vector& b) {
  size_t n = a.q.size();
  if (n != b.q.size()) return 0;
  const int8_t* x = a.q.data();
  const int8_t* y = b.q.data();
  // Widened to 16 bits per product first: the compiler turns this into packed multiply-adds.
  int32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += int16_t{x[i]} * int16_t{y[i]};
  return static_cast<float>(sum) * a.scale * b.scale;
}

std::vector<std::vector<float>> MeanPool(std::span<const float> hidden,
                                         std::span<const int64_t> mask, size_t batch, size_t seq,
                                         size_t dims) {
  if (mask.size() != batch * seq || hidden.size() != batch * seq * dims) {
    throw base::Panic("embed: MeanPool sizes do not match its inputs");
  }
  std::vector<std::vector<float>> out(batch, std::vector<float>(dims, 0.0f));
  for (size_t b = 0; b < batch; ++b) {
    std::vector<float>& sum = out[b];
    float count = 0;
    for (size_t t = 0; t < seq; ++t) {
      if (mask[b * seq + t] == 0) continue;
      const float* row = hidden.data() + (b * seq + t) * dims;
      for (size_t k = 0; k < dims; ++k) sum[k] += row[k];
      count += 1;
    }
    if (count > 0) {
      for (float& v : sum) v /= count;
    }
  }
  return out;
}

}  // namespace tavry::embed
