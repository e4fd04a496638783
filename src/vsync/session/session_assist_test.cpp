/*
 * Asks questions over one session of a dialled pair and serves them on the other, to check how an
 * assistant stream carries its parts and how it ends. A test sets the handler with OnAssist on the
 * served session, asks through the dialled one, then compares the parts and the result that came
 * back. The endings covered are the handler's own outcome, a cancel by the asker, a close by the
 * serving side and a refusal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "vsync/session/session.h"
#include "vsync/session/session_test_util.h"

namespace tavry::vsync {
namespace {

using namespace std::chrono_literals;
using testing::DialledPair;
using testing::kTestScope;
using testing::kTestVault;
using testing::TwoDevices;

struct Asked {
  base::Result<void> result = base::Ok();
  std::vector<std::string> parts;
};

Asked Ask(Session& session, const base::Context& ctx = {}) {
  Asked out;
  out.result = session.AssistStream(ctx, "question", [&](std::string_view part) {
    out.parts.emplace_back(part);
    return base::Ok();
  });
  return out;
}

// The handlers' state, declared before the pairs whose sessions call them.
class AssistTest : public ::testing::Test {
 protected:
  TwoDevices devices;
  std::promise<void> cancelled;
  std::atomic<bool> saw_cancel{false};

  std::unique_ptr<DialledPair> Pair(const ScopeID& scope) {
    auto pair = std::make_unique<DialledPair>(*devices.a, devices.a_file.device_id, *devices.b,
                                              devices.b_file.device_id, scope);
    EXPECT_TRUE(pair->dialled.ok());
    return pair;
  }
};

TEST_F(AssistTest, PartsComeInOrderAndTheHandlersOutcomeEndsTheStream) {
  auto pair = Pair(kTestVault);
  Session& a = **pair->dialled;
  Session& b = *pair->served;
  // No handler is set yet: ServeAssist answers kMalformedRequest, which AssistStream turns into
  // ErrNoAssistant.
  EXPECT_TRUE(base::Is(Ask(a).result.error(), ErrNoAssistant));

  b.OnAssist([](std::stop_token, std::string_view request, AssistSend send) -> base::Result<void> {
    if (request != "question") return base::Error::New("wrong request");
    for (const char* part : {"one", "two", "three"}) TAVRY_RETURN_IF_ERROR(send(part));
    return base::Ok();
  });
  // The closing answer has done set and an empty payload, which AssistStream does not pass to
  // on_part, so the list holds three parts and not four.
  Asked three = Ask(a);
  EXPECT_TRUE(three.result.ok()) << three.result.error().Text();
  EXPECT_EQ(three.parts, (std::vector<std::string>{"one", "two", "three"}));

  b.OnAssist([](std::stop_token, std::string_view, AssistSend send) -> base::Result<void> {
    TAVRY_RETURN_IF_ERROR(send("only"));
    return base::Error::New("the model gave up");
  });
  Asked failed = Ask(a);
  EXPECT_EQ(failed.parts, std::vector<std::string>{"only"});
  // The error crosses the wire as text and is built anew on this side, so the text is compared.
  EXPECT_EQ(failed.result.error().Text(), "the model gave up");

  // A stop for a stream that is not being served is answered and changes nothing.
  wire::Request stop;
  stop.kind = "assist-stop";
  stop.ask = 99;
  bool done = false;
  ASSERT_TRUE(a.Request(
                   {}, {},
                   [&](const wire::Response& r) -> base::Result<bool> {
                     done = r.done;
                     return true;
                   },
                   stop)
                  .ok());
  EXPECT_TRUE(done);
}

// The stop passes from the asker's token to an assist-stop request with the ask's number, and
// assist_ then stops the handler's token.
TEST_F(AssistTest, CancellingTheAskStopsTheServedHandler) {
  auto pair = Pair(kTestVault);
  Session& b = *pair->served;
  b.OnAssist([this](std::stop_token cancel, std::string_view, AssistSend send) {
    while (!cancel.stop_requested()) {
      (void)send("part");
      std::this_thread::sleep_for(5ms);
    }
    saw_cancel = true;
    cancelled.set_value();
    return base::Error::New("stopped");
  });
  std::stop_source stop;
  Asked asked;
  asked.result = (*pair->dialled)->AssistStream({stop.get_token()}, "q", [&](std::string_view) {
    // The first part proves that the handler is running before the ask is cancelled.
    if (!stop.stop_requested()) stop.request_stop();
    return base::Ok();
  });
  EXPECT_TRUE(base::Is(asked.result.error(), base::ErrContextCanceled));
  EXPECT_EQ(cancelled.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE((*pair->dialled)->Stats().live);
}

TEST_F(AssistTest, ClosingTheSessionCancelsTheServedHandler) {
  auto pair = Pair(kTestVault);
  std::promise<void> started;
  pair->served->OnAssist([&](std::stop_token cancel, std::string_view, AssistSend) {
    started.set_value();
    base::Mutex mu;
    base::StopCondVar cv;
    base::MutexLock lock(mu);
    // The predicate is always false, so only the stop token ends this wait.
    cv.Wait(lock, cancel, []() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) { return false; });
    cancelled.set_value();
    return base::Ok();
  });
  auto asking = std::async(std::launch::async, [&] { return Ask(**pair->dialled); });
  // Closing earlier could end the session before the handler ran, and `cancelled` would never be
  // set.
  ASSERT_EQ(started.get_future().wait_for(30s), std::future_status::ready);
  pair->served->Close();
  EXPECT_EQ(cancelled.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(base::Is(asking.get().result.error(), ErrSessionClosed));
}

// The refusal is the same answer as for a missing handler, so the asker cannot tell that one is
// set.
TEST_F(AssistTest, ASharedScopesMembersCannotUseTheAssistant) {
  auto pair = Pair(kTestScope);
  pair->served->OnAssist(
      [](std::stop_token, std::string_view, AssistSend send) { return send("private"); });
  Asked asked = Ask(**pair->dialled);
  EXPECT_TRUE(base::Is(asked.result.error(), ErrNoAssistant));
  EXPECT_TRUE(asked.parts.empty());
}

}  // namespace
}  // namespace tavry::vsync
