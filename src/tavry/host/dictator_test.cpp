/*
 * Drives the controller through a scripted engine, a scripted delivery and a fake clock, with no
 * audio device, model or network. Events records what the controller sends and lets a test wait
 * for a given state; the shared State and Log objects let a test steer and inspect the fakes after
 * the controller has taken them over. D() builds the controller on first use, so a test picks its
 * clock before that. Timed waits follow the fake clock, while WaitState, WaitModel and
 * AwaitEnsures give up after 30 s of real time.
 */
#include "tavry/host/dictator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/mutex.h"
#include "modelfetch/verdict.h"
#include "tavry/host/model_stand_ins_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using ::testing::ElementsAre;
using testing::FakeWaitClock;

std::string Base64(const std::string& bytes) { return base::Base64Encode(base::Bytes(bytes)); }

// The events sent, and waits for them.
class Events {
 public:
  // The sink captures this, so the controller must go before its Events. Emit wraps each payload
  // in a one-element array; the payload itself is what gets stored.
  EventSink Sink() {
    return [this](const std::string& name, const Json& args) {
      base::MutexLock lock(mu_);
      sent_.push_back({name, args.empty() ? Json() : args[0]});
      cv_.NotifyAll();
    };
  }
  // A copy, so that callers can walk the events while tasks go on sending.
  std::vector<std::pair<std::string, Json>> All() {
    base::MutexLock lock(mu_);
    return sent_;
  }
  // The dictation events as "name value": the state, the activity or the text.
  std::vector<std::string> Session() {
    std::vector<std::string> out;
    for (const auto& [name, p] : All()) {
      if (name == "dictation:state") out.push_back("state " + p.value("state", ""));
      if (name == "dictation:speech")
        out.push_back(p.value("active", false) ? "speech on" : "speech off");
      if (name == "dictation:final") out.push_back("final " + p.value("text", ""));
    }
    return out;
  }
  std::vector<uint64_t> Seqs() {
    std::vector<uint64_t> out;
    for (const auto& [name, p] : All()) {
      if (name.rfind("dictation:", 0) == 0) out.push_back(p.value("seq", uint64_t{0}));
    }
    return out;
  }
  int Count(const std::string& name) {
    int n = 0;
    for (const auto& e : All()) n += e.first == name;
    return n;
  }
  // Waits for the `n`th "dictation:state" of `state`.
  bool WaitState(const std::string& state, int n = 1) {
    // The count runs over everything since the last Clear, so a state already reported satisfies
    // the wait at once.
    base::MutexLock lock(mu_);
    return cv_.WaitFor(lock, std::chrono::seconds(30), [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
      int seen = 0;
      for (const auto& [name, p] : sent_) {
        seen += name == "dictation:state" && p.value("state", "") == state;
      }
      return seen >= n;
    });
  }
  // Waits for `n` model states of `status`.
  bool WaitModel(const std::string& status, int n) {
    base::MutexLock lock(mu_);
    return cv_.WaitFor(lock, std::chrono::seconds(30), [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
      int seen = 0;
      for (const auto& [name, p] : sent_) {
        seen += name == kModelProgressEvent && p.value("status", "") == status;
      }
      return seen >= n;
    });
  }
  void Clear() {
    base::MutexLock lock(mu_);
    sent_.clear();
  }

 private:
  base::Mutex mu_;
  base::CondVar cv_;
  std::vector<std::pair<std::string, Json>> sent_ ABSL_GUARDED_BY(mu_);
};

dictation::Final Said(const std::string& text, double seconds) {
  dictation::Final f;
  f.result.text = text;
  f.seconds = seconds;
  return f;
}

