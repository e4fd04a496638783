/*
 * Checks the outbox rules on fixed times and against a FakeHub that gives its queued answers in
 * order. Reports are told apart by their version string, which serves as a label for what was
 * kept, dropped or reordered.
 */
#include "hubreports/outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hubaccount/fake_hub_test_util.h"

namespace tavry::hubreports {
namespace {

using hubaccount::hubtest::FakeHub;

constexpr int64_t kDay = 24 * 60 * 60 * 1000;
// A fixed moment in milliseconds, so the age limits do not depend on the clock.
constexpr int64_t kNow = int64_t{1766000000} * 1000;

Outgoing Agreed(std::string version, int64_t at) {
  return {{std::move(version), "linux", {{"crash", "go", "panic: x", "thread 1:", 1}}}, at};
}

std::vector<std::string> Versions(const std::vector<Outgoing>& outbox) {
  std::vector<std::string> v;
  for (const Outgoing& o : outbox) v.push_back(o.report.version);
  return v;
}

TEST(Outbox, DropsWhatIsOlderThanFourteenDays) {
  std::vector<Outgoing> outbox = {Agreed("15d", kNow - 15 * kDay), Agreed("14d", kNow - 14 * kDay),
                                  Agreed("14d+1ms", kNow - 14 * kDay - 1), Agreed("now", kNow),
                                  Agreed("hostile", INT64_MIN)};
  // "14d" sits exactly on the limit and stays, while one millisecond more is dropped. INT64_MIN
  // would overflow if it were subtracted from now; compared with the cutoff, it is merely very
  // old.
  DropExpired(outbox, kNow);
  EXPECT_EQ(Versions(outbox), (std::vector<std::string>{"14d", "now"}));
}

TEST(Outbox, RoundKeepsOnlyWhatTheHubMayStillTake) {
  FakeHub hub;
  hub.Answer(200, "");  // taken
  hub.Answer(429, "");  // kept
  hub.Answer(404, "");  // refused: dropped
  hub.Answer(503, "");  // kept
  std::vector<Outgoing> batch = {Agreed("a", kNow), Agreed("b", kNow), Agreed("c", kNow),
                                 Agreed("d", kNow)};
  std::vector<Outgoing> retry = PostBatch(HTTPPoster(hub.URL()), batch);
  // 200 and 404 both settle a report, so "a" and "c" go; 429 and 503 leave "b" and "d" in their
  // original order.
  EXPECT_EQ(Versions(retry), (std::vector<std::string>{"b", "d"}));
  auto requests = hub.Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) EXPECT_EQ(r.target, "/v1/reports/problems");

  // A yes that came while the round posted is kept behind the retries.
  std::vector<Outgoing> current = batch;
  current.push_back(Agreed("e", kNow + 1));
  // "e" is in `current` but not in `batch`, so it is appended; "a" and "c" do not return although
  // `current` still holds them.
  EXPECT_EQ(Versions(AfterRound(retry, current, batch)), (std::vector<std::string>{"b", "d", "e"}));
}

TEST(Outbox, EntriesReadBack) {
  Outgoing want = Agreed("1.4.0", kNow);
  base::JsonWriter w;
  w.Value(want);
  std::string text = *w.Finish();
  auto o = base::jsonfields::Parse(text);
  ASSERT_TRUE(o.ok());
  auto got = ReadOutgoing(*o);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, want);
  // The wrong types sit at three depths: the entry's time, the report itself, and a field inside
  // the report.
  for (const char* bad : {R"({"at":"x"})", R"({"report":[]})", R"({"report":{"problems":1}})"}) {
    EXPECT_FALSE(ReadOutgoing(*base::jsonfields::Parse(bad)).ok()) << bad;
  }
}

}  // namespace
}  // namespace tavry::hubreports
