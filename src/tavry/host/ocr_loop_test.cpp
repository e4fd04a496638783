// The OCR loop on a fake clock and a recording vault: when it looks, how it rounds the work, when
// it opens and closes the model, and how it gives way and retries.
#include "tavry/host/ocr_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "modelfetch/spec.h"
#include "modelfetch/verdict.h"
#include "ocr/scripted_model_test_util.h"
#include "tavry/host/model_stand_ins_test_util.h"
#include "tavry/host/ocr_models.h"

namespace tavry {
namespace {

using reconcile::docimport::OCRProgress;
using reconcile::docimport::PageReader;
using reconcile::docimport::PassOutcome;
using ::testing::ElementsAre;
using testing::FakeWaitClock;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// What one reading call did: when, how many it was allowed, how many it read.
struct Call {
  double at;
  int limit, read;
};

// Pages and pictures waiting, read one at a time as the stop test allows; every call recorded at
// the fake clock's time.
class RecordingOcrVault final : public OcrVault {
 public:
  explicit RecordingOcrVault(FakeWaitClock& clock) : clock_(clock) {}

  bool Current() override { return current; }
  bool SyncWanted() override { return sync_wanted && sync_wanted(); }
  bool SearchWanted() override { return search_wanted && search_wanted(); }
  uint64_t ChangeGen() override { return gen; }
  int ScansWaiting(std::stop_token) override {
    counts.push_back(Now());
    return pages;
  }
  int ImagesWaiting(std::stop_token) override { return pictures; }
  base::Result<void> CopyImageText(std::stop_token) override { return base::Ok(); }
  PassOutcome RecognizePages(std::stop_token, int limit, const std::function<bool()>& stop_test,
                             const PageReader& reader) override {
    return Read(pages, page_calls, limit, stop_test, reader);
  }
  PassOutcome RecognizeImages(std::stop_token, int limit, const std::function<bool()>& stop_test,
                              const PageReader& reader) override {
    return Read(pictures, picture_calls, limit, stop_test, reader);
  }
  void Progress(const OCRProgress& p) override { progress.emplace_back(p.done, p.left); }

  double Now() const { return clock_.Seconds(clock_.Now()); }

  bool current = true;
  uint64_t gen = 1;
  int pages = 0, pictures = 0;
  std::function<bool()> sync_wanted, search_wanted;
  std::function<void()> after_read;  // after each page or picture read
  std::vector<double> counts;
  std::vector<Call> page_calls, picture_calls;
  std::vector<std::pair<int, int>> progress;
  std::vector<std::string> readers;

 private:
  PassOutcome Read(int& waiting, std::vector<Call>& calls, int limit,
                   const std::function<bool()>& stop_test, const PageReader& reader) {
    readers.push_back(reader.name);
    EXPECT_NE(reader.model, nullptr);
    int read = 0;
    while (read < limit && waiting > 0 && !stop_test()) {
      --waiting;
      ++read;
      if (after_read) after_read();
    }
    calls.push_back({Now(), limit, read});
    return {{read, waiting}, base::Ok()};
  }

  FakeWaitClock& clock_;
};

class OcrLoopTest : public ::testing::Test {
 protected:
  // Runs the loop until it ends or `limit` has passed on the fake clock; `each` sees every
  // wait's end.
  void RunFor(WaitClock::Clock::duration limit,
              std::function<void(double seconds)> each = nullptr) {
    std::stop_source stop;
    const auto end = clock_.Now() + limit;
    clock_.on_wait = [&](WaitClock::Clock::time_point t) {
      waits_.push_back(clock_.Seconds(t));
      if (each) each(clock_.Seconds(t));
      if (t >= end) stop.request_stop();
    };
    RunOcrLoop(stop.get_token(), {.vault = vault_,
                                  .pass_mu = pass_mu_,
                                  .clock = clock_,
                                  .open_model = [this](const base::Context&) { return Open(); },
                                  .release_memory = [this] { ++released_; }});
  }

  base::Result<Loaded<ocr::Model>> Open() {
    opens_.push_back(vault_.Now());
    if (!open_errors_.empty()) {
      base::Error err = open_errors_.front();
      open_errors_.erase(open_errors_.begin());
      return err;
    }
    return Loaded<ocr::Model>{
        std::make_shared<ocr::testing::ScriptedModel>(std::vector<std::string>{"x"}),
        [this] { closes_.push_back(vault_.Now()); }};
  }

