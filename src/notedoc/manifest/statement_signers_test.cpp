/*
 * Asks for signers in a manifest whose admin the owner removes at 5000, with one table row per
 * person, time and minimum rank. A second lookup pinned to the forger's key then expects to find
 * nobody.
 */
#include "notedoc/manifest/statement_signers.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Person;

TEST(StatementSignersTest, RankTimeAndChain) {
  Cast cast;
  Doc doc = cast.Manifest();
  ASSERT_TRUE(RemoveMemberBy(doc, cast.admin.id, cast.owner.id, 5000, cast.owner.priv()).value());
  // writer's certificate, by admin at 3000, stands: admin was removed only later.
  StatementSigners signers(doc, cast.owner.pub());
  struct Case {
    const char* name;
    const Person* by;
    int64_t at;
    int min_rank;
    bool may;
  };
  // The admin rows bracket the removal: 4999 still signs, 5000 no longer does. The writer passes a
  // minimum of 3 and fails 4. The forger's minimum of 0 leaves rank out of it, so the missing
  // member record is what refuses.
  const Case cases[] = {
      {"owner", &cast.owner, 9000, 6, true},
      {"writer as a writer", &cast.writer, 9000, 3, true},
      {"writer as an admitter", &cast.writer, 9000, 4, false},
      {"admin before his removal", &cast.admin, 4999, 4, true},
      {"admin at his removal", &cast.admin, 5000, 4, false},
      {"forger, no member", &cast.forger, 9000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Member* got = signers.At(c.by->id, c.at, c.min_rank);
    EXPECT_EQ(got != nullptr, c.may);
    if (got) {
      EXPECT_EQ(got->sign_pub, c.by->pub());
    }
  }
  // Chains must lead to the pinned founder.
  StatementSigners other(doc, cast.forger.pub());
  EXPECT_EQ(other.At(cast.owner.id, 9000, 4), nullptr);
  EXPECT_EQ(other.At(cast.writer.id, 9000, 3), nullptr);
}

}  // namespace
}  // namespace tavry::notedoc