// An engine that hears speech in any block whose first sample is 1 and says "word" at its end.
struct ScriptedEngine final : SpeechEngine {
  // Held by shared_ptr on both sides, so the test can still read it after the controller has
  // closed and dropped the engine.
  struct Log {
    base::Mutex mu;
    std::vector<std::vector<float>> fed ABSL_GUARDED_BY(mu);
    std::atomic<int> flushes{0}, closes{0};
    std::function<void()> on_feed;  // runs before each block is taken
  };
  explicit ScriptedEngine(std::shared_ptr<Log> log) : log(std::move(log)) {}
  void SetTitles(const std::vector<std::string>&) override {}
  base::Result<dictation::Output> Feed(const std::vector<float>& samples) override {
    // Called before mu is taken, so a test can hold the task here and still read fed.
    if (log->on_feed) log->on_feed();
    {
      base::MutexLock lock(log->mu);
      log->fed.push_back(samples);
    }
    dictation::Output out;
    // The first sample alone decides, and 0.5 itself counts as loud, which is exactly what kLoud
    // decodes to.
    const bool loud = !samples.empty() && samples[0] >= 0.5f;
    // Output appears at changes only: quiet, loud, quiet yields nothing, then speech on, then
    // speech off with the final.
    if (loud != speech) {
      speech = loud;
      out.speech = loud;
      if (!loud) out.finals.push_back(Said("word", 0.5));
    }
    return out;
  }
  base::Result<dictation::Output> Flush() override {
    ++log->flushes;
    dictation::Output out;
    if (speech) {
      speech = false;
      out.speech = false;
      out.finals.push_back(Said("last", 0.25));
    }
    return out;
  }
  base::Result<void> Close() override {
    ++log->closes;
    return {};
  }
  std::shared_ptr<Log> log;
  // Needs no lock, as the session's task is the one caller of Feed and Flush.
  bool speech = false;
};

// A delivery whose answers the test sets; every call counted.
struct FakeDelivery final : DictationDelivery {
  // Shared with the test, which changes the answers after the controller owns the delivery. The
  // flags and counters are atomic because tasks may use them meanwhile; verdict, ensure and load
  // are plain, so they are to be set while no task can be using them.
  struct State {
    std::atomic<bool> available{true}, have{true}, fetchable{true};
    modelfetch::Verdict verdict{.need = 5, .free = 100};
    std::function<base::Result<void>(const base::Context&, bool, DownloadProgress)> ensure =
        [](const base::Context&, bool, DownloadProgress) { return base::Result<void>(); };
    std::function<base::Result<std::unique_ptr<SpeechEngine>>()> load;
    std::atomic<int> ensures{0}, loads{0};
  };
  explicit FakeDelivery(std::shared_ptr<State> s) : s(std::move(s)) {}
  bool Available() override { return s->available; }
  bool Fetchable() override { return s->fetchable; }
  base::Result<void> Ensure(const base::Context& ctx, bool user, DownloadProgress p) override {
    ++s->ensures;
    return s->ensure(ctx, user, std::move(p));
  }
  bool Have() override { return s->have; }
  modelfetch::Verdict Judge(const base::Context&) override { return s->verdict; }
  base::Result<std::unique_ptr<SpeechEngine>> Load() override {
    ++s->loads;
    return s->load();
  }
  std::shared_ptr<State> s;
};

