#include "reconcile/coordinator/sync/sync_rounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "atrest/atrest.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/manual_sync_clock_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

using namespace std::chrono_literals;

const base::Error kDown = base::Error::New("could not reach the sync node");

// The round body as a test scripts it: each round takes the next result (the last repeats) and
// lasts `took` of the manual clock; a held round waits until it is let go.
class Script {
 public:
  explicit Script(ManualSyncClock& clock) : clock_(clock) {}

  void Results(std::vector<base::Result<void>> results) {
    std::lock_guard<std::mutex> guard(mu_);
    results_ = std::move(results);
  }
  void Took(std::chrono::milliseconds took) { took_ = took; }
  void Hold() {
    std::lock_guard<std::mutex> guard(mu_);
    held_ = true;
  }
  void LetGo() {
    std::lock_guard<std::mutex> guard(mu_);
    held_ = false;
    cv_.notify_all();
  }
  // Runs inside the round, before its result is reported.
  std::function<void(RoundReport&)> during;

  void Body(RoundReport& report) {
    base::Result<void> result = base::Ok();
    {
      std::unique_lock<std::mutex> lock(mu_);
      ++calls_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !held_; });
      if (!results_.empty()) {
        result = results_.front();
        if (results_.size() > 1) results_.erase(results_.begin());
      }
    }
    if (took_ > 0ms) clock_.Advance(took_);
    if (during) during(report);
    report.Report(result);
  }
  int Calls() {
    std::lock_guard<std::mutex> guard(mu_);
    return calls_;
  }
  // Waits until `n` rounds began; false after a minute.
  bool WaitCalls(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 60s, [&] { return calls_ >= n; });
  }

 private:
  ManualSyncClock& clock_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<base::Result<void>> results_;
  std::chrono::milliseconds took_{0};
  bool held_ = false;
  int calls_ = 0;
};

struct Vault {
  TestDir dir;
  std::shared_ptr<ManualSyncClock> clock = std::make_shared<ManualSyncClock>();
  Script script{*clock};
  std::unique_ptr<Coordinator> c;

  explicit Vault(OpenOptions options = Fast()) {
    options.sync_clock = clock;
    options.round_focused = 1;
    options.round_idle = 10;
    c = OpenSettled(dir, std::move(options));
    rounds().SetRoundBody([this](RoundReport& r) { script.Body(r); });
  }
  ~Vault() {
    if (c != nullptr) (void)c->Close();
  }
  SyncRounds& rounds() { return c->sync().rounds(); }
  void SetNode() { c->sync().cloud().SetCloudURL("node.example.org"); }
  // The ticks of 1 to `n` on which a round ran.
  std::vector<int> TicksWithRounds(int n) {
    std::vector<int> ticks;
    for (int tick = 1; tick <= n; ++tick) {
      const int before = script.Calls();
      EXPECT_TRUE(clock->Tick()) << tick;
      if (script.Calls() > before) ticks.push_back(tick);
    }
    return ticks;
  }
  std::string StateJson() { return SyncStateJson(rounds().SyncState()); }
};

std::vector<int> Every(int n, int first = 0) {
  std::vector<int> ticks;
  if (first > 0) ticks.push_back(first);
  for (int t = n; t <= 40; t += n) {
    if (t != first) ticks.push_back(t);
  }
  return ticks;
}

