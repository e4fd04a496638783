// The assistant's tasks through the method table over a real vault, with chat endpoints faked on
// the loopback: the gates, the one task slot, falling back from an endpoint that is down, the
// clean-up, and catch-up narrations kept per note.
#include "tavry/service/assist_methods.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "assist/fake_endpoint_test_util.h"
#include "base/log.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "tavry/config/app_config.h"
#include "tavry/host/assist_tasks.h"
#include "tavry/host/narration_cache.h"
#include "tavry/host/note_catchups.h"
#include "tavry/service/assist_endpoints_test_util.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using assist::FakeEndpoint;
using namespace std::chrono_literals;

using testing::Answer;
using testing::Content;
using testing::Local;
using testing::SaveEndpoints;

// Tests call methods by name, then follow the task through the events recorded for window 1. Fake
// endpoints answer from scripts pushed beforehand, one per request, so the number and order of
// pushes must match the requests a test expects. The fixture replaces the clock of the down-marks
// and the log sink, which lets tests skip time and count log lines. Tasks finish on their own, so
// tests wait with End before reading what a task sent. The last two tests exercise the narration
// cache and its key directly, without a vault.
const char kHotel[] = "The hotel is near Termini station. [c1]";

// Only Rome.md mentions the hotel and Termini, so a question about them has one right source,
// while "zebra quokka marmalade" matches none of the four.
const std::vector<std::pair<std::string, std::string>> kNotes = {
    {"Rome.md", "# Rome\n\nThe hotel is near Termini station, three nights in April.\n"},
    {"Garden.md", "# Garden\n\nTomatoes want water every morning.\n"},
    {"Books.md", "# Books\n\nThe library closes at six on Fridays.\n"},
    {"Car.md", "# Car\n\nThe tyres were changed in October.\n"}};

// One note's catch-up record, as the test sets it.
class FakeCatchups : public NoteCatchups {
 public:
  // Whatever note is asked about, the record last given to Set comes back with that note's path
  // put in, copied under the lock because the caller may be on another thread than the test.
  base::Result<NoteCatchup> Catchup(const std::string& rel) override {
    base::MutexLock lock(mu);
    NoteCatchup c = record;
    c.rel = rel;
    return c;
  }
  // A fixed answer that ignores the template filter; the test only checks that it reaches the
  // page.
  base::Result<FolderCatchup> FolderCatchupOf(
      const std::string& rel, const std::function<bool(const std::string&)>&) override {
    FolderCatchup c;
    c.rel = rel;
    c.authors.push_back({"a1", "Ann", 1, 2, {}});
    return c;
  }
  base::Result<void> MarkSeen(const std::string& rel) override {
    base::MutexLock lock(mu);
    seen.push_back(rel);
    return {};
  }
  // Folder marks land in the same list as note marks, so `seen` does not tell them apart.
  base::Result<void> MarkFolderSeen(const std::string& rel) override { return MarkSeen(rel); }
  void Set(NoteCatchup c) {
    base::MutexLock lock(mu);
    record = std::move(c);
  }

  // Public along with the data it guards, since the test locks it to read `seen` directly.
  base::Mutex mu;
  NoteCatchup record ABSL_GUARDED_BY(mu);
  std::vector<std::string> seen ABSL_GUARDED_BY(mu);
};