class DictatorTest : public ::testing::Test {
 protected:
  DictatorTest() {
    state_->load = [this]() -> base::Result<std::unique_ptr<SpeechEngine>> {
      return std::unique_ptr<SpeechEngine>(new ScriptedEngine(engine_));
    };
  }
  Dictator& D(WaitClock* clock = nullptr) {
    // The clock argument counts only when the controller is built; a test that wants another clock
    // resets d_ first.
    if (d_ == nullptr) {
      d_ = std::make_unique<Dictator>(Dictator::Parts{
          .delivery = std::make_unique<FakeDelivery>(state_),
          .model_size = 673,
          .emit = events_.Sink(),
          .titles =
              [] {
                return std::vector<std::string>{"A", "B"};
              },
          .release_memory = [this] { ++released_; },
          .clock = clock != nullptr ? clock : &clock_,
      });
    }
    return *d_;
  }
  // Waits until the delivery was asked to fetch `n` times.
  bool AwaitEnsures(int n) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until;) {
      if (state_->ensures >= n) return true;
      std::this_thread::yield();
    }
    return false;
  }
  // The model must wait for an unmetered network.
  void MeteredOnly() {
    state_->have = false;
    state_->verdict = {.need = 5, .free = 100, .metered = true};
    // Ensure fails with the wait error for the same verdict that Judge reports, which AutoDownload
    // retries without logging.
    state_->ensure = [v = state_->verdict](const base::Context&, bool, DownloadProgress) {
      return base::Result<void>(modelfetch::WaitErrorOf(v));
    };
  }

  std::shared_ptr<FakeDelivery::State> state_ = std::make_shared<FakeDelivery::State>();
  std::shared_ptr<ScriptedEngine::Log> engine_ = std::make_shared<ScriptedEngine::Log>();
  Events events_;
  FakeWaitClock clock_{false};
  std::atomic<int> released_{0};
  // Declared last and so destroyed first: its destructor joins tasks that still use the clock, the
  // events and the counters above.
  std::unique_ptr<Dictator> d_;
};

// The explicit length matters: as C strings both literals would end at their leading zero byte.
const std::string kQuiet = Base64(std::string("\x00\x00", 2));
const std::string kLoud = Base64(std::string("\x00\x40", 2));  // 0x4000 / 32768 = 0.5

TEST(PcmSamplesTest, PairsReadAsSigned16BitLittleEndian) {
  auto bytes = [](std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); };
  EXPECT_THAT(PcmSamples(bytes({0, 0})), ElementsAre(0.0f));
  EXPECT_THAT(PcmSamples(bytes({0, 0, 7})), ElementsAre(0.0f));  // an odd last byte is ignored
  EXPECT_THAT(PcmSamples(bytes({0x00, 0x80, 0xff, 0x7f, 0xff, 0xff})),
              ElementsAre(-1.0f, 32767.0f / 32768.0f, -1.0f / 32768.0f));
  EXPECT_TRUE(PcmSamples({}).empty());
}

// A first session loads the engine, hears the speech and the cut-off utterance, and numbers its
// events from 1; the second starts listening at once, numbered from 1 again; Stop answers the
// "seq" of the idle event.
TEST_F(DictatorTest, SessionsReportTheirStatesSpeechAndText) {
  EXPECT_EQ(D().Stop(), 0u);
  ASSERT_TRUE(D().Start().ok());
  ASSERT_TRUE(D().Start().ok());  // one session still
  ASSERT_TRUE(events_.WaitState("listening"));
  // Quiet changes nothing, loud switches speech on, quiet ends word, and the second loud leaves an
  // utterance open for Flush. No wait is needed before Stop, which lets queued blocks through
  // first.
  for (const std::string& block : {kQuiet, kLoud, kQuiet, kLoud}) ASSERT_TRUE(D().Feed(block).ok());
  const uint64_t last = D().Stop();
  EXPECT_THAT(
      events_.Session(),
      ElementsAre("state loading", "state listening", "speech on", "speech off", "final word",
                  "speech on", "state transcribing", "speech off", "final last", "state idle"));
  std::vector<uint64_t> seqs = events_.Seqs();
  for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], i + 1);
  EXPECT_EQ(last, seqs.back());
  EXPECT_EQ(state_->loads, 1);
  EXPECT_EQ(D().Status().state, "idle");

  events_.Clear();
  ASSERT_TRUE(D().Start().ok());
  ASSERT_TRUE(events_.WaitState("listening"));
  // The engine is kept, so there is no loading event: listening is 1, transcribing 2 and idle 3.
  EXPECT_EQ(D().Stop(), 3u);
  EXPECT_THAT(events_.Session(),
              ElementsAre("state listening", "state transcribing", "state idle"));
  EXPECT_THAT(events_.Seqs(), ElementsAre(1, 2, 3));
  EXPECT_EQ(state_->loads, 1);
}

