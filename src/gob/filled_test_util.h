// A value of any record type with every field set, by the rule that tools/gobvec/fill.go follows
// on the Go side, so that a record's Go vector can be checked without writing its value twice.
#ifndef TAVRY_GOB_FILLED_TEST_UTIL_H_
#define TAVRY_GOB_FILLED_TEST_UTIL_H_

#include "gob/type.h"

namespace tavry::gob {

// A counter n, counting from 1, steps at each basic value in field order: a bool is true, a
// signed integer n*1000003 (negated for odd n), an unsigned one the top bits of
// n*0x9E3779B97F4A7C15 with the lowest bit set, a string "s<n>é", a byte string 130 bytes long
// when n%3 == 0 and else 1+n%7 with byte k = n*31+k*7, a byte array byte k = n*13+k*11; a slice
// holds two elements, a map one entry, an optional field a filled value.
Value Filled(const Type& type);

}  // namespace tavry::gob

#endif  // TAVRY_GOB_FILLED_TEST_UTIL_H_
