/*
 * Writes versions at hand-set times, asks for a folder's catch-up and compares both the result and
 * the stored marks. The set-up makes the first call, which only sets the mark, so every fixture
 * test starts from a folder already seen. Expected times are therefore offsets from that mark, and
 * the source's read counter tells a cached answer from a fresh one. The JSON test stands apart and
 * needs no fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reconcile/coordinator/catchup/catchup_test_util.h"
#include "reconcile/coordinator/catchup/catchups.h"

namespace tavry::reconcile::testing {
namespace {

class FolderCatchupTest : public ::testing::Test, public CatchupFixture {
 protected:
  void SetUp() override {
    src->AddFolder("Projects");
    src->AddFolder("Projects/Old");
    src->AddFolder("Projects-old");
    // Notes that were there when the person last looked.
    src->Write("Projects/Plan.md", &kAnn, now - 5000, "a\n");
    src->Write("Projects/Old/Notes.md", &kBo, now - 5000, "a\n");
    src->Write("Projects-old/Plan.md", &kAnn, now - 5000, "a\n");
    ASSERT_TRUE(catchups->FolderCatchup("Projects").unseen);
  }
  void Write(const std::string& rel, const vsync::UserID16* by,
             const std::string& summary = "edit") {
    // The clock moves first, so the first write lands 1000 after the mark and the sixth 6000 after
    // it.
    now += 1000;
    src->Write(rel, by, now, "text " + std::to_string(now) + "\n", summary);
  }
  // Each author's key with the paths of their notes, in order.
  using Listing = std::vector<std::pair<std::string, std::vector<std::string>>>;
  static Listing ListingOf(const FolderCatchup& c) {
    Listing out;
    for (const FolderAuthor& a : c.authors) {
      out.push_back({a.author_name, {}});
      for (const FolderNote& n : a.notes) out.back().second.push_back(n.rel);
    }
    return out;
  }
};

TEST_F(FolderCatchupTest, AuthorsTheirNotesAndWhatWasCreated) {
  const int64_t seen = kNoon;
  EXPECT_EQ(std::get<0>(views->FolderSeen("f0")), seen);
  Write("Projects/Plan.md", &kAnn);
  Write("Projects/Old/Notes.md", &kAnn);  // a subfolder counts
  Write("Projects-old/Plan.md", &kBo);    // a sibling with the same letters does not
  Write("Projects/New.md", &kBo);
  Write("Projects/New.md", &kBo);
  Write("Projects/New.md", &kAnn);
  // Without a title the row falls back to the file name, hence "New" below.
  src->NoteAt_("Projects/New.md").title = "";
  FolderCatchup c = catchups->FolderCatchup("Projects");
  EXPECT_FALSE(c.unseen);
  EXPECT_EQ(c.seen_at, seen);
  EXPECT_EQ(ListingOf(c),
            (Listing{{"Ann", {"Projects/New.md", "Projects/Old/Notes.md", "Projects/Plan.md"}},
                     {"Bo", {"Projects/New.md"}}}));
  const FolderAuthor& ann = c.authors[0];
  EXPECT_EQ(ann.author, base::Hex(kAnn));
  EXPECT_EQ(ann.from, seen + 1000);
  // Ann made the first, second and sixth writes. Her latest, at 6000, puts her before Bo, whose
  // latest is at 5000.
  EXPECT_EQ(ann.to, seen + 6000);
  const FolderNote& bo_new = c.authors[1].notes[0];
  EXPECT_EQ(bo_new.title, "New");
  EXPECT_TRUE(bo_new.created);
  // The fourth and fifth writes; Bo's other one, the third, went to the sibling folder.
  EXPECT_EQ(bo_new.versions, 2);
  EXPECT_EQ(bo_new.at, seen + 5000);
  // Bo began the note after the mark, so it counts as created in Ann's row too.
  EXPECT_TRUE(ann.notes[0].created);
  EXPECT_FALSE(ann.notes[2].created);
  EXPECT_EQ(c.more, 0);
  // What was shown is recorded, for the next day.
  EXPECT_EQ(std::get<1>(views->FolderSeen("f0")), seen + 6000);
}

TEST_F(FolderCatchupTest, BookkeepingAndOwnEditsListNoAuthor) {
  // Each kind must be dropped by its summary; if one were kept, Ann would be listed.
  for (const char* kind : {"path", "comment", "assets", "delete", "restore", "head"}) {
    Write("Projects/Plan.md", &kAnn, kind);
  }
  Write("Projects/Plan.md", &kMe);
  FolderCatchup c = catchups->FolderCatchup("Projects");
  EXPECT_TRUE(c.authors.empty());
  // Nothing was listed, so no shown time was recorded and the mark has not moved.
  EXPECT_EQ(c.seen_at, kNoon);
  // A note the person saw in the note itself is left out.
  Write("Projects/Old/Notes.md", &kBo);
  // The note's own mark equals its last update, which is enough to leave it out.
  ASSERT_TRUE(views->SetSeen(src->IdOf("Projects/Old/Notes.md"), "v", "", now, now).ok());
  const int reads = src->version_reads;
  EXPECT_TRUE(catchups->FolderCatchup("Projects").authors.empty());
  // Only Plan.md is a candidate, as before: answered from the cache.
  EXPECT_EQ(src->version_reads, reads);
}

TEST_F(FolderCatchupTest, TheNewestFortyAndMore) {
  // Notes n100 to n144, each 1000 later than the one before. The newest 40 run from n144 down to
  // n105, which leaves n100 to n104 for `more`.
  for (int i = 0; i < 45; ++i) Write("Projects/n" + std::to_string(100 + i) + ".md", &kBo);
  FolderCatchup c = catchups->FolderCatchup("Projects");
  ASSERT_EQ(c.authors.size(), 1u);
  ASSERT_EQ(c.authors[0].notes.size(), 40u);
  EXPECT_EQ(c.authors[0].notes.front().rel, "Projects/n144.md");
  EXPECT_EQ(c.authors[0].notes.back().rel, "Projects/n105.md");
  EXPECT_EQ(c.more, 5);
}

TEST_F(FolderCatchupTest, ShownOnAnEarlierDayCountsAsSeenAndTheCacheReadsNothing) {
  Write("Projects/Plan.md", &kAnn);
  ASSERT_EQ(catchups->FolderCatchup("Projects").authors.size(), 1u);
  const int reads = src->version_reads;
  now += 3600 * 1000;  // later the same day: listed again, from the cache
  ASSERT_EQ(catchups->FolderCatchup("Projects").authors.size(), 1u);
  EXPECT_EQ(src->version_reads, reads);
  Write("Projects/Old/Notes.md", &kBo);
  now += kDay;
  FolderCatchup c = catchups->FolderCatchup("Projects");
  // Ann's version was shown at 1000 the day before, so the mark moves there. Bo's came later and
  // was not shown, so it is still listed.
  EXPECT_EQ(c.seen_at, kNoon + 1000);
  EXPECT_EQ(ListingOf(c), (Listing{{"Bo", {"Projects/Old/Notes.md"}}}));

  ASSERT_TRUE(catchups->MarkFolderSeen("Projects").ok());
  // Marking also clears the shown time and day, so the earlier-day rule has nothing left to apply.
  EXPECT_EQ(views->FolderSeen("f0"), (std::tuple<int64_t, int64_t, std::string>{now, 0, ""}));
  EXPECT_TRUE(catchups->FolderCatchup("Projects").authors.empty());
}

TEST_F(FolderCatchupTest, TheRootAndUnregisteredPathsGiveOnlyTheirPath) {
  Write("Projects/Plan.md", &kAnn);
  for (const char* rel : {"", "Nowhere", "Projects/Plan.md"}) {
    FolderCatchup only;
    only.rel = rel;
    // Compares the whole result, so `unseen` must be false as well: these paths do not count as a
    // first look.
    EXPECT_EQ(catchups->FolderCatchup(rel), only) << rel;
    EXPECT_TRUE(catchups->MarkFolderSeen(rel).ok()) << rel;
  }
  // The caller's test leaves templates out.
  EXPECT_TRUE(catchups
                  ->FolderCatchup("Projects",
                                  [](const std::string& rel) { return rel == "Projects/Plan.md"; })
                  .authors.empty());
}

TEST(FolderCatchupJson, KeysAsThePageReadsThem) {
  FolderCatchup c;
  c.rel = "P";
  c.seen_at = 1;
  c.more = 2;
  FolderAuthor a;
  a.author_name = "Ann";
  // Filled by position: 3 is `versions` and 4 is `at`. FolderCatchup fills its rows by position
  // too, so reordering the fields would break both.
  a.notes.push_back(FolderNote{"P/a.md", "a", true, 3, 4});
  c.authors.push_back(a);
  base::JsonWriter w;
  WriteJson(w, c);
  EXPECT_EQ(w.Finish().value(),
            R"({"rel":"P","unseen":false,"seenAt":1,"authors":[{"author":"","authorName":"Ann",)"
            R"("from":0,"to":0,"notes":[{"rel":"P/a.md","title":"a","created":true,"versions":3,)"
            R"("at":4}]}],"more":2})");
}

}  // namespace
}  // namespace tavry::reconcile::testing
