// The change journal's catch-up and its file, and what the one retry of a news round asks for.
#include "syncround/change_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/crypto.h"
#include "reconcile/test_dir_test_util.h"
#include "syncround/news_retries.h"

namespace tavry::syncround {
namespace {

constexpr int64_t kMinute = 60'000;
constexpr int64_t kT0 = 1'800'000'000'000;

vsync::NoteID Note(uint8_t n) {
  vsync::NoteID id{};
  id[0] = n;
  return id;
}
vsync::DeviceID Device(uint8_t n) {
  vsync::DeviceID id{};
  id[15] = n;
  return id;
}
using Notes = std::vector<vsync::NoteID>;

TEST(ChangeJournal, CatchUpCoversTheThirtyMinutesAfterAnEndFromTwoSecondsBeforeIt) {
  struct Case {
    const char* name;
    int64_t ended_ago, asked_at;  // the end before kT0; when the device comes back, after kT0
    Notes notes;
    bool whole;
  };
  // Changes: note 1 at kT0 - 3 s, note 2 at kT0 - 1 s, note 3 at kT0 and at kT0 + 1 min.
  const Case cases[] = {
      {"ended 29 minutes before", 0, 29 * kMinute, {Note(2), Note(3)}, true},
      {"ended 31 minutes before", 0, 31 * kMinute, {}, false},
      {"ended before the journal began", 10 * kMinute, kMinute, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reconcile::TestDir dir;
    ChangeJournal journal(dir.hidden());
    const int64_t start = kT0 - 5000;
    journal.Watching(start);
    journal.SessionEnded(Device(1), kT0 - c.ended_ago);
    journal.RecordChanged({Note(1)}, kT0 - 3000);
    journal.RecordChanged({Note(2)}, kT0 - 1000);
    journal.RecordChanged({Note(3)}, kT0);
    journal.RecordChanged({Note(3)}, kT0 + kMinute);
    const auto [notes, whole] = journal.ChangedSince(Device(1), kT0 + c.asked_at);
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(whole, c.whole);
    // A device seen for the first time, and none, get nothing.
    EXPECT_EQ(journal.ChangedSince(Device(2), kT0), std::make_pair(Notes{}, false));
    EXPECT_EQ(journal.ChangedSince(vsync::DeviceID{}, kT0), std::make_pair(Notes{}, false));
  }
}

TEST(ChangeJournal, TheFileKeepsEndsAndRecentChangesForThisUserOnly) {
  reconcile::TestDir dir;
  const std::string path = dir.hidden() + "/state/sessions.json";
  {
    ChangeJournal journal(dir.hidden());
    journal.RecordChanged({Note(1)}, kT0);
    journal.Save();  // no session ended yet
    EXPECT_FALSE(std::filesystem::exists(path));
    journal.SessionEnded(Device(1), kT0 + 1000);
    journal.RecordChanged({Note(2)}, kT0 + 2000);
    journal.Save();
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ChangeJournal later(dir.hidden());
  later.SessionEnded(Device(1), kT0 + 5000);  // known in memory: the file's does not replace it
  const int64_t now = kT0 + 30 * kMinute + 1000;
  later.Load(now);
  // From 2 s before the end it knew (kT0 + 5 s): note 2 came 3 s before that.
  EXPECT_EQ(later.ChangedSince(Device(1), now), std::make_pair(Notes{}, true));
  ChangeJournal fresh(dir.hidden());
  fresh.Load(kT0 + 10 * kMinute);
  EXPECT_EQ(fresh.ChangedSince(Device(1), kT0 + 10 * kMinute),
            std::make_pair(Notes{Note(1), Note(2)}, true));
}

TEST(ChangeJournal, AFileWithoutAStartOrWithBadEntriesGivesNothingOfThem) {
  reconcile::TestDir dir;
  std::filesystem::create_directories(dir.hidden() + "/state");
  const std::string dev = base::Hex(Device(1)), good = base::Hex(Note(1));
  const std::string path = dir.hidden() + "/state/sessions.json";
  auto loaded = [&](const std::string& text) {
    std::ofstream(path) << text;
    ChangeJournal journal(dir.hidden());
    journal.Load(kT0);
    return journal.ChangedSince(Device(1), kT0);
  };
  const std::string ended = R"("ended":{")" + dev + R"(":)" + std::to_string(kT0) + "}";
  EXPECT_EQ(loaded(R"({"since":0,"changes":[{"note":")" + good + R"(","at":)" +
                   std::to_string(kT0) + "}]," + ended + "}"),
            std::make_pair(Notes{}, false));
  EXPECT_EQ(
      loaded(R"({"since":1,"changes":[{"note":"abc","at":)" + std::to_string(kT0) +
             R"(},{"note":")" + good + R"(","at":)" + std::to_string(kT0) + "}]," + ended + "}"),
      std::make_pair(Notes{Note(1)}, true));
  EXPECT_EQ(loaded("{not json"), std::make_pair(Notes{}, false));
}

TEST(NewsRetries, ARecentCarryOrAnArrivalMeansTheNoteIsNotAskedAgain) {
  NewsRetries retries;
  retries.CarryLanded({Note(1)}, kT0 - 9000);
  retries.CarryLanded({Note(2)}, kT0 - 11000);
  const Notes owed = retries.Owe({Note(1), Note(2), Note(3), Note(4)}, kT0);
  EXPECT_EQ(owed, (Notes{Note(2), Note(3), Note(4)}));
  retries.Arrived({Note(3)});  // another round brought it first
  EXPECT_EQ(retries.Take(owed), (Notes{Note(2), Note(4)}));
  EXPECT_EQ(retries.Take(owed), Notes{});  // asked for once
  retries.Owe({Note(5)}, kT0);
  retries.Arrived({Note(5)});
  EXPECT_EQ(retries.Take({Note(5)}), Notes{});  // all arrived: no round
}

}  // namespace
}  // namespace tavry::syncround
