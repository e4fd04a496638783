// One hexadecimal digit's value, for the parsers of escapes and hex texts.
#ifndef TAVRY_BASE_HEX_DIGIT_H_
#define TAVRY_BASE_HEX_DIGIT_H_

namespace tavry::base {

// 0-15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_HEX_DIGIT_H_