TEST_F(DictatorTest, FeedingChecksItsBlock) {
  struct Case {
    std::string text;
    std::string error;  // empty: queued
  };
  EXPECT_EQ(D().Feed(kQuiet).error().Text(), "dictation: not listening");
  ASSERT_TRUE(D().Start().ok());
  ASSERT_TRUE(events_.WaitState("listening"));
  // Three zero bytes hold one sample and an odd byte. The oversized text stays a multiple of 4
  // long, so its length is all that is wrong with it; the last case sits exactly on the limit and
  // passes.
  const Case cases[] = {
      {kQuiet, ""},
      {Base64(std::string(3, '\0')), ""},
      {"not base64!", "dictation: the audio is not Base64"},
      {std::string(kDictationBlockLimit + 4, 'A'), "dictation: audio block too large"},
      {std::string(kDictationBlockLimit, 'A'), ""},
  };
  for (const Case& c : cases) {
    auto got = D().Feed(c.text);
    EXPECT_EQ(got.ok() ? "" : got.error().Text(), c.error) << c.text.substr(0, 20);
  }
  D().Stop();
  base::MutexLock lock(engine_->mu);
  ASSERT_EQ(engine_->fed.size(), 3u);
  EXPECT_THAT(engine_->fed[0], ElementsAre(0.0f));
  EXPECT_THAT(engine_->fed[1], ElementsAre(0.0f));
  // Four characters carry 3 bytes and a sample takes 2: 1048576 / 4 * 3 / 2 = 393216 samples.
  EXPECT_EQ(engine_->fed[2].size(), kDictationBlockLimit / 4 * 3 / 2);
}

// While the task is held on its first block, 101 more arrive: the oldest of them is dropped.
TEST_F(DictatorTest, AFullQueueDropsItsOldestBlock) {
  base::Mutex hold_mu;
  bool held = true, entered = false;
  base::CondVar hold_cv;
  engine_->on_feed = [&] {
    base::MutexLock lock(hold_mu);
    entered = true;
    hold_cv.NotifyAll();
    hold_cv.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(hold_mu) { return !held; });
  };
  ASSERT_TRUE(D().Start().ok());
  ASSERT_TRUE(events_.WaitState("listening"));
  ASSERT_TRUE(D().Feed(Base64(std::string("\x01\x00", 2))).ok());
  {
    // Waiting for entered makes sure the first block has left the queue; were it still there, it
    // would take one of the 100 places and be dropped itself.
    base::MutexLock lock(hold_mu);
    hold_cv.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(hold_mu) { return entered; });
  }
  for (int i = 0; i < 101; ++i) {
    std::string pcm(2, '\0');
    pcm[0] = static_cast<char>(i);
    ASSERT_TRUE(D().Feed(Base64(pcm + pcm)).ok());
  }
  {
    base::MutexLock lock(hold_mu);
    held = false;
    hold_cv.NotifyAll();
  }
  D().Stop();
  base::MutexLock lock(engine_->mu);
  ASSERT_EQ(engine_->fed.size(), 101u);  // the held block and 100 of the 101
  // Block 0 was the oldest when block 100 arrived at a full queue, so the queued run starts with 1
  // and ends with 100.
  EXPECT_EQ(engine_->fed[1][0], 1.0f / 32768.0f);
  EXPECT_EQ(engine_->fed[100][0], 100.0f / 32768.0f);
}

