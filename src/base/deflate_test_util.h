// Raw DEFLATE compression for tests that need compressed input; the program itself never
// compresses (it only inflates what it reads).
#ifndef TAVRY_BASE_DEFLATE_TEST_UTIL_H_
#define TAVRY_BASE_DEFLATE_TEST_UTIL_H_

#include <cstdint>
#include <vector>

namespace tavry::base {

std::vector<uint8_t> DeflateRawForTests(const std::vector<uint8_t>& in);

// A raw DEFLATE stream of `n` zero bytes (n >= 1), written directly rather than compressed, so
// that a stream of gigabytes is made in milliseconds from 13 bits per 258 bytes: one fixed-code
// block of a literal zero, copies of 258 bytes at distance 1, the rest as literals.
std::vector<uint8_t> DeflatedZerosForTests(uint64_t n);

}  // namespace tavry::base

#endif  // TAVRY_BASE_DEFLATE_TEST_UTIL_H_
