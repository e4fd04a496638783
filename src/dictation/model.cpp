/*
 * Builds a Tensor from a shape and one data list by moving both in, leaving the other two lists
 * empty; shape and length are not compared here.
 */
#include "dictation/model.h"

#include <utility>

namespace tavry::dictation {

Tensor F32Tensor(std::vector<int64_t> shape, std::vector<float> data) {
  Tensor t;
  t.shape = std::move(shape);
  t.f32 = std::move(data);
  return t;
}

Tensor I32Tensor(std::vector<int64_t> shape, std::vector<int32_t> data) {
  Tensor t;
  t.shape = std::move(shape);
  t.i32 = std::move(data);
  return t;
}

Tensor I64Tensor(std::vector<int64_t> shape, std::vector<int64_t> data) {
  Tensor t;
  t.shape = std::move(shape);
  t.i64 = std::move(data);
  return t;
}

}  // namespace tavry::dictation
