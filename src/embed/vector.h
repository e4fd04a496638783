// Quantised vectors: signed 8-bit values with one scale chosen so the dequantised vector has unit
// length, which makes a cosine an integer dot product times two scales.
//
//   Vector a = Quantize(std::vector<float>{3, 4});   // Q [95, 127], scale 1/sqrt(25154)
//   float s = Similarity(a, a);                       // 1 within rounding
//
// Every function is pure and safe to call from any thread.
#ifndef TAVRY_EMBED_VECTOR_H_
#define TAVRY_EMBED_VECTOR_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavry::embed {

// Invariants: every value is in [-127, 127]; `scale` is 1 / |q| for a non-zero `q`, else 0. An
// empty `q` is the zero vector; `q` of zeros with scale 0 has a width but matches nothing.
struct Vector {
  std::vector<int8_t> q;
  float scale = 0;

  size_t Dims() const { return q.size(); }
  bool Zero() const { return q.empty(); }
  // q[i] × scale for every i.
  std::vector<float> Dequantize() const;

  friend bool operator==(const Vector&, const Vector&) = default;
};

// The unit-length quantisation of `values`: empty for no values, zeros with scale 0 when every
// value is 0. Values are scaled so the largest
// magnitude is 127, halves rounding away from zero. Non-finite input gives an unspecified vector.
Vector Quantize(std::span<const float> values);

// The cosine of two vectors of the same width (the integer dot product times both scales, in
// single precision); 0 for vectors of different widths and for two empty ones.
float Similarity(const Vector& a, const Vector& b);

// One mean of the masked token rows per sequence, not normalised: `hidden` is batch × seq × dims
// values (sequence, token, component), `mask` batch × seq values, a token counting where its
// mask value is not 0. A sequence without a counted token gives zeros.
// REQUIRES: hidden.size() == batch × seq × dims and mask.size() == batch × seq (else Panic).
std::vector<std::vector<float>> MeanPool(std::span<const float> hidden,
                                         std::span<const int64_t> mask, size_t batch, size_t seq,
                                         size_t dims);

}  // namespace tavry::embed

#endif  // TAVRY_EMBED_VECTOR_H_
