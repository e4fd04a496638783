/*
 * Checks the table built in: every model must be valid exactly when all its digests have 64
 * characters, and an unknown name must give an invalid spec.
 */
#include "modeltable/modeltable.h"

#include <gtest/gtest.h>

namespace tavry::modeltable {
namespace {

TEST(ModelTableTest, EveryModelIsPinnedOrNamedByNoBuild) {
  ASSERT_FALSE(Models().empty());
  for (const modelfetch::Spec& spec : Models()) {
    SCOPED_TRACE(spec.name);
    bool pinned = true;
    for (const modelfetch::File& f : spec.files) pinned = pinned && f.sha256.size() == 64;
    // Also fails for a pinned model whose name is not plain.
    EXPECT_EQ(spec.Valid(), pinned);
    EXPECT_EQ(ModelNamed(spec.name).files.size(), spec.files.size());
  }
  EXPECT_FALSE(ModelNamed("no-such-model").Valid());
  EXPECT_EQ(ModelNamed("no-such-model").name, "no-such-model");
}

}  // namespace
}  // namespace tavry::modeltable
