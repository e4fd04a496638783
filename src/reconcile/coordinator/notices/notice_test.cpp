#include "reconcile/coordinator/notices/notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reconcile/coordinator/notices/personal_record.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

constexpr int64_t kNow = 1'800'000'000'000;
constexpr int64_t kMinute = 60'000;
const std::string kA(32, 'a'), kB(32, 'b');

Notice Reply(const std::string& note, int64_t at, std::vector<std::string> by) {
  return Notice{.kind = "reply",
                .key = "reply:" + note,
                .note = note,
                .title = "t" + std::to_string(at),
                .by = std::move(by),
                .at = at,
                .thread = "th" + std::to_string(at),
                .via = {"cli" + std::to_string(at)}};
}

std::vector<std::string> Keys(const std::vector<Notice>& items) {
  std::vector<std::string> out;
  for (const Notice& n : items) out.push_back(n.key);
  return out;
}

TEST(FileNotices, ARepeatedKeyMergesIntoTheNewNotice) {
  std::vector<Notice> items;
  FileNotices(items, {Reply(kA, 10, {"Ana", "Bo"}), Reply(kB, 15, {"Cy"})});
  Notice again = Reply(kA, 20, {"Dee", "Ana"});
  again.count = 2;
  FileNotices(items, {again});
  ASSERT_EQ(Keys(items), (std::vector<std::string>{"reply:" + kA, "reply:" + kB}));
  const Notice& merged = items[0];
  EXPECT_EQ(merged.count, 3);
  EXPECT_EQ(merged.at, 20);
  EXPECT_EQ(merged.title, "t20");
  EXPECT_EQ(merged.thread, "th20");
  EXPECT_EQ(merged.via, std::vector<std::string>{"cli20"});
  EXPECT_EQ(merged.by, (std::vector<std::string>{"Dee", "Ana", "Bo"}));
}

TEST(FileNotices, KeepsTheNewestTwoHundredInFilingOrderAmongEqualTimes) {
  std::vector<Notice> items;
  std::vector<Notice> many;
  for (int i = 0; i < 201; ++i) many.push_back({.key = "k" + std::to_string(i), .at = i});
  FileNotices(items, many);
  ASSERT_EQ(items.size(), kInboxLimit);
  EXPECT_EQ(items.front().key, "k200");
  EXPECT_EQ(items.back().key, "k1") << "the oldest went";

  std::vector<Notice> ties;
  FileNotices(ties, {{.key = "first", .at = 5}, {.key = "second", .at = 5}});
  FileNotices(ties, {{.key = "third", .at = 5}, {.key = "older", .at = 4}});
  EXPECT_EQ(Keys(ties), (std::vector<std::string>{"first", "second", "third", "older"}));
}

TEST(Notices, JsonRoundTripsAndReadsOnlyWhatFits) {
  Notice n = Reply(kA, 7, {"Ana"});
  n.changed = 9;
  Notice share{.kind = "share", .key = "share:s", .title = "Team", .at = 3};
  const std::string text = NoticesJson({n, share}).value();
  EXPECT_EQ(ParseNotices(text), (std::vector<Notice>{n, share}));
  EXPECT_EQ(text.find("changed"), text.rfind("changed")) << "left out when 0: " << text;
  EXPECT_EQ(NoticeFromJson(nlohmann::json::parse(R"({"key":"k","count":-4,"by":"x"})")).count, 1);
  for (const char* bad : {"", "{}", "nonsense", "[3, \"x\"]"}) {
    EXPECT_TRUE(ParseNotices(bad).empty()) << bad;
  }
  std::string big = "[";
  for (int i = 0; i < 500; ++i) big += std::string(i ? "," : "") + "{\"key\":\"k\"}";
  EXPECT_EQ(ParseNotices(big + "]").size(), kInboxLimit);
}

TEST(ParseNoteIDHex, TakesSixteenBytesOfHexOnly) {
  EXPECT_TRUE(vsync::ParseNoteIDHex(kA));
  EXPECT_TRUE(vsync::ParseNoteIDHex(std::string(32, 'F')));
  for (const std::string& bad : {std::string(30, 'a'), std::string(34, 'a'), std::string(31, 'a'),
                                 std::string(33, 'a'), std::string(31, 'a') + "g", std::string()}) {
    EXPECT_FALSE(vsync::ParseNoteIDHex(bad)) << bad.size();
  }
}

TEST(NoteSweep, NotesAMentionAndTheNewestThread) {
  NoteSweep sweep(kA);
  Notice mention{.kind = "mention", .note = kA, .at = 9};
  Notice old = Reply(kA, 5, {}), late = Reply(kA, 8, {}), tie = Reply(kA, 8, {});
  tie.thread = "tie";
  for (const Notice& n : {mention, old, late, tie}) EXPECT_TRUE(sweep(n));
  EXPECT_FALSE(sweep(Reply(kB, 99, {})));
  EXPECT_TRUE(sweep.mention);
  EXPECT_EQ(sweep.thread, "tie") << "the mention has no thread; a later one wins a tie";
}