TEST(SyncLoop, CadenceOverFortyTicks) {
  const std::vector<base::Result<void>> ok = {base::Ok()};
  const std::vector<base::Result<void>> three_failures = {kDown, kDown, kDown, base::Ok()};
  struct Case {
    const char* name;
    bool node;
    int sessions;
    bool focused;
    int futile;
    std::vector<base::Result<void>> results;
    std::vector<int> want;
  } cases[] = {
      {"caught up at once, focused", true, 0, true, 0, ok, Every(1)},
      {"caught up at once, idle", true, 0, false, 0, ok, Every(10, 1)},
      {"three failures end the catching up",
       true,
       0,
       false,
       0,
       three_failures,
       {1, 2, 3, 10, 20, 30, 40}},
      {"failing for ever while focused", true, 0, true, 0, {kDown}, Every(1)},
      {"a futile node owing 1 changes nothing", true, 0, false, 1, ok, Every(10, 1)},
      {"owing 2 allows even ticks, also catching up", true, 0, false, 2, ok, Every(10, 2)},
      {"owing 16, focused", true, 0, true, 16, ok, {16, 32}},
      {"owing 16 while failing", true, 0, false, 16, {kDown}, {16, 32}},
      {"only a session", false, 1, false, 0, ok, Every(10, 1)},
      {"no node and no session: attachment work only", false, 0, true, 0, ok, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Vault v;
    if (k.node) v.SetNode();
    v.rounds().seams().sessions.Set([n = k.sessions] { return n; });
    v.rounds().seams().futile_rounds_owed.Set([f = k.futile] { return f; });
    v.script.Results(k.results);
    // Focus given while paused starts no round of its own.
    v.rounds().SetSyncPaused(true);
    v.rounds().SetWindowFocused(k.focused);
    v.rounds().SetSyncPaused(false);
    EXPECT_EQ(v.TicksWithRounds(40), k.want);
  }
}

TEST(SyncLoop, PausedStartsNothingAndASlowRoundLogsItsReason) {
  Vault v;
  v.SetNode();
  v.rounds().SetSyncPaused(true);
  EXPECT_EQ(v.TicksWithRounds(3), std::vector<int>{});
  v.rounds().SetSyncPaused(false);
  LogCapture log;
  v.script.Took(2500ms);
  EXPECT_EQ(v.TicksWithRounds(1), std::vector<int>{1});
  EXPECT_NE(log.Text().find("[sync] whole-vault round took 2500ms ()"
                            ", for the periodic tick while catching up"),
            std::string::npos)
      << log.Text();
}

TEST(RoundRequests, JoinersShareOneRoundAndNonJoinersQueue) {
  Vault v;
  v.SetNode();
  v.script.Results({kDown, base::Ok()});
  v.script.Hold();
  auto first = std::async(std::launch::async, [&] { return v.rounds().SyncAllUnlessRunning(); });
  ASSERT_TRUE(v.script.WaitCalls(1));
  auto second =
      std::async(std::launch::async, [&] { return v.rounds().SyncAllUnlessRunningFor("x"); });
  // The second waits for the round registered. The third queues behind it, registered in its
  // place, so it starts only once the second joined: a later joiner would wait for the third.
  while (v.rounds().JoinsForTesting() < 1) std::this_thread::yield();
  auto queued = std::async(std::launch::async, [&] { return v.rounds().SyncAllFor("y", false); });
  v.script.LetGo();
  const base::Result<void> a = first.get(), b = second.get();
  ASSERT_FALSE(a.ok());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(a.error().Text(), kDown.Text());
  EXPECT_EQ(b.error().Text(), kDown.Text());
  // The caller that does not join queued behind the running round and ran its own.
  EXPECT_TRUE(queued.get().ok());
  EXPECT_EQ(v.script.Calls(), 2);
  EXPECT_FALSE(v.rounds().WholeRoundRunning());
  EXPECT_FALSE(v.rounds().SyncWanted());
}

// The first round is wanted while it runs; once a round failed with no link to the node, the
// rounds that keep being tried are not, so work that gives way to sync goes on; a round that
// succeeds makes them wanted again.
TEST(RoundRequests, RoundsAreNotWantedWhileNoNodeCanBeReached) {
  Vault v;
  v.SetNode();
  v.script.Results({kDown, kDown, base::Ok(), base::Ok()});
  const std::pair<int, bool> rounds[] = {{1, true}, {2, false}, {3, false}, {4, true}};
  for (const auto& [n, wanted] : rounds) {
    SCOPED_TRACE(n);
    v.script.Hold();
    auto round = std::async(std::launch::async, [&] { return v.rounds().SyncAllFor("x", false); });
    ASSERT_TRUE(v.script.WaitCalls(n));
    EXPECT_EQ(v.rounds().SyncWanted(), wanted);
    v.script.LetGo();
    (void)round.get();
    EXPECT_FALSE(v.rounds().SyncWanted());
  }
}

TEST(RoundRequests, RefusalsReturnAtOnceUnjoinedAndLeaveTheStateAlone) {
  atrest::SetMode("none");
  Vault v;
  v.SetNode();
  std::string before = v.StateJson();
  v.rounds().seams().gone_notice.Set([] { return true; });
  auto gone = v.rounds().SyncAllUnlessRunningFor("the start");
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(base::Is(gone.error(), ErrVaultDeleted));
  EXPECT_EQ(v.StateJson(), before);
  v.rounds().seams().gone_notice.Set(nullptr);

  ASSERT_TRUE(v.c->records()
                  .EditVaultSettings([](crdt::Doc& d) {
                    return notedoc::SetVaultSetting(d, "protection", "protected");
                  })
                  .ok());
  v.c->records().AdoptProtectionPolicy();
  before = v.StateJson();
  auto unprotected = v.rounds().SyncAllFor(kReasonSyncNow, false);
  ASSERT_FALSE(unprotected.ok());
  EXPECT_TRUE(base::Is(unprotected.error(), ErrDeviceUnprotected));

  EXPECT_EQ(v.script.Calls(), 0);
  EXPECT_FALSE(v.rounds().WholeRoundRunning());
  EXPECT_EQ(v.StateJson(), before);
}

TEST(RoundRequests, ARequestWaitsForTheSettleAndAClosedVaultRunsNone) {
  TestDir dir;
  Save(dir, "a.md", "alpha\n");
  std::promise<void> let_go;
  std::shared_future<void> gate = let_go.get_future().share();
  auto clock = std::make_shared<ManualSyncClock>();
  OpenOptions options = Fast();
  options.background_settle = true;
  options.sync_clock = clock;
  // The settle absorbs the new file and reports it; holding the report holds the settle.
  options.on_change = [gate](const vsync::NoteID&, const std::string&) { gate.wait(); };
  auto opened = Coordinator::Open(dir.root(), std::move(options));
  ASSERT_TRUE(opened.ok());
  std::unique_ptr<Coordinator> c = std::move(*opened);
  Script script(*clock);
  c->sync().rounds().SetRoundBody([&](RoundReport& r) { script.Body(r); });
  auto request = std::async(std::launch::async, [&] { return c->sync().rounds().SyncAll(); });
  while (!c->sync().rounds().SyncWanted()) std::this_thread::yield();
  EXPECT_FALSE(c->Settled());
  EXPECT_EQ(script.Calls(), 0);
  let_go.set_value();
  EXPECT_TRUE(request.get().ok());
  EXPECT_EQ(script.Calls(), 1);

  ASSERT_TRUE(c->Close().ok());
  EXPECT_TRUE(c->sync().rounds().SyncAllFor(kReasonSyncNow, false).ok());
  EXPECT_EQ(script.Calls(), 1);
}

TEST(RoundRequests, OneFailureTwiceLogsOnceThenRecovered) {
  Vault v;
  v.SetNode();
  LogCapture log;
  v.script.Results({base::Ok(), kDown, kDown, base::Ok(), base::Ok()});
  for (int i = 0; i < 5; ++i) (void)v.rounds().SyncAll();
  const std::string text = log.Text();
  auto count = [&](std::string_view what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("[sync] round failed: could not reach the sync node"), 1) << text;
  EXPECT_EQ(count("[sync] recovered"), 1) << text;
  // The first success after opening logged nothing: "recovered" came after the failure.
  EXPECT_GT(text.find("[sync] recovered"), text.find("[sync] round failed"));
}

TEST(RoundDebt, OnlyABucketExchangeSettlesWhatWasOwedWhenTheRoundBegan) {
  Vault v;
  v.SetNode();
  ASSERT_TRUE(v.c->edits().CreateNote("a.md", "alpha\n").ok());
  vsync::OutgoingChunks& unsent = Inside(*v.c).docs().unsent();
  const std::vector<vsync::ChunkKey> owed = unsent.UnsentKeys();
  ASSERT_FALSE(owed.empty());

  // A round without a bucket leg succeeds but marks nothing sent.
  ASSERT_TRUE(v.rounds().SyncAll().ok());
  EXPECT_EQ(unsent.UnsentKeys(), owed);

  // Chunks committed during the round stay unsent.
  v.script.during = [&](RoundReport& r) {
    ASSERT_TRUE(v.c->edits().CreateNote("b.md", "beta\n").ok());
    r.BucketExchanged();
  };
  ASSERT_TRUE(v.rounds().SyncAll().ok());
  const std::vector<vsync::ChunkKey> left = unsent.UnsentKeys();
  ASSERT_FALSE(left.empty());
  for (const vsync::ChunkKey& key : owed) {
    EXPECT_EQ(std::count(left.begin(), left.end(), key), 0);
  }

  // A failed round settles nothing either.
  v.script.during = [](RoundReport& r) { r.BucketExchanged(); };
  v.script.Results({kDown});
  ASSERT_FALSE(v.rounds().SyncAll().ok());
  EXPECT_EQ(unsent.UnsentKeys(), left);
}

// A round that met no node (no bucket exchange, no control link) claims no sync: no time is shown
// as the last sync, and the person who pressed "Sync now" is told it failed.
TEST(RoundDebt, ARoundThatMetNoNodeIsNoSync) {
  Vault v;
  v.SetNode();
  ASSERT_TRUE(v.rounds().SyncAll().ok());
  EXPECT_EQ(v.rounds().SyncState().at, 0);
  EXPECT_EQ(v.rounds().SyncAllFor(kReasonSyncNow, false).error(), ErrNodeNotReached);
  EXPECT_EQ(v.rounds().SyncState().at, 0);

  v.script.during = [](RoundReport& r) { r.BucketExchanged(); };
  ASSERT_TRUE(v.rounds().SyncAllFor(kReasonSyncNow, false).ok());
  EXPECT_GT(v.rounds().SyncState().at, 0);
}

TEST(FocusRound, ThirtySecondsAfterARoundNothingNinetyOne) {
  Vault v;
  v.SetNode();
  ASSERT_TRUE(v.rounds().SyncAll().ok());
  v.clock->Advance(30s);
  EXPECT_FALSE(v.rounds().RoundOwedOnFocus());
  v.rounds().SetWindowFocused(true);
  v.rounds().SetWindowFocused(false);
  v.clock->Advance(60s);
  EXPECT_TRUE(v.rounds().RoundOwedOnFocus());
  v.rounds().SetWindowFocused(true);
  ASSERT_TRUE(v.script.WaitCalls(2));
  EXPECT_EQ(v.script.Calls(), 2);  // the earlier focus started none
  v.rounds().SetSyncPaused(true);
  EXPECT_FALSE(v.rounds().RoundOwedOnFocus());
}

TEST(PokeRounds, APokeRoundWaitsFourTimesTheLastRoundAndAtMostThirtySeconds) {
  struct Case {
    std::chrono::milliseconds took;
    int duty;
    std::chrono::milliseconds gap;
  };
  const Case cases[] = {{2000ms, 4, 8000ms}, {20000ms, 4, 30000ms}, {2000ms, 0, 0ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.took.count());
    Vault v;
    v.SetNode();
    Pacing pacing = *v.c->sync().pacing().Pace();
    pacing.poke_duty = c.duty;
    v.c->sync().pacing().Set(pacing);
    v.script.Took(c.took);
    ASSERT_TRUE(v.rounds().SyncAll().ok());
    v.script.Took(0ms);
    EXPECT_EQ(v.rounds().PokeRoundOwedIn(), c.gap);
    v.rounds().SchedulePokeSync(kReasonPoke);
    const auto due = std::max<std::chrono::milliseconds>(c.gap, 200ms);
    v.clock->Advance(due - 1ms);
    EXPECT_EQ(v.script.Calls(), 1);
    v.clock->Advance(1ms);
    ASSERT_TRUE(v.script.WaitCalls(2));
  }
}

// Pokes and nameless news asked for while one poke round is armed are all answered by it.
TEST(PokeRounds, RequestsWhileArmedShareOneRoundAndAreToldItsResult) {
  Vault v;
  v.SetNode();
  v.script.Results({kDown});
  std::mutex mu;
  std::vector<std::string> told;
  auto tell = [&](const base::Result<void>& r) {
    std::lock_guard<std::mutex> guard(mu);
    told.push_back(r.ok() ? "ok" : r.error().Text());
  };
  v.rounds().SchedulePokeSync(kReasonPoke, tell);
  v.rounds().SchedulePokeSync("nameless news from device 01020304", tell);
  v.rounds().SchedulePokeSync(kReasonNewsRetry, nullptr);
  v.clock->Advance(200ms);
  ASSERT_TRUE(v.script.WaitCalls(1));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> guard(mu);
    return told.size() == 2;
  }));
  EXPECT_EQ(told, (std::vector<std::string>{kDown.Text(), kDown.Text()}));
  v.clock->Advance(60s);
  EXPECT_EQ(v.script.Calls(), 1);
}