TEST_F(DictatorTest, ALoadFailureEndsTheSessionAndTheNextStartLoadsAgain) {
  auto real = state_->load;
  state_->load = []() -> base::Result<std::unique_ptr<SpeechEngine>> {
    return base::Error::New("onnxdict: no such file");
  };
  // Start still succeeds: loading happens on the session's task, so its failure arrives as an
  // event.
  ASSERT_TRUE(D().Start().ok());
  ASSERT_TRUE(events_.WaitState("idle"));
  std::vector<std::pair<std::string, Json>> sent = events_.All();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].second,
            Json({{"state", "error"}, {"reason", "onnxdict: no such file"}, {"seq", 2}}));
  EXPECT_THAT(events_.Session(), ElementsAre("state loading", "state error", "state idle"));
  state_->load = real;
  ASSERT_TRUE(D().Start().ok());
  ASSERT_TRUE(events_.WaitState("listening"));
  // The failed attempt counts as well, and it left no engine behind to reuse.
  EXPECT_EQ(state_->loads, 2);
  D().Stop();
}

TEST_F(DictatorTest, StartWithoutTheModelPublishesItsStatus) {
  state_->have = false;
  auto got = D().Start();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "dictation: the model is not installed");
  // The one event comes from the Refresh inside Start; need and free are the fake's default
  // verdict and size comes from model_size. No session began, so nothing was loaded.
  ASSERT_EQ(events_.Count(kModelProgressEvent), 1);
  EXPECT_EQ(events_.All()[0].second, Json({{"name", "parakeet-tdt-0.6b-v3"},
                                           {"status", "absent"},
                                           {"need", 5},
                                           {"free", 100},
                                           {"done", 0},
                                           {"total", 0},
                                           {"metered", false},
                                           {"size", 673}}));
  EXPECT_EQ(state_->loads, 0);
}

TEST_F(DictatorTest, StatusWorksTheModelOutOnce) {
  // Where several flags are set, the row fixes their rank: no_space before large, large before
  // metered.
  struct Case {
    bool available, have;
    modelfetch::Verdict verdict;
    std::string status;
  } cases[] = {
      {false, false, {}, "none"},
      {true, true, {}, "ready"},
      {true, false, {.need = 9, .free = 10, .no_space = true, .large = true}, "nospace"},
      {true, false, {.need = 9, .free = 10, .large = true, .metered = true}, "large"},
      {true, false, {.need = 9, .free = 10, .metered = true}, "waiting"},
      {true, false, {.need = 9, .free = 10}, "absent"},
  };
  for (const Case& c : cases) {
    // A new controller for each row, since one that has judged the model does not judge it again
    // in Status.
    d_.reset();
    events_.Clear();
    state_->available = c.available;
    state_->have = c.have;
    state_->verdict = c.verdict;
    DictationStatus s = D().Status();
    EXPECT_EQ(s.model.status, c.status);
    EXPECT_EQ(s.available, c.available);
    // Free space is asked for just in the rows that reach Judge; elsewhere -1 stands for not
    // asked.
    EXPECT_EQ(s.model.free, c.have || !c.available ? -1 : 10) << c.status;
    (void)D().Status();
    EXPECT_EQ(events_.Count(kModelProgressEvent), 1) << c.status;
  }
  DictationStatus none = NoDictatorStatus();
  EXPECT_EQ(ToJson(none), Json({{"available", false},
                                {"state", "idle"},
                                {"speech", false},
                                {"model",
                                 {{"name", ""},
                                  {"status", "none"},
                                  {"size", 0},
                                  {"need", 0},
                                  {"free", -1},
                                  {"done", 0},
                                  {"total", 0},
                                  {"metered", false}}}}));
}

// A model the build's table does not pin is neither offered nor fetched, by the user or the
// automatic task, and the status says why; one already installed still serves.
TEST_F(DictatorTest, AModelTheBuildCannotFetchIsNeverDownloaded) {
  state_->fetchable = false;
  state_->have = false;
  EXPECT_EQ(D().Status().model.status, "unfetchable");
  auto got = D().Download(true);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "dictation: this build cannot download its speech model");
  FakeWaitClock auto_clock(true);
  std::stop_source vault;
  d_.reset();
  D(&auto_clock).Kick(vault.get_token());
  d_.reset();  // joins any task the kick started
  EXPECT_EQ(state_->ensures, 0);
  state_->have = true;
  // The controller is new since the reset, so it judges again: installed files come before
  // Fetchable in Refresh.
  EXPECT_EQ(D().Status().model.status, "ready");
  EXPECT_TRUE(D().Start().ok());
}

