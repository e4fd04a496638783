/*
 * Drives the telemetry methods through a bound method table against a fake hub, with the config
 * folder and the hub address redirected by environment variables. The calls before the start show
 * what works without telemetry: the usage choice is stored, a problem is dropped and the question
 * is empty. The calls after it follow a version, some problems and a crash question through to the
 * one request the hub receives. The steps build on each other and cannot be reordered, since the
 * start holds for the whole process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "hubaccount/fake_hub_test_util.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "tavry/config/app_config.h"
#include "tavry/host/vault_service.h"
#include "tavry/reports/telemetry.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using appshell::Json;
using hubaccount::hubtest::FakeHub;

// The process's telemetry starts once and is never stopped, so the test goes through it in one
// run: before the start, the start, and the methods on the started telemetry.
TEST(TelemetryMethods, BeforeAndAfterTheStart) {
  if (ProcessTelemetry() != nullptr) GTEST_SKIP() << "telemetry already started in this process";
  // Both outlive the telemetry, which keeps calling into them for the rest of the process.
  static FakeHub* hub = new FakeHub();
  static VaultService* svc = new VaultService();
  fs::path root =
      fs::path(testing::TempDir()) / ("tavry-telemetry-methods-" + std::to_string(getpid()));
  // A folder left by an earlier process with the same id could hold a stored usage choice, and the
  // check for false below would fail.
  fs::remove_all(root);
  fs::create_directories(root / "config");
  // Both variables must be set before the first method call and the start, so that neither the
  // user's own config nor a real hub is used.
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("TAVRY_HUB_URL", hub->URL().c_str(), 1);
  appshell::Bindings b;
  BindMethodTable(b, *svc);
  // An ASSERT cannot stand in a lambda that returns a value, so a failed call is noted with EXPECT
  // and gives null.
  auto call = [&b](const char* name, Json args) {
    const appshell::Method* m = b.Find(name);
    EXPECT_NE(m, nullptr) << name;
    auto got = (*m)(appshell::CallContext{1}, args);
    EXPECT_TRUE(got.ok()) << name << ": " << got.error().Text();
    return got.ok() ? *got : Json();
  };

  const Json empty_question = {{"kind", ""}, {"details", ""}};
  EXPECT_EQ(call("TelemetryQuestion", Json::array()), empty_question);
  call("RecordProblem", {"error", "TypeError: before the start", ""});
  call("SetBuildVersion", {"1.4"});
  EXPECT_EQ(call("UsageReports", Json::array()), false);
  // The "usage" answer takes the same path as SetUsageReports, which writes the config first and
  // tells the telemetry only if there is one.
  call("AnswerTelemetry", {"usage", true});
  EXPECT_EQ(LoadAppConfig().usage_reports, true) << "stored without telemetry";
  EXPECT_EQ(call("UsageReports", Json::array()), true);

  StartTelemetry(*svc);
  Telemetry* t = ProcessTelemetry();
  ASSERT_NE(t, nullptr);
  StartTelemetry(*svc);
  EXPECT_EQ(ProcessTelemetry(), t) << "started once";
  EXPECT_TRUE(t->problems().State().errors.empty()) << "records before the start are dropped";
  // The yes stored before the start is taken up by it.
  EXPECT_TRUE(t->usage().On());

  call("SetBuildVersion", {"1.4 beta (2)"});
  // A run of characters that do not fit becomes one dash: the space and "(" give one, the ")"
  // another.
  EXPECT_EQ(t->problems().State().version, "1.4-beta-2-");
  call("RecordProblem", {"warning", "not a kind", ""});
  call("RecordProblem", {"error", "TypeError: x is undefined", Json()});
  RecordPanic("index out of range", "");
  auto errors = t->problems().State().errors;
  // Three calls leave two entries: the unknown kind "warning" is dropped without an error, and a
  // null stack counts as none.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].problem.source, "frontend");
  EXPECT_EQ(errors[0].version, "1.4-beta-2-");
  EXPECT_EQ(errors[1].problem.message, "panic: index out of range");
  EXPECT_EQ(errors[1].problem.source, "go");

  // Recorded directly, because the page's method files each problem under "frontend".
  t->problems().Record("crash", "go", "fatal error: unexpected signal SIGSEGV", "thread 1:");
  Json q = call("TelemetryQuestion", Json::array());
  EXPECT_EQ(q["kind"], "crash");
  // A question is handed out once, even while it is unanswered.
  EXPECT_EQ(call("TelemetryQuestion", Json::array()), empty_question);
  hub->Answer(200, "");
  call("AnswerTelemetry", {"crash", true});
  // The yes returns without waiting for the request, so the hub is polled for up to 30 seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (hub->Requests().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(hub->Requests().size(), 1u);
  EXPECT_EQ(hub->Requests()[0].target, "/v1/reports/problems");

  call("SetUsageReports", {false});
  EXPECT_EQ(LoadAppConfig().usage_reports, false);
  EXPECT_FALSE(t->usage().On());
  unsetenv("TAVRY_HUB_URL");
  // The telemetry's saver may still be replacing its file in the folder as it goes.
  EXPECT_TRUE(reconcile::Eventually([&] {
    // With an error code the removal does not throw when a file appears meanwhile, and the next
    // round tries again.
    std::error_code busy;
    (void)fs::remove_all(root, busy);
    return !fs::exists(root);
  }));
}

}  // namespace
}  // namespace tavry
