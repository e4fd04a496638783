#include "base/unicode_class.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace tavry::base {
namespace {

TEST(UnicodeClass, Categories) {
  EXPECT_TRUE(IsLetter(U'é'));
  EXPECT_TRUE(IsLetter(U'日'));
  EXPECT_FALSE(IsLetter(U'_'));
  EXPECT_FALSE(IsLetter(U'\u0301'));  // a combining mark is no letter
  EXPECT_FALSE(IsLetter(kRuneError));
  EXPECT_TRUE(IsDecimalDigit(U'٣'));
  EXPECT_FALSE(IsDecimalDigit(U'²'));
  EXPECT_TRUE(IsNumber(U'²'));
  EXPECT_TRUE(IsNumber(U'½'));
  EXPECT_TRUE(IsMark(U'\u0301'));  // Mn: combining acute
  EXPECT_TRUE(IsMark(U'\u093F'));  // Mc: Devanagari vowel sign i
  EXPECT_TRUE(IsMark(U'\u20DD'));  // Me: enclosing circle
  EXPECT_FALSE(IsMark(U'a'));
  EXPECT_FALSE(IsMark(U'\u0939'));  // a Devanagari letter
  EXPECT_TRUE(IsPunct(U'.'));
  EXPECT_TRUE(IsPunct(U'«'));
  EXPECT_TRUE(IsSymbol(U'+'));
  EXPECT_TRUE(IsSymbol(U'€'));
  EXPECT_FALSE(IsSymbol(U'a'));
  EXPECT_FALSE(IsLetter(0x110000));
}

TEST(UnicodeClass, ToLower) {
  EXPECT_EQ(ToLower("Hello WORLD"), "hello world");
  EXPECT_EQ(ToLower("ÉTÉ"), "été");
  EXPECT_EQ(ToLower("A\xFF"), "a\uFFFD");
  EXPECT_EQ(ToLower("\u0130"), "i");  // simple mapping: no combining dot
  EXPECT_EQ(ToLowerRune(U'Σ'), U'σ');
}

TEST(UnicodeClass, EqualFold) {
  EXPECT_TRUE(EqualFold("ABC", "abc"));
  EXPECT_TRUE(EqualFold("k", "\u212A"));
  EXPECT_TRUE(EqualFold("straße", "STRAẞE"));
  EXPECT_FALSE(EqualFold("abc", "abcd"));
  EXPECT_FALSE(EqualFold("a", "b"));
  EXPECT_TRUE(EqualFold("\xFF", "\xFE"));  // both read as U+FFFD
}

}  // namespace
}  // namespace tavry::base
