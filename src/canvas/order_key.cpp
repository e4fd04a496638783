#include "canvas/order_key.h"

namespace tavry::canvas {
namespace {

constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string Between(std::string_view low, std::string_view high) {
  if (!low.empty() && !high.empty() && !(low < high)) high = {};
  std::string key;
  // Each step either ends or copies one character of `low` (or a "0" past its end); past both
  // bounds the digits are -1 and 36, which always have room, so the loop ends by then.
  for (size_t i = 0;; ++i) {
    int lo = i < low.size() ? DigitValue(low[i]) : -1;
    int hi = (high.empty() || i >= high.size()) ? 36 : DigitValue(high[i]);
    if (lo + 1 < hi) {
      int mid = (lo + hi + 1) / 2;
      if (mid > 0) {
        key.push_back(kDigits[mid]);
        return key;
      }
    }
    key.push_back(i < low.size() ? low[i] : '0');
  }
}

}  // namespace tavry::canvas