class AssistMethodsTest : public testing::MethodTableTest {
 protected:
  void SetUp() override {
    MethodTableTest::SetUp();
    // The real steady clock plus skew_, so that a test can let a down-mark run out without waiting
    // for it.
    AssistDown().SetClockForTesting(
        [this] { return std::chrono::steady_clock::now() + skew_.load(); });
    // Collects every log line for LogCount. The lock is needed because tasks may log from other
    // threads while the test is reading.
    base::SetLogSink([this](std::string_view line) {
      base::MutexLock lock(log_mu_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    // The base is torn down first, while the sink and the clock are still in place. Both capture
    // `this`, so they must be cleared before the fixture goes away, as must the catchups override,
    // which would otherwise leak into the next test.
    MethodTableTest::TearDown();
    base::SetLogSink({});
    AssistDown().SetClockForTesting({});
    SetCatchupsForTesting({});
  }

  // The payloads of the events `name` to window 1 for task `id`.
  std::vector<Json> Payloads(const std::string& name, uint64_t id) {
    std::vector<Json> out;
    for (const auto& e : events_.All()) {
      if (e.view == 1 && e.name == name && e.args[0]["id"] == id) out.push_back(e.args[0]);
    }
    return out;
  }
  // How many assistant events have been sent so far; the vault's own events, which arrive at
  // their own pace, are not counted.
  size_t AssistEvents() {
    size_t n = 0;
    // Searching backwards from position 0 can match only at the start of the name, which makes
    // this a prefix test.
    for (const auto& e : events_.All()) n += e.name.rfind("assist:", 0) == 0;
    return n;
  }
  // Waits for the task's end event; its name and payload.
  std::pair<std::string, Json> End(uint64_t id) {
    std::pair<std::string, Json> got;
    // Polls until the event shows up. On a timeout the pair stays empty, so the caller's
    // comparison with "assist:done" fails as well and does not pass by accident.
    EXPECT_TRUE(reconcile::Eventually([&] {
      for (const auto& e : events_.All()) {
        if (e.view == 1 && (e.name == "assist:done" || e.name == "assist:error") &&
            e.args[0]["id"] == id) {
          got = {e.name, e.args[0]};
          return true;
        }
      }
      return false;
    })) << "task "
        << id << " did not end";
    return got;
  }
  // For questions that are expected to start a task: a gated reply is reported as a failure with
  // its text. The default seq serves tests that do not look at it.
  uint64_t AskId(const std::string& question, int seq = 7) {
    const Json reply = Ok("Ask", {question, seq});
    EXPECT_FALSE(reply["gated"].get<bool>()) << reply.dump();
    return reply["id"].get<uint64_t>();
  }
  int LogCount(const std::string& part) {
    base::MutexLock lock(log_mu_);
    int n = 0;
    // Counts lines holding the text, so two matches within one line count once.
    for (const std::string& l : log_) n += l.find(part) != std::string::npos;
    return n;
  }

  // Atomic because the clock function can be read by a running task while the test sets a new
  // value.
  std::atomic<std::chrono::steady_clock::duration> skew_{};
  base::Mutex log_mu_;
  std::vector<std::string> log_ ABSL_GUARDED_BY(log_mu_);
};

TEST_F(AssistMethodsTest, GatedWithoutACoordinator) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory(kNotes));
  // The whole reply is compared, so a field added to it or dropped from it fails here.
  EXPECT_EQ(Ok("Ask", {"where is the hotel", 1}),
            Json::parse(R"({"id":0,"gated":true,"reason":"The vault is still opening",
                            "passages":0})"));
  EXPECT_EQ(Ok("Cleanup", {"some text", false, 1})["reason"], "The vault is still opening");
  EXPECT_EQ(Call("Catchup", {"Rome.md", 1}).error().Text(), "device sync is not available");
  EXPECT_EQ(Call("FolderCatchup", {""}).error().Text(), "device sync is not available");
  // Marking succeeds where the two calls above fail, as there is no mark to keep without device
  // sync.
  EXPECT_TRUE(Call("MarkSeen", {"Rome.md"}).ok());
  const Json state = Ok("AssistState", Json::array());
  EXPECT_TRUE(state["allowRemote"].get<bool>());
  EXPECT_TRUE(state["rows"].empty());
  EXPECT_FALSE(state["available"].get<bool>());
  EXPECT_EQ(state["reason"], "The vault is still opening");
  EXPECT_EQ(Call("SetAssistUse", {"0123456789abcdef", false}).error().Text(),
            "the vault is still opening");
  // A gated call must be silent: its reply is the only word the page gets.
  EXPECT_EQ(events_.Count("assist:done") + events_.Count("assist:error"), 0);
}

TEST_F(AssistMethodsTest, NoPassagesEndsRefusedBeforeTheCallReturns) {
  ASSERT_NO_FATAL_FAILURE(OpenWith(kNotes));
  // Asked before any endpoint is saved, so the gate speaks even though the vault is open.
  EXPECT_EQ(Ok("Ask", {"anything", 1})["reason"], "No assistant is set up");
  FakeEndpoint a;
  SaveEndpoints({Local("A", a.URL())});
  const Json reply = Ok("Ask", {"zebra quokka marmalade", 3});
  const uint64_t id = reply["id"].get<uint64_t>();
  EXPECT_GT(id, 0u);
  EXPECT_EQ(reply["passages"], 0);
  // Read without waiting on purpose: the event has to be there already when the call returns.
  const std::vector<Json> done = Payloads("assist:done", id);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["status"], "refused");
  EXPECT_EQ(done[0]["seq"], 3);
  EXPECT_EQ(done[0]["scope"], "search");
  // With no passages the model is not contacted at all.
  EXPECT_TRUE(a.Requests().empty());
}