// Without wakes the automatic task tries 45 s after its kick, then after 30 s, doubling up to
// 15 minutes; a model already present ends it at its first try.
TEST_F(DictatorTest, AutomaticTriesBackOffAndEndOnceTheModelIsThere) {
  MeteredOnly();
  FakeWaitClock auto_clock(true);
  std::vector<double> waits;
  std::stop_source vault;
  auto_clock.on_wait = [&](WaitClock::Clock::time_point now) {
    // Each entry is the fake time at which a wait ended: 45, 75, 135, 255, 495, 975, 1875 and 2775
    // s. Stopping at the eighth leaves seven tries, as the task sees the stop before another
    // download.
    waits.push_back(auto_clock.Seconds(now));
    if (waits.size() == 8) vault.request_stop();
  };
  D(&auto_clock).Kick(vault.get_token());
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !vault.stop_requested() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::yield();
  }
  d_.reset();  // joins the task, which ends with its vault
  // waits has no lock; it is read once the reset has joined the task that fills it.
  ASSERT_EQ(waits.size(), 8u);
  std::vector<double> steps;
  for (size_t i = 0; i < waits.size(); ++i) steps.push_back(waits[i] - (i ? waits[i - 1] : 0));
  EXPECT_THAT(steps, ElementsAre(45, 30, 60, 120, 240, 480, 900, 900));
  EXPECT_EQ(state_->ensures, 7);

  state_->have = true;
  state_->ensure = [](const base::Context&, bool, DownloadProgress) {
    return base::Result<void>();
  };
  FakeWaitClock ready_clock(true);
  int ready_waits = 0;
  ready_clock.on_wait = [&](WaitClock::Clock::time_point) { ++ready_waits; };
  events_.Clear();
  std::stop_source open;
  D(&ready_clock).Kick(open.get_token());
  // ensures still holds the 7 earlier calls, so the eighth is this task's first.
  ASSERT_TRUE(AwaitEnsures(8));
  d_.reset();
  // Just the first 45 s wait: a successful Ensure ends the task, although its vault was not
  // stopped.
  EXPECT_EQ(ready_waits, 1);
  EXPECT_EQ(events_.All().front().second.value("status", ""), "ready");
}

// Two vaults' tasks share one download: the second backs off without a word, and the user's own
// request meanwhile fails.
TEST_F(DictatorTest, OneDownloadRunsAtATime) {
  state_->have = false;
  base::Mutex gate_mu;
  bool open = false;
  base::CondVar gate_cv;
  state_->ensure = [&](const base::Context&, bool, DownloadProgress p) {
    p(1, 5);
    base::MutexLock lock(gate_mu);
    gate_cv.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(gate_mu) { return open; });
    return base::Result<void>();
  };
  std::vector<std::string> log;
  base::Mutex log_mu;
  base::SetLogSink([&](std::string_view line) {
    base::MutexLock lock(log_mu);
    log.emplace_back(line);
  });
  std::stop_source a, b;
  D().Kick(a.get_token());
  D().Kick(b.get_token());
  // Both tasks must be waiting before the clock moves, or the late one would count its 45 s from
  // the new time and not try.
  ASSERT_TRUE(clock_.AwaitWaiters(2));
  clock_.Advance(kDictationFirstTry);
  ASSERT_TRUE(AwaitEnsures(1));
  ASSERT_TRUE(events_.WaitModel("absent", 2));  // both tried
  ASSERT_TRUE(clock_.AwaitWaiters(1));          // the other task waits out its 30 s
  auto user = D().Download(true);
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().Text(), "dictation: a download is already running");
  {
    base::MutexLock lock(gate_mu);
    open = true;
    gate_cv.NotifyAll();
  }
  // The clock has not moved since, so the second task is still in its 30 s wait; the stop ends
  // that without another try.
  a.request_stop();
  b.request_stop();
  d_.reset();
  // The sink writes to locals, so it goes after the last task has ended and before they do.
  base::SetLogSink(nullptr);
  EXPECT_EQ(state_->ensures, 1);
  EXPECT_THAT(log, ::testing::IsEmpty());
  bool progressed = false;
  for (const auto& [name, p] : events_.All()) {
    if (p.value("status", "") != "downloading") continue;
    progressed = true;
    EXPECT_EQ(p, Json({{"name", "parakeet-tdt-0.6b-v3"},
                       {"status", "downloading"},
                       {"done", 1},
                       {"total", 5},
                       {"size", 673}}));
  }
  EXPECT_TRUE(progressed);
}