  FakeWaitClock clock_{true};
  RecordingOcrVault vault_{clock_};
  std::mutex pass_mu_;
  std::vector<base::Error> open_errors_;
  std::vector<double> opens_, closes_, waits_;
  int released_ = 0;
};

TEST_F(OcrLoopTest, AVaultWithNothingToReadNeverFetchesAndMostlyStopsAtTheGenerationTest) {
  RunFor(1h);
  EXPECT_THAT(opens_, IsEmpty());
  // One count at the first look; every later look, 120 s apart, finds the generation unchanged.
  EXPECT_THAT(vault_.counts, ElementsAre(30));
  EXPECT_EQ(waits_[0], 30);
  EXPECT_EQ(waits_[1], 150);
  EXPECT_EQ(waits_[2], 270);
  // A change brings one more count, and so does an hour without one.
  vault_.gen = 2;
  RunFor(3min);
  EXPECT_EQ(vault_.counts.size(), 2u);
  RunFor(1h);
  EXPECT_EQ(vault_.counts.size(), 3u);
  EXPECT_THAT(opens_, IsEmpty());
  EXPECT_EQ(released_, 0);
}

TEST_F(OcrLoopTest, TenPagesAreReadInRoundsOfFourTwoSecondsApart) {
  vault_.pages = 10;
  RunFor(10min);
  std::vector<double> at;
  for (const Call& c : vault_.page_calls) at.push_back(c.at);
  EXPECT_THAT(at, ElementsAre(30, 32, 34));
  EXPECT_THAT(vault_.progress, ElementsAre(std::pair(4, 6), std::pair(4, 2), std::pair(2, 0)));
  // The last round left 2 pictures' worth of room: pictures were asked for, none waited.
  ASSERT_EQ(vault_.picture_calls.size(), 1u);
  EXPECT_EQ(vault_.picture_calls[0].limit, 2);
  EXPECT_THAT(vault_.readers, ::testing::Each(std::string(kOcrModelName)));
  // Opened once; closed at the next look, 120 s later, which finds nothing waiting.
  EXPECT_THAT(opens_, ElementsAre(30));
  EXPECT_THAT(closes_, ElementsAre(154));
  EXPECT_EQ(released_, 1);
}

TEST_F(OcrLoopTest, TwoPagesAndFivePicturesGiveOneRoundOfTwoAndTwo) {
  vault_.pages = 2;
  vault_.pictures = 5;
  RunFor(31s);
  ASSERT_EQ(vault_.page_calls.size(), 1u);
  EXPECT_EQ(vault_.page_calls[0].read, 2);
  ASSERT_EQ(vault_.picture_calls.size(), 1u);
  EXPECT_EQ(vault_.picture_calls[0].limit, 2);
  EXPECT_EQ(vault_.picture_calls[0].read, 2);
  EXPECT_THAT(vault_.progress, ElementsAre(std::pair(4, 3)));
}

TEST_F(OcrLoopTest, SearchesHoldRoundsBackAndStopARoundAtTheNextPage) {
  vault_.pages = 3;
  // A search at 25 s is fresh at the first look; one typed during the round at 150 s stops it
  // after its first page.
  double search_at = 29;
  vault_.search_wanted = [&] {
    const double now = vault_.Now();
    return now >= search_at && now < search_at + 3;
  };
  vault_.after_read = [&] { search_at = vault_.Now(); };
  RunFor(8min);
  ASSERT_GE(vault_.page_calls.size(), 2u);
  EXPECT_EQ(vault_.page_calls[0].at, 150);
  EXPECT_EQ(vault_.page_calls[0].read, 1);
  EXPECT_EQ(vault_.progress[0], std::pair(1, 2));
  // The round that stopped read something, so the next comes 2 s later, the search still fresh:
  // that look gives way, and the reading goes on at the next one.
  EXPECT_EQ(vault_.page_calls[1].at, 272);
}

TEST_F(OcrLoopTest, AModelUnusedForAMinuteIsClosedAtTheNextLook) {
  vault_.pages = 5;
  bool syncing = false;
  vault_.sync_wanted = [&] { return syncing; };
  vault_.after_read = [&] { syncing = vault_.pages == 1; };
  RunFor(10min);
  // Round at 30 s (4 read), look at 32 s gives way to the round, 152 s: unused for 122 s.
  EXPECT_THAT(opens_, ElementsAre(30));
  EXPECT_THAT(closes_, ElementsAre(152));
  EXPECT_EQ(released_, 1);
}

TEST_F(OcrLoopTest, FailedOpensAreRetriedWithDoublingPauses) {
  vault_.pages = 100;
  const base::Error waiting = base::Error::Wrap(
      "modelfetch: ", modelfetch::WaitErrorOf(modelfetch::Verdict{10, 20, false, false, true}));
  open_errors_.assign(7, waiting);
  RunFor(1h);
  ASSERT_GE(opens_.size(), 8u);
  std::vector<double> gaps;
  for (size_t i = 1; i < 8; ++i) gaps.push_back(opens_[i] - opens_[i - 1]);
  EXPECT_THAT(gaps, ElementsAre(30, 60, 120, 240, 480, 900, 900));
  EXPECT_EQ(vault_.page_calls.at(0).at, opens_[7]);
}

TEST_F(OcrLoopTest, AnOpenThatWorksSetsTheBackOffBackToThirtySeconds) {
  const base::Error failed = base::Error::New("modelfetch: no host answered");
  vault_.pages = 4;
  open_errors_ = {failed, failed};
  bool more = false;
  RunFor(20min, [&](double s) {
    if (s <= 600 || more) return;
    // Pages arrive once the model was closed; its first open fails again.
    more = true;
    vault_.pages = 4;
    vault_.gen = 2;
    open_errors_ = {failed};
  });
  // 30 s and 60 s fail, 120 s opens and reads, 240 s finds nothing and closes; the new pages are
  // seen at 720 s, whose open fails and is tried again 30 s later.
  EXPECT_THAT(opens_, ElementsAre(30, 60, 120, 720, 750));
  EXPECT_THAT(closes_, ::testing::Contains(240));
  EXPECT_EQ(vault_.page_calls.size(), 2u);
}

TEST_F(OcrLoopTest, ABuildNamingNoModelEndsTheLoop) {
  for (const base::Error& err :
       {modelfetch::ErrNoModelNamed, base::Error::Wrap("shell: ", modelfetch::ErrNoModelNamed),
        embed::ErrNoModel}) {
    vault_.pages = 1;
    opens_.clear();
    waits_.clear();
    open_errors_ = {err};
    RunFor(1h);
    EXPECT_EQ(opens_.size(), 1u) << err.Text();
    EXPECT_EQ(waits_.size(), 1u) << err.Text();
    EXPECT_THAT(vault_.page_calls, IsEmpty());
  }
}

// The runtime's coordinator changes while the model opens: the round finds it under the pass
// lock, reads nothing, and the loop ends with the model closed.
TEST_F(OcrLoopTest, AnotherCoordinatorEndsTheLoopBeforeAnyReading) {
  vault_.pages = 4;
  std::stop_source stop;
  RunOcrLoop(stop.get_token(), {.vault = vault_,
                                .pass_mu = pass_mu_,
                                .clock = clock_,
                                .open_model =
                                    [&](const base::Context&) {
                                      vault_.current = false;
                                      return Open();
                                    },
                                .release_memory = [this] { ++released_; }});
  EXPECT_THAT(vault_.page_calls, IsEmpty());
  EXPECT_THAT(vault_.progress, IsEmpty());
  EXPECT_EQ(closes_.size(), 1u);
  EXPECT_EQ(released_, 1);
}

TEST(OcrModels, ThreadsAndParameters) {
  EXPECT_EQ(OcrThreadsFor(0), 1);
  EXPECT_EQ(OcrThreadsFor(1), 1);
  EXPECT_EQ(OcrThreadsFor(3), 3);
  EXPECT_EQ(OcrThreadsFor(16), 4);
  ocr::Params p = OcrParams();
  EXPECT_EQ(p.max_side, 2000);
  EXPECT_EQ(p.thresh, 0.3);
  EXPECT_EQ(p.box_thresh, 0.5);
  EXPECT_EQ(p.unclip_ratio, 1.6);
  EXPECT_EQ(p.text_score, 0.5);
  EXPECT_EQ(p.rec_height, 48);
  EXPECT_EQ(p.rec_batch, 6);
  EXPECT_TRUE(p.crop_from_original);
  modelfetch::Spec spec = OcrSpec();
  EXPECT_EQ(spec.name, "ppocr-v5-latin");
  ASSERT_EQ(spec.files.size(), 2u);
  EXPECT_EQ(spec.files[0].name, "det.ort");
  EXPECT_EQ(spec.files[1].name, "rec.ort");
}

}  // namespace
}  // namespace tavry
