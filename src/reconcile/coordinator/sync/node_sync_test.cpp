/*
 * Drives a vault's sync bookkeeping directly: absorbed files must show up once as changed paths,
 * and the last-round record must follow a recorded failure and then a recorded success.
 */
#include "reconcile/coordinator/sync/node_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

TEST(Bookkeeping, ChangedBodiesAndTheLastRound) {
  TestDir dir;
  PlainFilesOn(dir);
  auto c = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(c.ok());
  Save(dir, "a.md", "alpha\n");
  Save(dir, "Sub/b.md", "beta\n");
  ASSERT_TRUE(Inside(**c).engine().absorbing().AbsorbPath("a.md").ok());
  ASSERT_TRUE(Inside(**c).engine().absorbing().AbsorbPath("Sub/b.md").ok());
  auto changed = (*c)->sync().ChangedBodies();
  // Sorted so that the check doesn't depend on the order of the list; uppercase sorts before
  // lowercase, which puts "Sub/b.md" first.
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::string>{"Sub/b.md", "a.md"}));
  // Reading takes the list, so a second call finds nothing.
  EXPECT_TRUE((*c)->sync().ChangedBodies().empty());

  (*c)->sync().RecordRound(7, base::Error::New("node unreachable"));
  RoundStat failed = (*c)->sync().LastRound();
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.detail, "node unreachable");
  EXPECT_EQ(failed.notes, 7);
  (*c)->sync().RecordRound(3, base::Ok());
  RoundStat ok = (*c)->sync().LastRound();
  EXPECT_FALSE(ok.failed);
  // The success must also drop the failure's text.
  EXPECT_EQ(ok.detail, "");
  // The stamp is in milliseconds, so 60000 allows a minute.
  EXPECT_NEAR(static_cast<double>(ok.at), static_cast<double>(base::NowUnixMillis()), 60000.0);
}

}  // namespace
}  // namespace tavry::reconcile