TEST_F(AssistMethodsTest, AnswerStreamsSentencesAndDone) {
  ASSERT_NO_FATAL_FAILURE(OpenWith(kNotes));
  FakeEndpoint a;
  SaveEndpoints({Local("A", a.URL())});
  a.Push(Answer(kHotel));
  const Json reply = Ok("Ask", {"which hotel near Termini", 4});
  ASSERT_GT(reply["passages"].get<int>(), 0) << reply.dump();
  const uint64_t id = reply["id"].get<uint64_t>();
  auto [name, end] = End(id);
  ASSERT_EQ(name, "assist:done") << end.dump();
  EXPECT_EQ(end["status"], "answered");
  EXPECT_EQ(end["endpoint"], "A");
  EXPECT_EQ(end["sentences"], 1);
  EXPECT_EQ(end["passages"], reply["passages"]);
  // No second wait is needed, because sentences are sent before the end event that End has just
  // seen.
  const std::vector<Json> sentences = Payloads("assist:sentence", id);
  ASSERT_EQ(sentences.size(), 1u);
  // The script's "[c1]" is gone from the text and has become a citation of Rome.md.
  EXPECT_EQ(sentences[0]["text"], "The hotel is near Termini station.");
  EXPECT_EQ(sentences[0]["cites"][0]["rel"], "Rome.md");
  EXPECT_EQ(sentences[0]["seq"], 4);
  // The note's own question reads only that note's passages.
  a.Push(Answer(kHotel));
  const Json note = Ok("AskNote", {"Rome.md", "which hotel near Termini", 5});
  EXPECT_EQ(End(note["id"].get<uint64_t>()).first, "assist:done");
  EXPECT_EQ(Payloads("assist:sentence", note["id"].get<uint64_t>())[0]["scope"], "note");
}

TEST_F(AssistMethodsTest, ANewerAskSilencesTheFirstAndCancelNamesTheLatest) {
  ASSERT_NO_FATAL_FAILURE(OpenWith(kNotes));
  FakeEndpoint a;
  SaveEndpoints({Local("A", a.URL())});
  FakeEndpoint::Script held = Answer(kHotel);
  // The first reply is held back before its headers, so the first task is still running when the
  // second question arrives.
  held.gate_before_headers = 1;
  a.Push(held);
  a.Push(Answer(kHotel));
  const uint64_t first = AskId("which hotel near Termini");
  // Makes sure the first task has taken the held script. Otherwise the second question could get
  // it and hang until the gate opens.
  a.AwaitRequests(1);
  const uint64_t second = AskId("which hotel near Termini");
  // Ids count up by one for each slot taken, with none skipped between two asks.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(End(second).first, "assist:done");
  // Opened only after the second task has ended, so the first receives its answer late and has to
  // keep it to itself.
  a.Open(1);
  // An older id cancels nothing; 0 cancels whatever runs.
  FakeEndpoint::Script endless;
  endless.streamed = true;
  endless.headers = {{"Content-Type", "text/event-stream"}};
  // A stream that opens and then waits at gate 2 without sending anything, which keeps the third
  // task running until it is cancelled.
  endless.steps = {FakeEndpoint::Gate(2)};
  a.Push(endless);
  const uint64_t third = AskId("which hotel near Termini");
  // The count covers the whole test: one request from each earlier task and one from the third.
  a.AwaitRequests(3);
  Ok("CancelAsk", {second});
  Ok("CancelAsk", {0});
  a.Open(2);
  // Wait for a later task's end: by then the cancelled ones had every chance to speak.
  a.Push(Answer(kHotel));
  EXPECT_EQ(End(AskId("which hotel near Termini")).first, "assist:done");
  // Neither the replaced task nor the cancelled one may say anything, not even an error; a
  // cancelled task gets no end event.
  EXPECT_TRUE(Payloads("assist:done", first).empty());
  EXPECT_TRUE(Payloads("assist:sentence", first).empty());
  EXPECT_TRUE(Payloads("assist:done", third).empty());
  EXPECT_TRUE(Payloads("assist:error", third).empty());
}

