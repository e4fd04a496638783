/*
 * Packs float vectors into signed bytes with one scale, compares two packed vectors, and averages
 * token rows into one vector per sequence. Quantize takes the scale from the rounded bytes, so
 * Similarity needs just Dot's integer sum and two multiplications, with no norm to compute.
 * MeanPool works on plain floats and leaves normalising to whoever uses its rows.
 */
#include "embed/vector.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // Squares are summed in double: 1e30 squared would overflow a float to infinity.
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
    // The lower bound is -127, not the -128 an int8_t could hold, which keeps Dot's limit of 127²
    // per product true.
    q = std::clamp(q, -127.0, 127.0);
    out.q[i] = static_cast<int8_t>(q);
    q_sum += q * q;
  }
  // Taken from the rounded bytes, not from `step`, so rounding does not change the length: {3, 4}
  // gives 95.25, rounded to 95, and 127, and 95² + 127² = 25154.
  out.scale = q_sum == 0 ? 0.0f : static_cast<float>(1 / std::sqrt(q_sum));
  return out;
}

namespace {

// Σ x[i] × y[i]. Sixteen values a step with packed 16-bit multiply-adds where SSE2 is there
// (every x86-64): the plain loop is not vectorised at -O2. Each pair of products is at most
// 2 × 127², so the 32-bit lanes cannot overflow at the widths the record allows.
int32_t Dot(const int8_t* x, const int8_t* y, size_t n) {
  int32_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    // Sign-extend each half to 16 bits: unpack into the high byte, shift down arithmetically.
    __m128i a_lo = _mm_srai_epi16(_mm_unpacklo_epi8(a, a), 8);
    __m128i a_hi = _mm_srai_epi16(_mm_unpackhi_epi8(a, a), 8);
    __m128i b_lo = _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8);
    __m128i b_hi = _mm_srai_epi16(_mm_unpackhi_epi8(b, b), 8);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(a_lo, b_lo));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(a_hi, b_hi));
  }
  // _mm_store_si128 needs a 16-byte aligned target, while the loads above accept any address.
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
  sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
  // The last n % 16 values, or all of them without SSE2: at n = 33 two steps leave one.
  for (; i < n; ++i) sum += int32_t{x[i]} * int32_t{y[i]};
  return sum;
}

}  // namespace

float Similarity(const Vector& a, const Vector& b) {
  size_t n = a.q.size();
  // Dot reads n values from both arrays, so unequal widths must leave first.
  if (n != b.q.size()) return 0;
  int32_t sum = Dot(a.q.data(), b.q.data(), n);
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
      // With seq 3 and dims 2, token 2 of sequence 1 is row 5, at offset 10.
      const float* row = hidden.data() + (b * seq + t) * dims;
      for (size_t k = 0; k < dims; ++k) sum[k] += row[k];
      count += 1;
    }
    // Without a counted token the zeros stay; dividing by 0 would turn them into NaN.
    if (count > 0) {
      for (float& v : sum) v /= count;
    }
  }
  return out;
}

}  // namespace tavry::embed