TEST(ClearedBy, JudgesTheChangeTimeAgainstTheClearOrTheAllClearedTime) {
  vsync::PersonalState s;
  s.cleared["note:" + kA] = {100, 1};
  s.cleared["share:s"] = {50, 1};
  struct Case {
    Notice n;
    bool cleared;
  } cases[] = {
      {{.key = "reply:" + kA, .note = kA, .at = 500, .changed = 100}, true},
      {{.key = "reply:" + kA, .note = kA, .at = 50, .changed = 101}, false},
      {{.key = "watched:" + kA, .note = kA, .at = 100}, true},
      {{.key = "reply:" + kB, .note = kB, .at = 1}, false},
      {{.key = "share:s", .at = 50}, true},
      {{.key = "share:s", .at = 51}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ClearedBy(c.n, s), c.cleared) << c.n.key << " " << c.n.at;
  s.all_cleared_at = 200;
  EXPECT_TRUE(ClearedBy({.key = "reply:" + kB, .note = kB, .at = 200}, s));
  EXPECT_FALSE(ClearedBy({.key = "joined:m", .at = 201}, s));
}

// What another device's state brings, as the coordinator takes it: the ten-minute limit first,
// then the merge.
TEST(PersonalMerge, TakesTheNewerSideOfEachEntryAndNothingFromTheFuture) {
  using vsync::Clear, vsync::Dismissal, vsync::PersonalState, vsync::SeenMark;
  const std::string pair = PairKey(kB, kA);
  ASSERT_EQ(pair, kA + ":" + kB);
  PersonalState stored;
  stored.seen[kA] = {"v1", 100, 1000};
  stored.folders["f"] = 500;
  stored.cleared["note:" + kA] = {100, 1000};
  stored.all_cleared_at = 300;
  stored.dismissed[pair] = {1000, false};
  const int64_t ahead = kNow + 10 * kMinute;
  struct Case {
    const char* name;
    PersonalState arriving;
    bool taken;
  };
  auto with = [](auto fill) {
    PersonalState s;
    fill(s);
    return s;
  };
  const Case cases[] = {
      {"seen: later through", with([&](auto& s) {
         s.seen[kA] = SeenMark{"v2", 101, 1};
       }),
       true},
      {"seen: same through, later mark", with([&](auto& s) {
         s.seen[kA] = SeenMark{"v0", 100, 1001};
       }),
       true},
      {"seen: same through, same mark", with([&](auto& s) {
         s.seen[kA] = SeenMark{"v0", 100, 1000};
       }),
       false},
      {"seen: older through, later mark", with([&](auto& s) {
         s.seen[kA] = SeenMark{"v0", 99, 9999};
       }),
       false},
      {"seen: a note not seen here", with([&](auto& s) {
         s.seen[kB] = SeenMark{"v", 1, 1};
       }),
       true},
      {"folder: later", with([](auto& s) { s.folders["f"] = 501; }), true},
      {"folder: equal", with([](auto& s) { s.folders["f"] = 500; }), false},
      {"folder: zero against none", with([](auto& s) { s.folders["g"] = 0; }), false},
      {"clear: later through", with([&](auto& s) {
         s.cleared["note:" + kA] = Clear{101, 5};
       }),
       true},
      {"clear: same through, later at", with([&](auto& s) {
         s.cleared["note:" + kA] = Clear{100, 9999};
       }),
       false},
      {"all cleared: greater", with([](auto& s) { s.all_cleared_at = 301; }), true},
      {"all cleared: smaller", with([](auto& s) { s.all_cleared_at = 299; }), false},
      {"dismissal: withdrawn later", with([&](auto& s) {
         s.dismissed[pair] = Dismissal{1001, true};
       }),
       true},
      {"dismissal: withdrawn earlier", with([&](auto& s) {
         s.dismissed[pair] = Dismissal{999, true};
       }),
       false},
      {"future: exactly ten minutes ahead", with([&](auto& s) { s.folders["f"] = ahead; }), true},
      {"future: folder beyond", with([&](auto& s) { s.folders["f"] = ahead + 1; }), false},
      {"future: all cleared beyond", with([&](auto& s) { s.all_cleared_at = ahead + 1; }), false},
      {"future: seen through beyond", with([&](auto& s) {
         s.seen[kA] = SeenMark{"v", ahead + 1, 1};
       }),
       false},
      {"future: clear through beyond", with([&](auto& s) {
         s.cleared["note:" + kA] = Clear{ahead + 1, 1};
       }),
       false},
      {"future: dismissal beyond", with([&](auto& s) {
         s.dismissed[pair] = Dismissal{ahead + 1, true};
       }),
       false},
  };
  for (const Case& c : cases) {
    PersonalState s = stored;
    EXPECT_EQ(s.Merge(TakenAt(c.arriving, kNow)).Any(), c.taken) << c.name;
  }

  // A dismissal withdrawn and then made again: the latest record wins wherever it arrives.
  PersonalState here = stored;
  here.Merge(with([&](auto& s) { s.dismissed[pair] = Dismissal{1001, true}; }));
  here.Merge(with([&](auto& s) { s.dismissed[pair] = Dismissal{1002, false}; }));
  EXPECT_FALSE(here.dismissed[pair].gone);
  EXPECT_FALSE(here.Merge(with([&](auto& s) { s.dismissed[pair] = Dismissal{1001, true}; })).Any());

  // A future entry is taken once the clock reaches it.
  PersonalState later = with([&](auto& s) { s.all_cleared_at = ahead + kMinute; });
  EXPECT_TRUE(stored.Merge(TakenAt(later, kNow + kMinute)).all_cleared);
}

}  // namespace
}  // namespace tavry::reconcile