TEST_F(AssistMethodsTest, FallsBackFromADownEndpointForTwoMinutes) {
  ASSERT_NO_FATAL_FAILURE(OpenWith(kNotes));
  auto gone = std::make_unique<FakeEndpoint>();
  const assist::Endpoint a = Local("A", gone->URL());
  // Its address was read before this; from here on nothing listens there and connections to A
  // fail.
  gone.reset();
  FakeEndpoint b;
  SaveEndpoints({a, Local("B", b.URL())});
  b.Push(Answer(kHotel));
  auto end = End(AskId("which hotel near Termini"));
  EXPECT_EQ(end.second["endpoint"], "B") << end.second.dump();
  // The failed attempt is logged once, and the test uses that line below to tell whether A was
  // tried again.
  EXPECT_EQ(LogCount("[assist] A: down"), 1);
  EXPECT_TRUE(AssistDown().IsDown(a.id));
  // Within two minutes B is asked straight away.
  b.Push(Answer(kHotel));
  EXPECT_EQ(End(AskId("which hotel near Termini")).second["endpoint"], "B");
  // Still 1, so A was skipped and not merely tried and failed a second time.
  EXPECT_EQ(LogCount("[assist] A: down"), 1);
  // After them A is tried again.
  skew_ = kAssistDownFor + 1s;
  b.Push(Answer(kHotel));
  EXPECT_EQ(End(AskId("which hotel near Termini")).second["endpoint"], "B");
  EXPECT_EQ(LogCount("[assist] A: down"), 2);
  // With every endpoint down the last is still tried; with it gone too, one error.
  EXPECT_TRUE(AssistDown().IsDown(a.id));
  // The order matters: A is now last, and only the last endpoint is tried while all are marked
  // down. B2 uses B's server under a fresh id, so it has no mark of its own yet.
  SaveEndpoints({Local("B2", b.URL()), a});
  // Index 0 is B2, the first of the two just saved. Its server still runs, so a request reaching
  // it would show in the count at the end.
  AssistDown().MarkDown(assist::LoadDevice(*SettingsDir()).device.endpoints[0].id);
  auto failed = End(AskId("which hotel near Termini"));
  EXPECT_EQ(failed.first, "assist:error");
  EXPECT_EQ(failed.second["reason"], "The assistant endpoint is unreachable.");
  EXPECT_EQ(LogCount("every endpoint failed; the last was A: "), 1);
  EXPECT_EQ(b.Requests().size(), 3u);  // B2 was passed over, A was tried as the last
}

TEST_F(AssistMethodsTest, FailuresThatAreNotDown) {
  ASSERT_NO_FATAL_FAILURE(OpenWith(kNotes));
  FakeEndpoint a;
  const assist::Endpoint e = Local("A", a.URL());
  SaveEndpoints({e});
  // A sentence, then the connection drops: answered, and A stays up.
  FakeEndpoint::Script cut;
  cut.streamed = true;
  cut.headers = {{"Content-Type", "text/event-stream"}};
  // One complete sentence is delivered before the connection drops, which is enough for the task
  // to end as answered.
  cut.steps = {FakeEndpoint::Bytes("data: " + Content(kHotel) + "\n\n"), FakeEndpoint::Cut()};
  a.Push(cut);
  auto end = End(AskId("which hotel near Termini"));
  EXPECT_EQ(end.first, "assist:done");
  EXPECT_EQ(end.second["status"], "answered");
  // An endpoint that got this far is reachable, so it must stay first in line for the next
  // question.
  EXPECT_FALSE(AssistDown().IsDown(e.id));
  // A reply that was all reasoning: its own sentence, and not down either.
  a.Push(FakeEndpoint::Events(
      {R"({"choices":[{"delta":{"reasoning":"let me think"},"finish_reason":"length"}]})",
       "[DONE]"}));
  end = End(AskId("which hotel near Termini"));
  EXPECT_EQ(end.first, "assist:error");
  // The endpoint answered properly, but with reasoning and no content, so the reason speaks of the
  // model and not of the connection.
  EXPECT_EQ(end.second["reason"], "The model thought for its whole reply and never answered.");
  EXPECT_FALSE(AssistDown().IsDown(e.id));
}