// A round another device refused a session in is tried again after 2, 4, 8 and then every 16 s,
// ten times at most; a round that succeeds clears the failure and starts the count afresh, and a
// round that failed otherwise is left to the loop.
TEST(RefusedRounds, ARefusedRoundIsTriedAgainBackingOffTenTimesAtMost) {
  const base::Error refused = base::Error::New("the peer did not accept a session");
  Vault v;
  v.SetNode();
  v.rounds().seams().peer_refused.Set(
      [&refused](const base::Error& err) { return base::Is(err, refused); });
  // The seconds after which each retry came, a second at a time for two minutes after the last;
  // a retry runs as a counted handler, awaited before the next step.
  auto retries = [&v] {
    std::vector<int> after;
    int before = v.script.Calls();
    for (int s = 1; s <= 120; ++s) {
      v.clock->Advance(1s);
      Inside(*v.c).context().handlers.WaitIdle();
      if (v.script.Calls() > before) {
        after.push_back(s);
        before = v.script.Calls();
        s = 0;
      }
    }
    return after;
  };

  v.script.Results({refused});
  ASSERT_FALSE(v.rounds().SyncAll().ok());
  EXPECT_EQ(retries(), (std::vector<int>{2, 4, 8, 16, 16, 16, 16, 16, 16, 16}));

  // Refused once more, then the retry succeeds: the failure is gone from the state.
  v.script.Results({base::Ok(), refused, base::Ok()});
  ASSERT_TRUE(v.rounds().SyncAll().ok());
  ASSERT_FALSE(v.rounds().SyncAll().ok());
  EXPECT_FALSE(v.rounds().SyncState().detail.empty());
  EXPECT_EQ(retries(), std::vector<int>{2});
  EXPECT_EQ(v.rounds().SyncState().detail, "");

  v.script.Results({kDown});
  ASSERT_FALSE(v.rounds().SyncAll().ok());
  EXPECT_EQ(retries(), std::vector<int>{});
}

