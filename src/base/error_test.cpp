/*
 * Exercises errors as values: identity, text and typed data must survive wrapping, and Result must
 * carry either a value or an error through the propagation macros. The sentinels are shared by the
 * tests and told apart by node, not by text.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace tavry::base {
namespace {

const Error ErrNotFound = Error::New("not found");
const Error ErrBusy = Error::New("busy");

class StaleError : public ErrorNode {
 public:
  StaleError(int version) : ErrorNode("stale"), version(version) {}
  int version;
};

TEST(Error, WrappingKeepsIdentityAndText) {
  Error wrapped = Error::Wrap("reading heads: ", ErrNotFound);
  Error twice = Error::Wrap("open: ", wrapped);
  EXPECT_EQ(twice.Text(), "open: reading heads: not found");
  EXPECT_TRUE(Is(twice, ErrNotFound));
  EXPECT_FALSE(Is(twice, ErrBusy));
  // Only the text survives "%v".
  EXPECT_FALSE(Is(Error::New(twice.Text()), ErrNotFound));
  // Two errors with the same text are not the same error.
  EXPECT_FALSE(Is(Error::New("not found"), ErrNotFound));
}

TEST(Error, TwoCauses) {
  // ErrNotFound lies one level below the second cause, so the search has to follow both branches.
  Error both = Error::WrapText("x: busy; y: not found", ErrBusy, Error::Wrap("y: ", ErrNotFound));
  EXPECT_TRUE(Is(both, ErrBusy));
  EXPECT_TRUE(Is(both, ErrNotFound));
}

TEST(Error, TypedErrorsAreFoundThroughWrapping) {
  // Made as a non-const StaleError, as FromNode requires.
  Error stale = Error::FromNode(std::make_shared<StaleError>(7));
  Error wrapped = Error::Wrap("push: ", stale);
  const StaleError* found = As<StaleError>(wrapped);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->version, 7);
  EXPECT_EQ(As<StaleError>(ErrNotFound), nullptr);
}

TEST(Error, DeepChainsDoNotExhaustTheStack) {
  Error err = ErrNotFound;
  // Each assignment drops the previous handle, leaving a node owned only by its wrapper. Both the
  // search in Is and the release of `err` then face 200000 levels, which recursion might not
  // survive.
  for (int i = 0; i < 200000; i++) err = Error::Wrap("", err);
  EXPECT_TRUE(Is(err, ErrNotFound));
}

Result<int> Half(int n) {
  if (n % 2 != 0) return Error::New("odd");
  return n / 2;
}

// Quarter(8) goes 8, 4, 2. Quarter(6) passes the first step with 3 and fails in the second, so its
// "odd" comes from the returned Half.
Result<int> Quarter(int n) {
  TAVRY_ASSIGN_OR_RETURN(int half, Half(n));
  return Half(half);
}

Result<void> CheckEven(int n) {
  TAVRY_RETURN_IF_ERROR(Half(n));
  return Ok();
}

TEST(Result, ValuesErrorsAndPropagation) {
  EXPECT_EQ(*Quarter(8), 2);
  EXPECT_EQ(Quarter(6).error().Text(), "odd");
  EXPECT_TRUE(CheckEven(2).ok());
  EXPECT_FALSE(CheckEven(3).ok());
  // Asking a Result for the side it does not hold throws Panic.
  EXPECT_THROW((void)Half(3).value(), Panic);
  EXPECT_THROW((void)Half(2).error(), Panic);
  Result<std::string> moved = std::string("abc");
  EXPECT_EQ(std::move(moved).value(), "abc");
}

}  // namespace
}  // namespace tavry::base