TEST_F(AssistMethodsTest, AFailureSaysWhatTheServerAnswered) {
  ASSERT_NO_FATAL_FAILURE(OpenWith(kNotes));
  FakeEndpoint a;
  SaveEndpoints({Local("A", a.URL())});
  FakeEndpoint::Script redirect = FakeEndpoint::Status(307, "");
  // A loopback address, so that even a followed redirect would stay on this machine.
  redirect.headers.push_back({"Location", "http://127.0.0.2:1/elsewhere"});
  // The reasons are the full sentences shown to the user, compared word for word: a failure status
  // with its number, a redirect, and an event that is not valid JSON.
  const std::pair<FakeEndpoint::Script, std::string> cases[] = {
      {FakeEndpoint::Status(500, R"({"error":"overloaded"})"),
       "The assistant endpoint answered with an error (HTTP 500)."},
      {redirect, "The assistant endpoint answered with a redirect, which Tavry does not follow."},
      {FakeEndpoint::Events({"{oops"}),
       "The assistant endpoint replied in a way Tavry does not understand."},
  };
  for (const auto& [script, reason] : cases) {
    a.Push(script);
    auto end = End(AskId("which hotel near Termini"));
    EXPECT_EQ(end.first, "assist:error");
    EXPECT_EQ(end.second["reason"], reason) << end.second.dump();
  }
  // Three scripts and three requests: no failed reply is tried again.
  EXPECT_EQ(a.Requests().size(), 3u);
}

TEST_F(AssistMethodsTest, CleanupTidiesOrSaysThereIsNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenWith(kNotes));
  FakeEndpoint a;
  SaveEndpoints({Local("A", a.URL())});
  // An endpoint is saved at this point, so it is the blank text that closes the gate and not a
  // missing assistant.
  EXPECT_EQ(Ok("Cleanup", {" \n\t ", false, 1}),
            Json::parse(R"({"id":0,"gated":true,"reason":"Nothing to tidy","passages":0})"));
  a.Push(Answer("Buy milk and call the plumber tomorrow."));
  const Json reply = Ok("Cleanup", {"buy milk and call the plumber tomorrow", false, 2});
  // Cleanup searches nothing and reports 1 for the text itself.
  EXPECT_EQ(reply["passages"], 1);
  const uint64_t id = reply["id"].get<uint64_t>();
  EXPECT_EQ(End(id).first, "assist:done");
  const std::vector<Json> text = Payloads("assist:text", id);
  // A tidied text arrives whole in a single "assist:text" event, not sentence by sentence like an
  // answer.
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0]["text"], "Buy milk and call the plumber tomorrow.");
  EXPECT_EQ(text[0]["scope"], "cleanup");
}

// A record titled "Plan" with one change holding one line. The defaults let a caller vary just the
// author or the time, which is how the test below makes near-identical records.
NoteCatchup Changed(const std::string& line, const std::string& who = "Alice", int64_t to = 5) {
  NoteCatchup c;
  c.title = "Plan";
  c.changes.push_back({"a1", who, false, 1, to, 1, {line}, {}, false});
  return c;
}

TEST_F(AssistMethodsTest, CatchupNarratesOnceForTheSameChanges) {
  auto catchups = std::make_shared<FakeCatchups>();
  // Replaces the catchups for every coordinator and is undone in TearDown.
  SetCatchupsForTesting([catchups](reconcile::Coordinator&) { return catchups; });
  ASSERT_NO_FATAL_FAILURE(OpenWith(kNotes));
  FakeEndpoint a;
  SaveEndpoints({Local("A", a.URL())});
  // Nothing to narrate: marked unseen, or no changes.
  NoteCatchup unseen = Changed("Kickoff moved to Thursday");
  // The changes are there, but the flag alone is enough to prevent a task.
  unseen.unseen = true;
  catchups->Set(unseen);
  EXPECT_FALSE(Ok("Catchup", {"Rome.md", 1})["asked"].get<bool>());
  // The other reason for staying quiet: a record with no changes at all. No script was pushed for
  // either call.
  catchups->Set(NoteCatchup{});
  EXPECT_FALSE(Ok("Catchup", {"Rome.md", 1})["asked"].get<bool>());

  catchups->Set(Changed("Kickoff moved to Thursday"));
  a.Push(Answer("Alice moved the kickoff to Thursday."));
  Json reply = Ok("Catchup", {"Rome.md", 2});
  // The first narration of these changes needs a task, as nothing is cached for the note yet.
  ASSERT_TRUE(reply["asked"].get<bool>()) << reply.dump();
  // Waiting here also lets the recorder finish, so the next call can find the lines in the cache.
  EXPECT_EQ(End(reply["id"].get<uint64_t>()).first, "assist:done");
  const std::vector<Json> lines = Payloads("assist:sentence", reply["id"].get<uint64_t>());
  ASSERT_EQ(lines.size(), 1u);
  // A narration has no passages to cite; its line carries the author instead, in lower case.
  EXPECT_TRUE(lines[0]["cites"].is_null());
  EXPECT_EQ(lines[0]["who"], "alice");

  // The same changes again: the lines from the cache, no task.
  const size_t before = AssistEvents();
  // No script is pushed for this call: the lines must come from the cache.
  reply = Ok("Catchup", {"Rome.md", 3});
  EXPECT_FALSE(reply["asked"].get<bool>());
  ASSERT_EQ(reply["narration"].size(), 1u) << reply.dump();
  EXPECT_EQ(reply["narration"][0]["text"], "Alice moved the kickoff to Thursday.");
  EXPECT_EQ(AssistEvents(), before);

  // Any other line, author, time or title asks anew.
  NoteCatchup retitled = Changed("Kickoff moved to Thursday");
  retitled.title = "Plans";
  // Each record differs from the first in one respect: the line, the author, the time (6 in place
  // of 5) or the title. All are asked for the same note, so the key must tell them apart.
  for (const NoteCatchup& c :
       {Changed("Kickoff moved to Friday"), Changed("Kickoff moved to Thursday", "Bob"),
        Changed("Kickoff moved to Thursday", "Alice", 6), retitled}) {
    catchups->Set(c);
    a.Push(Answer("Alice moved the kickoff to Friday."));
    reply = Ok("Catchup", {"Rome.md", 4});
    EXPECT_TRUE(reply["asked"].get<bool>()) << reply.dump();
    // Waits before the next round, because a newer task would silence this one.
    End(reply["id"].get<uint64_t>());
  }
  EXPECT_EQ(Ok("FolderCatchup", {""})["authors"][0]["authorName"], "Ann");
  Ok("MarkSeen", {"Rome.md"});
  // `seen` is guarded, so it is read under the fake's own lock, held to the end of the test.
  base::MutexLock lock(catchups->mu);
  EXPECT_EQ(catchups->seen, std::vector<std::string>{"Rome.md"});
}

