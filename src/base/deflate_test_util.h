// Raw DEFLATE compression for tests that need compressed input; the program itself never
// compresses (it only inflates what it reads).
#ifndef TAVRY_BASE_DEFLATE_TEST_UTIL_H_
#define TAVRY_BASE_DEFLATE_TEST_UTIL_H_

#include <cstdint>
#include <vector>

namespace tavry::base {

std::vector<uint8_t> DeflateRawForTests(const std::vector<uint8_t>& in);

}  // namespace tavry::base

#endif  // TAVRY_BASE_DEFLATE_TEST_UTIL_H_
