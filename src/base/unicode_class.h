// Unicode character classes and case mappings as the note formats use them: general categories
// (letters L, combining marks M, decimal digits Nd, numbers N, punctuation P, symbols S), simple
// one-to-one lower-case mapping and simple case folding. An invalid UTF-8 byte decodes as U+FFFD,
// which is a symbol, so it is never a letter, digit or number.
//
//   IsLetter(U'é')                 // true
//   ToLower("ÉTÉ \xFF")            // "été \uFFFD": invalid bytes become U+FFFD
//   EqualFold("Kelvin", "\u212Aelvin")  // true: the Kelvin sign folds to k
#ifndef TAVRY_BASE_UNICODE_CLASS_H_
#define TAVRY_BASE_UNICODE_CLASS_H_

#include <string>
#include <string_view>

namespace tavry::base {

bool IsLetter(char32_t r);        // categories Lu, Ll, Lt, Lm, Lo
bool IsMark(char32_t r);          // categories Mn, Mc, Me: vowel signs, combining accents
bool IsDecimalDigit(char32_t r);  // category Nd
bool IsNumber(char32_t r);        // categories Nd, Nl, No ("²", "½" included)
bool IsPunct(char32_t r);         // categories Pc, Pd, Ps, Pe, Pi, Pf, Po
bool IsSymbol(char32_t r);        // categories Sm, Sc, Sk, So

// The simple lower-case mapping of one code point; `r` itself when it has none.
char32_t ToLowerRune(char32_t r);

// Every code point lower-cased by its simple mapping. Text that is all ASCII is lowered byte by
// byte; otherwise each invalid byte comes out as U+FFFD, so the result is always valid UTF-8.
std::string ToLower(std::string_view s);

// True when `a` and `b` are equal under simple Unicode case folding, code point by code point
// (an invalid byte reads as U+FFFD on either side).
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace tavry::base

#endif  // TAVRY_BASE_UNICODE_CLASS_H_