TEST(NarrationCacheTest, KeepsThirtyTwoNotesAndNoRefusals) {
  auto cache = std::make_shared<NarrationCache>();
  const std::vector<assist::Narration> line = {{0, "Alice changed it.", "alice"}};
  // 33 notes, n0 to n32, are one more than the cache keeps, so the oldest, n0, is dropped and n1
  // becomes the oldest.
  for (int i = 0; i < 33; ++i) cache->Store("n" + std::to_string(i) + ".md", "k", line);
  EXPECT_FALSE(cache->Get("n0.md", "k"));
  EXPECT_TRUE(cache->Get("n1.md", "k"));
  EXPECT_TRUE(cache->Get("n32.md", "k"));
  // The note is there, but lines written for other changes must not be given out.
  EXPECT_FALSE(cache->Get("n1.md", "other key"));
  // Replacing a note's lines keeps its place: n1 is still the oldest.
  cache->Store("n1.md", "k2", line);
  // The cache is full with n1 to n32, and the replacement above added no entry, so this one pushes
  // out n1.
  cache->Store("new.md", "k", line);
  EXPECT_FALSE(cache->Get("n1.md", "k2"));

  AssistRecorder refused = NarrationRecorder(cache, "r.md", "k");
  refused(assist::Narration{0, "Bob wrote it.", "bob"});
  // The summary ends the task. With its last field true the recorder drops the line it has
  // collected; the same sequence with false, below, stores it.
  refused(assist::Summary{1, 0, true});
  EXPECT_FALSE(cache->Get("r.md", "k"));
  AssistRecorder kept = NarrationRecorder(cache, "r.md", "k");
  kept(assist::Narration{0, "Bob wrote it.", "bob"});
  kept(assist::Summary{1, 0, false});
  ASSERT_TRUE(cache->Get("r.md", "k"));
  EXPECT_EQ(cache->Get("r.md", "k")->at(0).text, "Bob wrote it.");
}

TEST(NarrationCacheTest, KeyTellsEveryPartApart) {
  // The base case: one edit by alice at time 5, adding "a" and removing "b". The comparisons below
  // each change one part of it.
  const std::vector<assist::Edit> base = {{"alice", 5, {"a"}, {"b"}}};
  const std::string key = NarrationKey("T", base);
  // The key has a fixed length here, whatever the size of the edits that go into it.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_NE(key, NarrationKey("T2", base));
  EXPECT_NE(key, NarrationKey("T", {{"bob", 5, {"a"}, {"b"}}}));
  EXPECT_NE(key, NarrationKey("T", {{"alice", 6, {"a"}, {"b"}}}));
  // A line moved from added to removed is another change.
  EXPECT_NE(key, NarrationKey("T", {{"alice", 5, {}, {"a", "b"}}}));
}

}  // namespace
}  // namespace tavry
