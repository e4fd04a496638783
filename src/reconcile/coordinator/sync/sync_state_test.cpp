/*
 * Checks the state word, its JSON and the hook's runs against a clock that moves only when a test
 * advances it. The first test compares whole JSON strings, so it pins key order and left-out keys
 * as well as the word. The others walk through time: the busy and loss windows to the millisecond,
 * the counters over failed and successful rounds, and the devices apart step by step. Since the
 * spawn runs the hook inline, `told` is up to date as soon as a call or an Advance returns.
 */
#include "reconcile/coordinator/sync/sync_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "reconcile/coordinator/sync/manual_sync_clock_test_util.h"

namespace tavry::reconcile {
namespace {

using namespace std::chrono_literals;

const base::Error kLost = base::Error::New("could not reach the sync node");

// The clock and `told` are declared before the track because members are built in that order: the
// track takes a reference to the clock, and the hook set in the constructor writes `told`.
struct Track {
  ManualSyncClock clock;
  int told = 0;  // the hook's runs; the spawn runs it inline
  SyncStateTrack track{clock, [](std::function<void()> fn) { fn(); }};
  Track() {
    track.SetHook([this] { ++told; });
  }
  // A caught-up, connected vault with a node.
  void CaughtUp() {
    // Each of the three calls tells the hook once, so `told` is 3 afterwards; tests that count
    // save it first and compare with the difference. The round also leaves its later call pending
    // on the clock, due at 46 s.
    track.ControlLinkChanged(true);
    track.RoundBegan();
    track.RoundEnded(true, base::Ok());
  }
  std::string Json(SyncFacts facts = {.has_node = true}) {
    return SyncStateJson(track.Compute(facts));
  }
};

// Rounds that end before the clock is advanced carry this time, which is why the table below
// expects it as "at" wherever a whole-vault round ended, even a failed one.
constexpr int64_t kT0 = ManualSyncClock::kStartUnixMillis;

TEST(SyncState, WordsAndKeysOverTheEdgeCases) {
  const std::string at0 = std::to_string(kT0);
  struct Case {
    const char* name;
    std::function<void(Track&)> setup;
    SyncFacts facts;
    std::string want;
  } cases[] = {
      {"no node is local whatever else holds",
       [](Track& t) {
         // Connected, failed and with chunks unsent and refused: each would give another word if
         // the node were tested later than first. The facts still reach the JSON unchanged.
         t.track.ControlLinkChanged(true);
         t.track.RoundBegan();
         t.track.RoundEnded(true, kLost);
       },
       {.has_node = false, .unsent = true, .refused = 2},
       R"({"state":"local","connected":true,"caughtUp":false,"at":)" + at0 +
           R"(,"detail":"could not reach the sync node","unsent":true,"refused":2})"},
      {"never connected",
       [](Track&) {},
       {.has_node = true},
       R"({"state":"offline","connected":false,"caughtUp":false,"at":0})"},
      {"a dial that never reached the node is offline at once, a round running or not",
       [](Track& t) {
         // The link never stood, so no loss time is kept and the word skips the 15 s grace. The
         // running round does not matter either, as the connection is tested before the rounds.
         t.track.ControlLinkChanged(false);
         t.track.RoundBegan();
       },
       {.has_node = true},
       R"({"state":"offline","connected":false,"caughtUp":false,"at":0})"},
      {"connected before any round",
       [](Track& t) { t.track.ControlLinkChanged(true); },
       {.has_node = true},
       R"({"state":"syncing","connected":true,"caughtUp":false,"at":0})"},
      {"synced and written",
       [](Track& t) { t.CaughtUp(); },
       {.has_node = true, .written = true},
       R"({"state":"synced","connected":true,"caughtUp":true,"at":)" + at0 + R"(,"written":true})"},
      {"a failed last round is offline while connected",
       [](Track& t) {
         t.CaughtUp();
         t.track.RoundBegan();
         // The failure leaves caught-up true and sets "detail"; with no round running any more,
         // the error decides the word.
         t.track.RoundEnded(true, kLost);
       },
       {.has_node = true},
       R"({"state":"offline","connected":true,"caughtUp":true,"at":)" + at0 +
           R"(,"detail":"could not reach the sync node"})"},
      {"a news round's shortfall is pending",
       [](Track& t) {
         t.CaughtUp();
         t.track.RoundBegan();
         // A news round's error goes to "shortfall" and not to "detail", so the word is "pending"
         // where the same error from a whole-vault round would give "offline".
         t.track.RoundEnded(false, base::Error::New("a peer left"));
       },
       {.has_node = true},
       R"({"state":"pending","connected":true,"caughtUp":true,"at":)" + at0 +
           R"(,"shortfall":"a peer left"})"},
      {"refused chunks only",
       [](Track& t) { t.CaughtUp(); },
       {.has_node = true, .refused = 3},
       R"({"state":"pending","connected":true,"caughtUp":true,"at":)" + at0 + R"(,"refused":3})"},
      {"unsent and inbound",
       [](Track& t) {
         t.CaughtUp();
         // Noted after the round, since a successful whole-vault round would have cleared it.
         t.track.NoteInbound();
       },
       {.has_node = true, .unsent = true},
       R"({"state":"pending","connected":true,"caughtUp":true,"at":)" + at0 +
           R"(,"unsent":true,"inbound":true})"},
      {"a device apart while connected",
       [](Track& t) {
         t.CaughtUp();
         // Dated 600 s back, so the ten-minute wait is over without advancing the clock, and "at"
         // stays at the start.
         t.track.NoteApart(Apart{.device = "Laptop", .theirs = 3, .ours = 2, .behind = true},
                           t.clock.Now() - 600s, {0xab});
       },
       {.has_node = true},
       R"({"state":"offline","connected":true,"caughtUp":true,"at":)" + at0 +
           R"(,"apart":{"device":"Laptop","theirs":3,"ours":2,"behind":true}})"},
      {"this copy revoked, shown at once",
       [](Track& t) {
         t.CaughtUp();
         // Dated now, like the unshown "Laptop" in the last case; the revoked flag alone makes it
         // show without the wait.
         t.track.NoteApart(Apart{.device = "", .ours = 4, .behind = true, .revoked = true},
                           t.clock.Now(), {0xab});
       },
       {.has_node = true},
       R"({"state":"offline","connected":true,"caughtUp":true,"at":)" + at0 +
           R"(,"apart":{"device":"","theirs":0,"ours":4,"behind":true,"revoked":true}})"},
      {"a device apart not yet shown",
       [](Track& t) {
         t.CaughtUp();
         t.track.NoteApart(Apart{.device = "Laptop", .theirs = 3, .ours = 2, .behind = true},
                           t.clock.Now(), {0xab});
       },
       {.has_node = true},
       R"({"state":"synced","connected":true,"caughtUp":true,"at":)" + at0 + "}"},
  };
  for (const Case& c : cases) {
    // A fresh track and clock for each case, so no case sees the rounds or times of the one
    // before.
    Track t;
    c.setup(t);
    EXPECT_EQ(t.Json(c.facts), c.want) << c.name;
  }
}

TEST(SyncState, TheWindowsCloseAndAreToldAgainASecondLater) {
  {
    Track t;  // the link drops while caught up
    t.CaughtUp();
    t.track.ControlLinkChanged(false);
    t.clock.Advance(10s);
    t.track.ControlLinkChanged(false);  // a second "down" keeps the first time
    const int told = t.told;
    // 10 s + 4.999 s = 14.999 s since the loss, the last millisecond inside the window. The next
    // step lands on 15 s exactly, which is already outside because the comparison is strict. Had
    // the second "down" restarted the window, the word would still be "syncing" there.
    t.clock.Advance(4999ms);
    EXPECT_EQ(t.track.Compute({.has_node = true}).state, "syncing");
    t.clock.Advance(1ms);
    EXPECT_EQ(t.track.Compute({.has_node = true}).state, "offline");
    EXPECT_EQ(t.told, told);
    // Exactly one more run: the repeated "down" scheduled no later call of its own, and the one
    // from the round in CaughtUp is not due until 46 s.
    t.clock.Advance(1s);  // 16 s after the first loss
    EXPECT_EQ(t.told, told + 1);
  }
  {
    Track t;  // a 50 s round on a caught-up vault with nothing pending
    t.CaughtUp();
    t.clock.Advance(60s);  // past the first round's own announcement
    const int told = t.told;
    t.track.RoundBegan();
    EXPECT_EQ(t.told, told + 1);
    t.clock.Advance(44s);
    EXPECT_EQ(t.track.Compute({.has_node = true}).state, "syncing");
    t.clock.Advance(1s);
    // The round is still running at 45 s, but its window has closed, so the word falls through to
    // what else holds, here nothing. The hook hears of it at 46 s.
    EXPECT_EQ(t.track.Compute({.has_node = true}).state, "synced");
    t.clock.Advance(1s);
    EXPECT_EQ(t.told, told + 2);
    t.clock.Advance(4s);
    t.track.RoundEnded(true, base::Ok());
    // The round began at 60 s and ran 44 + 1 + 1 + 4 = 50 s, so it ended 110 s after the start.
    EXPECT_EQ(t.track.LastWholeRound().second, kT0 + 110'000);
  }
  {
    Track t;  // before the vault caught up a running round shows syncing however long it runs
    t.track.ControlLinkChanged(true);
    t.track.RoundBegan();
    t.clock.Advance(120s);
    EXPECT_EQ(t.track.Compute({.has_node = true}).state, "syncing");
  }
}

TEST(SyncState, SuccessClearsInboundAndShortfallAndFailuresCountInARow) {
  Track t;
  t.track.ControlLinkChanged(true);
  t.track.NoteInbound();
  t.clock.Advance(5s);
  t.track.NoteInbound();  // keeps the first time
  for (int i = 0; i < 3; ++i) {
    // Checked before each failure, so it sees 0, 1 and 2 failures in a row, all below the limit of
    // 3.
    EXPECT_TRUE(t.track.CatchingUp()) << i;
    t.track.RoundBegan();
    t.track.RoundEnded(true, kLost);
  }
  EXPECT_EQ(t.track.FailedRuns(), 3);
  EXPECT_FALSE(t.track.CatchingUp());  // three failures in a row end the catching up
  t.track.RoundBegan();
  t.track.RoundEnded(false, base::Error::New("a peer left"));
  // Neither the three failed whole-vault rounds nor the failed news round clears the news waiting;
  // only the success below does.
  EXPECT_TRUE(t.track.Compute({.has_node = true}).inbound);
  t.track.RoundBegan();
  t.track.RoundEnded(true, base::Ok());
  const SyncStateRecord s = t.track.Compute({.has_node = true});
  // "synced" needs all of it cleared at once: the last error, the shortfall and the news waiting.
  EXPECT_EQ(s.state, "synced");
  EXPECT_FALSE(s.inbound);
  EXPECT_EQ(s.shortfall, "");
  EXPECT_EQ(t.track.FailedRuns(), 0);
  EXPECT_EQ(t.track.Rounds(), 0);
}

// Devices apart over time on the track's clock. "Laptop" (0xcd) and "Phone" (0xab, visited
// first) are peers; a revoked record stands for this copy itself.
TEST(SyncState, DevicesApartAreShownAfterTenMinutesUntilThirtyUnseen) {
  // kAhead is a peer with the higher number, so this device is the one behind; kBehind is the
  // reverse. kClear passes an empty record, and kLook only lets time pass and reads.
  enum Kind { kAhead, kBehind, kRevoked, kClear, kLook };
  const vsync::DeviceID laptop{0xcd}, phone{0xab};
  struct Step {
    int at;  // seconds from the start
    Kind kind;
    const vsync::DeviceID* device;
    std::string shown;  // after the step
    // Counts changes made by NoteApart alone, as no link or round call is made here. A record that
    // appears or expires through time leaves it unchanged: "Laptop behind" shows at 600 s with 0
    // runs.
    int told;           // the hook's runs so far
  };
  // The wait counts from when the present sighting began: changed from ahead to behind at 660 s, a
  // peer shows again at 660 + 600 = 1260 s; cleared at 100 s and seen anew at 200 s, it shows at
  // 800 s.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a peer ahead seen at minutes 0, 5 and 11 is shown from minute 10",
       {{0, kAhead, &laptop, "none", 0},
        {300, kAhead, &laptop, "none", 0},
        {599, kLook, nullptr, "none", 0},
        {600, kLook, nullptr, "Laptop behind", 0},
        {660, kAhead, &laptop, "Laptop behind", 0}}},
      {"a listed peer behind seen once is shown from minute 10 to 30, then kept hidden",
       {{0, kBehind, &laptop, "none", 0},
        {600, kLook, nullptr, "Laptop", 0},
        {1800, kLook, nullptr, "Laptop", 0},
        {1801, kLook, nullptr, "none", 0},
        {1900, kBehind, &laptop, "Laptop", 1}}},
      {"a peer found ahead and then behind waits anew",
       {{0, kAhead, &laptop, "none", 0},
        {660, kBehind, &laptop, "none", 1},
        {1259, kLook, nullptr, "none", 1},
        {1260, kLook, nullptr, "Laptop", 1}}},
      {"revoked outranks this device behind, which outranks a peer behind",
       {{0, kBehind, &phone, "none", 0},
        {0, kAhead, &laptop, "none", 0},
        {600, kLook, nullptr, "Laptop behind", 0},
        {700, kRevoked, &phone, " behind revoked", 1},
        {800, kClear, &phone, "Laptop behind", 2}}},
      {"clearing the one shown record tells once; an unshown or absent one not at all",
       {{0, kAhead, &laptop, "none", 0},
        {100, kClear, &laptop, "none", 0},
        {200, kAhead, &laptop, "none", 0},
        {800, kClear, &phone, "Laptop behind", 0},
        {801, kClear, &laptop, "none", 1},
        {802, kClear, &laptop, "none", 1}}},
  };
  const auto describe = [](const std::optional<Apart>& a) -> std::string {
    if (!a) return "none";
    // A revoked record has an empty device name, hence the leading space in " behind revoked".
    return a->device + (a->behind ? " behind" : "") + (a->revoked ? " revoked" : "");
  };
  for (const Case& c : cases) {
    Track t;
    int at = 0;
    for (const Step& s : c.steps) {
      // Advances by the difference from the step before, so the steps of a case must be in time
      // order; two may share a time.
      t.clock.Advance(std::chrono::seconds(s.at - at));
      at = s.at;
      const std::string name = s.device == &laptop ? "Laptop" : "Phone";
      std::optional<Apart> seen;
      if (s.kind == kAhead) seen = Apart{name, 5, 4, true, false};
      if (s.kind == kBehind) seen = Apart{name, 3, 4, false, false};
      if (s.kind == kRevoked) seen = Apart{"", 0, 4, true, true};
      // A look has a null device, so it must be kept away from the dereference.
      if (s.kind != kLook) t.track.NoteApart(seen, t.clock.Now(), *s.device);
      EXPECT_EQ(describe(t.track.ApartNow()), s.shown) << c.name << ", at " << s.at << " s";
      EXPECT_EQ(t.told, s.told) << c.name << ", at " << s.at << " s";
    }
  }
}

}  // namespace
}  // namespace tavry::reconcile
