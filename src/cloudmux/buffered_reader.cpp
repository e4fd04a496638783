#include "cloudmux/buffered_reader.h"

#include <algorithm>

namespace tavry::cloudmux {
namespace {

constexpr size_t kDirect = 16384;

}  // namespace

base::Result<size_t> BufferedReader::Read(std::span<char> into) {
  if (at_ == end_) {
    // A large read gains nothing from the buffer but a copy.
    if (into.size() >= kDirect) return conn_.Read(into);
    TAVRY_ASSIGN_OR_RETURN(size_t got, conn_.Read(buffer_));
    at_ = 0;
    end_ = got;
  }
  size_t n = std::min(into.size(), end_ - at_);
  std::copy_n(buffer_.data() + at_, n, into.data());
  at_ += n;
  return n;
}

}  // namespace tavry::cloudmux
