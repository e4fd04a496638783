/*
 * Checks the text that coded errors give and how they are found again in a chain of wrapped
 * errors.
 */
#include "failure/failure.h"

#include <gtest/gtest.h>

namespace tavry::failure {
namespace {

TEST(CodedError, TextIsTheCodeInBracketsThenTheMessage) {
  EXPECT_EQ(Bare("recovery.empty").Text(), "[recovery.empty]");
  EXPECT_EQ(New("vault.holds-notes", "this folder already holds notes").Text(),
            "[vault.holds-notes] this folder already holds notes");
  EXPECT_EQ(ErrNoStore().Text(),
            "[document.no-store] importing a document needs this vault's history layer");
}

// The code sits two wrappers deep, so both searches have to walk the chain, and the plain cause
// below it must still be found by identity.
TEST(CodedError, FoundAnywhereInTheChainAndKeepsItsCause) {
  base::Error cause = base::Error::New("disk full");
  base::Error coded = Wrap("document.unreadable", cause);
  base::Error outer = base::Error::Wrap("importing: ", base::Error::Wrap("page 3: ", coded));
  EXPECT_EQ(outer.Text(), "importing: page 3: [document.unreadable] disk full");
  ASSERT_NE(Find(outer), nullptr);
  EXPECT_EQ(Find(outer)->code(), "document.unreadable");
  EXPECT_TRUE(HasCode(outer, "document.unreadable"));
  // A longer code and a bare area name must both fail, which pins the match to the exact code.
  EXPECT_FALSE(HasCode(outer, "document.unreadable-x"));
  EXPECT_FALSE(HasCode(outer, "document"));
  EXPECT_TRUE(base::Is(outer, cause));
  EXPECT_EQ(Find(base::Error::New("plain")), nullptr);
  // A bare error is found like any other but has no node beneath it.
  EXPECT_EQ(Find(Bare("protection.lost"))->cause(), nullptr);
}

}  // namespace
}  // namespace tavry::failure
