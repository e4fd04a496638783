/*
 * Runs thumbnail making against a real vault folder: pictures are put on disk, a note embedding
 * them is opened, and MakeThumbnails is called directly instead of waiting for a timer. Results
 * are read back two ways, through EmbedThumb as a page would and through the home scope's derived
 * entries. Time is simulated by passing later moments to ThumbsDue, so no test sleeps through the
 * two minute wait. The cases cover which pictures qualify, how a run stops early and resumes,
 * copying between scopes, and bytes handed in from outside.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/picture_test_util.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/test_dir_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

class Thumbs : public PictureNoteTest {
 protected:
  // Reads the recorded entry itself, so it shows a thumbnail even where EmbedThumb would hold back
  // for want of its bytes. The path must belong to a known attachment, since its digest is
  // dereferenced unchecked.
  std::string HomeThumb(const std::string& path) {
    auto entries = c_->pictures().DerivedOf(Inside(*c_).keyring().HomeScope());
    auto it = entries->find(*Inside(*c_).assets().DigestFor(path));
    return it == entries->end() ? "" : it->second.thumb;
  }
};

TEST_F(Thumbs, OnlyLargeEnoughPicturesGetOne) {
  // One picture fails on size (20,000 is under 24,576), one qualifies, and the drawing is large
  // enough but not of an accepted media type.
  Put(dir_ / "assets/small.jpg", NoiseJpeg(40, 20'000, 1));
  Put(dir_ / "assets/large.jpg", NoiseJpeg(40, 30'000, 2));
  Put(dir_ / "assets/drawing.svg", std::string(30'000, ' '));
  OpenWith("![s](assets/small.jpg) ![l](assets/large.jpg) ![d](assets/drawing.svg)\n");
  EXPECT_TRUE(c_->pictures().ThumbsDue(base::NowUnixMillis()));
  Counted run = c_->pictures().MakeThumbnails(0);
  ASSERT_TRUE(run.error.ok()) << run.error.error().Text();
  EXPECT_EQ(run.count, 1);
  const std::string thumb = c_->pictures().EmbedThumb(Ref("assets/large.jpg"));
  EXPECT_EQ(thumb, HomeThumb("assets/large.jpg"));
  ASSERT_TRUE(AssetRefOf(thumb));
  auto opened = c_->assets().OpenAsset(*AssetRefOf(thumb));
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->media_type, "application/vnd.tavry.thumb");
  EXPECT_EQ(c_->pictures().EmbedThumb(Ref("assets/small.jpg")), "");
  EXPECT_EQ(HomeThumb("assets/drawing.svg"), "");
  // Nothing new since: the run is current, and a forced one makes nothing.
  EXPECT_FALSE(c_->pictures().ThumbsDue(base::NowUnixMillis() + 200'000));
  EXPECT_EQ(c_->pictures().MakeThumbnails(0).count, 0);
}

TEST_F(Thumbs, ARunStoppedByItsLimitLeavesTheRestForTheNextDueTick) {
  std::string body;
  // Each picture is just over the 24,576 minimum, so all three are jobs and the limit alone
  // decides how many are made.
  for (int i = 0; i < 3; ++i) {
    Put(dir_ / ("assets/p" + std::to_string(i) + ".jpg"), NoiseJpeg(40, 25'000, 10 + i));
    body += "![p](assets/p" + std::to_string(i) + ".jpg)\n";
  }
  OpenWith(body);
  EXPECT_EQ(c_->pictures().MakeThumbnails(2).count, 2);
  const int64_t now = base::NowUnixMillis();
  EXPECT_FALSE(c_->pictures().ThumbsDue(now + 60'000));
  // now was read after the run started, so adding 121,000 ms is certain to pass the 120,000 ms
  // wait, while 60,000 ms above falls short of it.
  EXPECT_TRUE(c_->pictures().ThumbsDue(now + 121'000));
  EXPECT_EQ(c_->pictures().MakeThumbnails(2).count, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NE(HomeThumb("assets/p" + std::to_string(i) + ".jpg"), "");
}

// A run gives way to a sync round from the moment one is asked until it has ended, and leaves
// the pictures for the next run.
TEST_F(Thumbs, ARunGivesWayToASyncRoundAskedOrRunning) {
  Put(dir_ / "assets/first.jpg", NoiseJpeg(40, 30'000, 4));
  Put(dir_ / "assets/second.jpg", NoiseJpeg(40, 30'000, 5));
  OpenWith("![f](assets/first.jpg) ![s](assets/second.jpg)\n");
  CloudSync& cloud = c_->sync().cloud();
  // The hook does nothing, so the round asked for on the next line stays asked and does not start
  // by itself.
  cloud.poke_sync = [] {};
  cloud.PokeSyncSoon();
  EXPECT_EQ(c_->pictures().MakeThumbnails(0).count, 0);
  EXPECT_TRUE(c_->pictures().ThumbsDue(base::NowUnixMillis() + 121'000));
  c_->sync().BeginWholeRound();
  EXPECT_EQ(c_->pictures().MakeThumbnails(0).count, 0);
  c_->sync().EndWholeRound();
  // The limit of 1 keeps the second picture unmade for the paused case below.
  EXPECT_EQ(c_->pictures().MakeThumbnails(1).count, 1);
  // A round asked while syncing is paused will not run soon: nothing gives way to it.
  cloud.SetPaused(true);
  cloud.PokeSyncSoon();
  EXPECT_EQ(c_->pictures().MakeThumbnails(0).count, 1);
}

TEST_F(Thumbs, AKnownThumbnailIsCopiedIntoAnotherScopeAndCarriedThere) {
  Put(dir_ / "assets/a.jpg", NoiseJpeg(40, 30'000, 3));
  const vsync::ScopeID other = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  auto scopes = std::make_shared<TwoScopes>(other);
  OpenWith("![a](assets/a.jpg)\n", CarryingInto(scopes));
  ASSERT_EQ(c_->pictures().MakeThumbnails(0).count, 1);
  const std::string thumb = HomeThumb("assets/a.jpg");
  EXPECT_TRUE(scopes->Carried().empty());  // the home scope carries nothing

  HoldScope(*c_, other);
  // From here the note belongs to both scopes. The thumbnail exists in home alone, so the next run
  // has one job with a known thumbnail and one missing scope.
  scopes->on = true;
  EXPECT_EQ(c_->pictures().DerivedScopes(note_),
            (std::vector<vsync::ScopeID>{Inside(*c_).keyring().HomeScope(), other}));
  Counted copy = c_->pictures().MakeThumbnails(0);
  ASSERT_TRUE(copy.error.ok()) << copy.error.error().Text();
  // Copies are not counted: the count covers newly made thumbnails.
  EXPECT_EQ(copy.count, 0);
  auto entries = c_->pictures().DerivedOf(other);
  ASSERT_TRUE(entries->contains(*Inside(*c_).assets().DigestFor("assets/a.jpg")));
  EXPECT_EQ(entries->at(*Inside(*c_).assets().DigestFor("assets/a.jpg")).thumb, thumb);
  const std::vector<CarryRecord> carried = scopes->Carried();
  // What is carried is the thumbnail, not the picture, under the derived document of the receiving
  // scope.
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].ref, *AssetRefOf(thumb));
  EXPECT_EQ(carried[0].scope, other);
  EXPECT_EQ(carried[0].carrier, base::Hex(vsync::DerivedID(other)));
}

TEST_F(Thumbs, PutThumbnailTakesOnlyThePicturesOwnBytes) {
  const std::string picture = NoiseJpeg(40, 30'000, 4);
  Put(dir_ / "assets/a.jpg", picture);
  OpenWith("![a](assets/a.jpg)\n");
  const std::string ref = Ref("assets/a.jpg");
  // Only the manifest is held here: the bytes must be the ones it names.
  Inside(*c_).docs().unsent().Sent(
      Inside(*c_).docs().unsent().UnsentKeys());  // as if it had reached the node
  ASSERT_TRUE(Inside(*c_).docs().assets().EvictAssetPieces(*AssetRefOf(ref)).ok());
  ASSERT_FALSE(c_->assets().HasAssetWhole(*AssetRefOf(ref)));
  // Made with the same arguments except the last, so the refusal rests on the content and not on
  // an obviously different kind of file.
  EXPECT_EQ(c_->pictures().PutThumbnail("Pics.md", ref, NoiseJpeg(40, 30'000, 5)).error(),
            ErrNotThePicture);
  EXPECT_EQ(c_->pictures().PutThumbnail("Pics.md", "assets/a.jpg", picture).error().Text(),
            "reconcile: \"assets/a.jpg\" is not a reference");
  EXPECT_EQ(c_->pictures().PutThumbnail("Nope.md", ref, picture).error().Text(),
            "reconcile: a thumbnail for this embed cannot be recorded here");
  auto put = c_->pictures().PutThumbnail("Pics.md", ref, picture);
  ASSERT_TRUE(put.ok()) << put.error().Text();
  EXPECT_EQ(*put, HomeThumb("assets/a.jpg"));
  EXPECT_EQ(c_->pictures().EmbedThumb(ref), *put);
  // Recorded everywhere: the bytes are not even looked at.
  EXPECT_EQ(c_->pictures().PutThumbnail("Pics.md", ref, "junk").value(), *put);
}

TEST_F(Thumbs, APictureThatDoesNotDecodeFailsOnceAndIsNotRetriedEveryTick) {
  // The name and size get it past Thumbable, so the failure comes from decoding the bytes.
  Put(dir_ / "assets/broken.jpg", std::string(30'000, 'j'));
  Put(dir_ / "assets/fine.jpg", NoiseJpeg(40, 30'000, 6));
  OpenWith("![b](assets/broken.jpg) ![f](assets/fine.jpg)\n");
  Counted run = c_->pictures().MakeThumbnails(0);
  EXPECT_EQ(run.count, 1);
  ASSERT_FALSE(run.error.ok());
  EXPECT_EQ(run.error.error().Text(), "image: unknown format");
  EXPECT_EQ(HomeThumb("assets/broken.jpg"), "");
  EXPECT_NE(HomeThumb("assets/fine.jpg"), "");
  // The failed picture did not count as left over, so even 200 seconds later no run is due.
  EXPECT_FALSE(c_->pictures().ThumbsDue(base::NowUnixMillis() + 200'000));
}

}  // namespace
}  // namespace tavry::reconcile