// After a quiet while, ten commits 10 ms apart: a carry at once and one 150 ms later with the
// other nine; a poke at once and one a second later.
TEST(LocalCommits, TenCommitsInAHundredMillisecondsGiveTwoCarriesAndTwoPokes) {
  Vault v;
  v.SetNode();
  std::mutex mu;
  std::vector<std::set<vsync::NoteID>> carries;
  int pokes = 0;
  v.rounds().seams().carry.Set([&](const std::vector<vsync::NoteID>& notes) {
    std::lock_guard<std::mutex> guard(mu);
    carries.emplace_back(notes.begin(), notes.end());
  });
  v.rounds().seams().poke.Set([&] {
    std::lock_guard<std::mutex> guard(mu);
    ++pokes;
  });
  auto counts = [&] {
    std::lock_guard<std::mutex> guard(mu);
    return std::make_pair(carries.size(), pokes);
  };
  v.clock->Advance(10s);
  std::vector<vsync::NoteID> ids;
  for (int i = 0; i < 10; ++i) {
    const std::string rel = "n" + std::to_string(i) + ".md";
    ASSERT_TRUE(v.c->edits().CreateNote(rel, "body\n").ok());
    ids.push_back(*Inside(*v.c).index().IDForPath(rel));
    if (i == 0) {
      ASSERT_TRUE(Eventually([&] { return counts() == std::make_pair(size_t{1}, 1); }));
    }
    v.clock->Advance(10ms);
  }
  v.clock->Advance(50ms);
  ASSERT_TRUE(Eventually([&] { return counts().first == 2; }));
  EXPECT_EQ(counts(), std::make_pair(size_t{2}, 1));
  v.clock->Advance(850ms);
  ASSERT_TRUE(Eventually([&] { return counts().second == 2; }));
  v.clock->Advance(5s);
  EXPECT_EQ(counts(), std::make_pair(size_t{2}, 2));
  std::lock_guard<std::mutex> guard(mu);
  EXPECT_TRUE(carries[0].count(ids[0]));
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_TRUE(carries[1].count(ids[i])) << i;
}

TEST(Pacing, TheCadenceOptionNeedsBothCounts) {
  PacingCell cell;
  EXPECT_EQ(cell.Pace()->round_focused, 10);
  cell.WithRoundCadence(0, 10);
  EXPECT_EQ(cell.Pace()->RoundEvery(true), 10);
  cell.WithRoundCadence(1, 10);
  EXPECT_EQ(cell.Pace()->RoundEvery(true), 1);
  EXPECT_EQ(cell.Pace()->RoundEvery(false), 10);
  EXPECT_EQ(cell.Pace()->push_send, 1s);
  cell.Set(Pacing{.round_focused = 0, .round_idle = -3});
  EXPECT_EQ(cell.Pace()->RoundEvery(true), 1);  // below 1 counts as 1
  EXPECT_EQ(cell.Pace()->RoundEvery(false), 1);
}

}  // namespace
}  // namespace tavry::reconcile