// The network turning unmetered during a 4-minute wait: the task tries at once, and its next
// wait is 30 s again.
TEST_F(DictatorTest, AWakeTriesAtOnceAndStartsTheWaitsAgain) {
  MeteredOnly();
  std::stop_source vault;
  D().Kick(vault.get_token());
  int tries = 0;
  // The waiter check before each Advance keeps the clock from moving while the task is still busy;
  // the interval then stands at 240 s.
  for (auto wait : {std::chrono::seconds(45), std::chrono::seconds(30), std::chrono::seconds(60),
                    std::chrono::seconds(120)}) {
    ASSERT_TRUE(clock_.AwaitWaiters(1));
    clock_.Advance(wait);
    ASSERT_TRUE(AwaitEnsures(++tries));
  }
  ASSERT_TRUE(clock_.AwaitWaiters(1));  // 240 s
  // 100 of the 240 s pass, too few for a try, so the next one is the wake's doing.
  clock_.Advance(std::chrono::seconds(100));
  D().Wake();
  ASSERT_TRUE(AwaitEnsures(++tries));
  ASSERT_TRUE(clock_.AwaitWaiters(1));
  // 30 s is enough only if the wake reset the interval; doubled, it would have been 480 s.
  clock_.Advance(std::chrono::seconds(30));
  ASSERT_TRUE(AwaitEnsures(++tries));
  // A wake with nobody waiting is kept for the next wait, and never blocks.
  D().Wake();
  D().Wake();
  ASSERT_TRUE(AwaitEnsures(++tries));
  vault.request_stop();
  d_.reset();
}

// Shut-down during a session and a download: the download is cancelled, the session ends, and
// then the engine closes and the memory goes back once.
TEST_F(DictatorTest, CloseEndsTheSessionAndCancelsTheDownload) {
  state_->have = true;
  state_->ensure = [](const base::Context& ctx, bool, DownloadProgress) -> base::Result<void> {
    // Sleeps until the context is cancelled; without Close's cancel the join below would take five
    // minutes.
    base::SleepCtx(ctx.stop, std::chrono::minutes(5));
    return ctx.Cause();
  };
  ASSERT_TRUE(D().Start().ok());
  ASSERT_TRUE(events_.WaitState("listening"));
  ASSERT_TRUE(D().Feed(kLoud).ok());
  std::thread download([&] {
    auto got = D().Download(true);
    EXPECT_EQ(got.ok() ? "" : got.error().Text(), "context canceled");
  });
  // Ensure has been entered, so fetch_cancel_ is set and Close has something to cancel.
  ASSERT_TRUE(AwaitEnsures(1));
  D().Close();
  download.join();
  EXPECT_EQ(engine_->flushes, 1);
  EXPECT_EQ(engine_->closes, 1);
  EXPECT_EQ(released_, 1);
  EXPECT_EQ(events_.Session().back(), "state idle");
  // closed_ stays set, so no session can follow.
  EXPECT_FALSE(D().Start().ok());
  d_.reset();
  // The destructor runs Close again, but engine_ is already gone and the memory hook is not called
  // twice.
  EXPECT_EQ(released_, 1);
}

}  // namespace
}  // namespace tavry
