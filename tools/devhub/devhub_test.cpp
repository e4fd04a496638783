// The program as a person or a test script starts it: its switches, what it prints and how it
// stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "base/child_lines_test_util.h"
#include "hubaccount/members.h"

namespace tavry::devhub {
namespace {

using hubaccount::HubClient;

// tavry-devhub started with `args`, its "hub" and "owner" lines read up to "ready".
class Program {
 public:
  // The callback returns false at "ready", which ends the reading, and true for every other line,
  // so lines it does not recognise are skipped.
  explicit Program(std::vector<std::string> args) {
    args.insert(args.begin(), TAVRY_DEVHUB);
    pid_ = base::StartReadingLines(std::move(args), [this](const std::string& text) {
      if (text == "ready") {
        ready_ = true;
        return false;
      }
      if (text.rfind("hub ", 0) == 0) url_ = text.substr(4);
      if (text.rfind("owner ", 0) == 0) {
        // With "owner acme k1" the search starts at 6, just past "owner ", and finds the space at
        // 10. That gives "acme" as the id and "k1", from 11 on, as the credential.
        size_t space = text.find(' ', 6);
        owners_[text.substr(6, space - 6)] = text.substr(space + 1);
      }
      return true;
    });
  }
  // Ends and reaps the child even when an ASSERT has left the test early. After Stop or Exit it
  // does nothing.
  ~Program() { (void)Stop(); }

  bool ready() const { return ready_; }
  const std::string& url() const { return url_; }
  std::string Owner(const std::string& org) const {
    return owners_.count(org) ? owners_.at(org) : "";
  }

  // Ends the program with SIGTERM (nothing when it has ended); its exit status, -1 for a signal.
  int Stop() { return Wait(true); }
  // Waits for the program to end on its own.
  int Exit() { return Wait(false); }

 private:
  int Wait(bool terminate) {
    // A reaped child has pid_ 0, so later calls return the stored status. Without this check
    // kill(0, SIGTERM) would signal the test's own process group.
    if (pid_ <= 0) return status_;
    if (terminate) kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  pid_t pid_ = 0;
  int status_ = -1;
  bool ready_ = false;
  std::string url_;
  std::map<std::string, std::string> owners_;
};

TEST(DevHubProgram, ServesEachSeededOrganisationToItsOwnerAndStopsCleanly) {
  Program hub({"--org", "acme", "--org", "beta"});
  ASSERT_TRUE(hub.ready());
  EXPECT_THAT(hub.url(), ::testing::StartsWith("http://127.0.0.1:"));
  HubClient acme(hub.url(), hub.Owner("acme"));
  auto made = acme.MemberInviteAs(2, "admin");
  ASSERT_TRUE(made.ok()) << made.error().Text();
  auto joined = HubClient(hub.url(), "").MemberRedeem(made->secret);
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  EXPECT_EQ(joined->customer, "acme");

  auto acme_list = acme.Members();
  ASSERT_TRUE(acme_list.ok()) << acme_list.error().Text();
  // The owner and the member who just joined. The beta list below still has one, so the join
  // stayed within acme.
  EXPECT_EQ(acme_list->members.size(), 2u);
  auto beta_list = HubClient(hub.url(), hub.Owner("beta")).Members();
  ASSERT_TRUE(beta_list.ok()) << beta_list.error().Text();
  ASSERT_EQ(beta_list->members.size(), 1u);
  EXPECT_EQ(beta_list->members[0].role, "owner");
  // An exit status of 0 means main returned after its sigwait. A child killed by the signal would
  // give -1 here.
  EXPECT_EQ(hub.Stop(), 0);
}

TEST(DevHubProgram, AFaultSwitchHoldsFromTheStart) {
  Program hub({"--org", "acme", "--fault", "unavailable"});
  ASSERT_TRUE(hub.ready());
  auto down = HubClient(hub.url(), hub.Owner("acme")).Members();
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(hubaccount::HubStatus(down.error()), 503);
}

TEST(DevHubProgram, AWrongSwitchIsRefusedWithItsUsage) {
  // "--port" alone lacks a value, 70000 is past the 65535 a uint16_t holds, "80a" leaves an "a"
  // unparsed, and "--colour" is unknown although it has a value.
  const std::vector<std::vector<std::string>> wrong = {{"--fault", "sometimes"},
                                                       {"--port"},
                                                       {"--port", "70000"},
                                                       {"--port", "80a"},
                                                       {"--colour", "red"}};
  for (const auto& args : wrong) {
    Program hub(args);
    EXPECT_FALSE(hub.ready()) << args[0];
    EXPECT_EQ(hub.Exit(), 2) << args[0];
  }
}

TEST(DevHubProgram, APortInUseEndsItWithAReason) {
  Program first({});
  ASSERT_TRUE(first.ready());
  // The last colon of the URL comes before the port; the first one belongs to "http:". `first`
  // stays in scope, so it still holds the port while `second` tries to listen.
  Program second({"--port", first.url().substr(first.url().rfind(':') + 1)});
  EXPECT_FALSE(second.ready());
  EXPECT_EQ(second.Exit(), 1);
}

}  // namespace
}  // namespace tavry::devhub
