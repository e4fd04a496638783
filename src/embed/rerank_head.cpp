/*
 * Loads the re-ranker's output layers from a binary stream and applies them to one hidden state.
 * LoadRerankHead checks the magic and the width, reads all the floats as one block and cuts it
 * into the arrays that Score walks.
 */
#include "embed/rerank_head.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "embed/internal/read_blocks.h"
#include "embed/static_table.h"

namespace tavry::embed {

base::Result<RerankHead> LoadRerankHead(std::istream& in) {
  std::vector<uint8_t> header;
  if (!internal::ReadBlocks(in, table::kHeadHeaderSize, header) ||
      std::memcmp(header.data(), table::kHeadMagic.data(), table::kHeadMagic.size()) != 0) {
    return ErrNotRerankHead;
  }
  uint32_t dims = uint32_t{header[8]} | uint32_t{header[9]} << 8 | uint32_t{header[10]} << 16 |
                  uint32_t{header[11]} << 24;
  // Bounding the width here also bounds the d × d read below.
  if (dims < 1 || dims > table::kMaxDims) return ErrNotRerankHead;
  size_t d = dims;
  // Weights, biases, output weights and one output bias: width 2 gives 4 + 2 + 2 + 1 = 9 floats,
  // or 36 bytes.
  size_t count = d * d + 2 * d + 1;
  std::vector<uint8_t> bytes;
  if (!internal::ReadBlocks(in, count * 4, bytes)) return ErrNotRerankHead;
  std::vector<float> all(count);
  std::memcpy(all.data(), bytes.data(), count * 4);  // little-endian hosts only, as the record

  RerankHead h;
  h.dims_ = d;
  auto at = all.begin();
  h.w_.assign(at, at + static_cast<ptrdiff_t>(d * d));
  at += static_cast<ptrdiff_t>(d * d);
  h.b_.assign(at, at + static_cast<ptrdiff_t>(d));
  at += static_cast<ptrdiff_t>(d);
  h.out_w_.assign(at, at + static_cast<ptrdiff_t>(d));
  h.out_b_ = all.back();
  return h;
}

float RerankHead::Score(std::span<const float> hidden) const {
  if (hidden.size() != dims_) return -std::numeric_limits<float>::infinity();
  double total = 0;
  for (size_t i = 0; i < dims_; ++i) {
    const float* row = w_.data() + i * dims_;
    // With a first row of {0.01, 0}, zero biases and output weights {1, 0}, a hidden state
    // starting with 5 gives z = 0.05 and a score of about 0.04996.
    double z = b_[i];
    for (size_t j = 0; j < dims_; ++j) z += static_cast<double>(row[j]) * hidden[j];
    total += std::tanh(z) * out_w_[i];
  }
  return static_cast<float>(total + out_b_);
}

}  // namespace tavry::embed
