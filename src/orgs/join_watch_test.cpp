/*
 * Checks the timing of the join watch through its public functions, passing made-up times instead
 * of waiting. The table outlives each step, so every scenario uses an organisation name of its
 * own.
 */
#include "orgs/join_watch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/clock.h"

namespace tavry::orgs {
namespace {

constexpr int64_t kHour = 3'600'000;

// Two people with the same added_at: one awaited, one with both member and user set. Only the
// first may come back as awaited.
vsync::RealmDoc DocAwaiting(const std::string& invite, int64_t added) {
  vsync::RealmDoc doc;
  vsync::RealmPerson p;
  p.invite = invite;
  p.added_at = added;
  doc.people[invite] = p;
  vsync::RealmPerson joined = p;
  joined.invite = "joined";
  joined.member = "m";
  joined.user = "u";
  doc.people["joined"] = joined;
  return doc;
}

TEST(JoinWatch, LooksOnlyWhileInvitationsAreAwaitedAndLessOftenOnceTheyAreOld) {
  const int64_t t0 = 1'000'000'000'000;
  EXPECT_FALSE(RealmJoinDue("watch-idle", t0));  // nothing noted since the start

  WatchRealmJoins("watch-armed");
  auto [ids, armed] = RealmJoinsAwaited("watch-armed");
  EXPECT_TRUE(armed);
  EXPECT_TRUE(ids.empty());
  // WatchRealmJoins stamps its mark from the real clock, so this call passes real time rather than
  // t0.
  EXPECT_TRUE(RealmJoinDue("watch-armed", base::NowUnixMillis()));

  struct Case {
    const char* name;
    int64_t age;     // of the invitation at t0
    int64_t second;  // after the first look: the next one is due this much later
  } cases[] = {
      {"an hour old", 1 * kHour, kJoinLookRecent},
      {"25 hours old", 25 * kHour, kJoinLookOlder},
  };
  for (const Case& c : cases) {
    const std::string org = std::string("watch-") + c.name;
    NotePendingJoins(org, t0, DocAwaiting("inv", t0 - c.age));
    EXPECT_EQ(RealmJoinsAwaited(org).first, std::set<std::string>{"inv"}) << c.name;
    EXPECT_FALSE(RealmJoinsAwaited(org).second) << c.name;
    EXPECT_TRUE(RealmJoinDue(org, t0)) << c.name;
    // Both sides of the interval: for the 25-hour case, 299,999 ms after the first look is too
    // early and 300,000 ms is due. The refused call records no look, or the next line would fail.
    EXPECT_FALSE(RealmJoinDue(org, t0 + c.second - 1)) << c.name;
    EXPECT_TRUE(RealmJoinDue(org, t0 + c.second)) << c.name;
  }
  // An age of exactly kJoinAwaitedFor fails the strict comparison, which leaves an empty map and
  // so no look.
  NotePendingJoins("watch-old", t0, DocAwaiting("inv", t0 - kJoinAwaitedFor));
  EXPECT_TRUE(RealmJoinsAwaited("watch-old").first.empty());  // 90 days: dropped
  EXPECT_FALSE(RealmJoinDue("watch-old", t0));

  // A settling's note drops the mark a new invitation set.
  WatchRealmJoins("watch-noted");
  NotePendingJoins("watch-noted", t0, DocAwaiting("inv", t0));
  EXPECT_FALSE(RealmJoinsAwaited("watch-noted").second);
}

}  // namespace
}  // namespace tavry::orgs
