/*
 * Runs NodeLinks against devnode nodes started in the test and compares what each node recorded:
 * the size of each push request in order, and the names it holds for a token. Time comes from a
 * SteppedClock, so waits of hours pass at once. A registration needs names on a link, a token and
 * push switched on, and the tests change these one at a time. Each look at a node's push record
 * follows AwaitPushIdle; without it the test could read the record too early.
 */
#include <gtest/gtest.h>

#include "nodelinks/node_links.h"
#include "nodelinks/node_links_test_util.h"

namespace tavry::nodelinks {
namespace {

using namespace testing;  // NOLINT: the test helpers

// The service matches PushNode's default, so such a node accepts this token, while a node started
// for "apns" does not.
const PushToken kToken{"fcm", "token-1", "app.tavry", false};

std::unique_ptr<devnode::Node> PushNode(const std::string& service = "fcm") {
  devnode::Options options;
  options.push_service = service;
  return StartNode(options);
}

// Spreads `i` over two bytes, low byte first, so names stay distinct past 255: 1300 becomes 0x14,
// 0x05 and zeros.
cloudmux::Rendezvous Numbered(int i) {
  cloudmux::Rendezvous r{};
  r[0] = static_cast<uint8_t>(i);
  r[1] = static_cast<uint8_t>(i >> 8);
  return r;
}

// `n` names of one vault on the node's link, the first at `from`.
void Register(NodeLinks& links, const std::shared_ptr<FakeHolder>& holder,
              const std::string& address, int from, int n) {
  // A failed ASSERT leaves only this helper; the calling test runs on with fewer names.
  for (int i = from; i < from + n; ++i) {
    ASSERT_TRUE(links.MuxRegister(holder, address, Numbered(i), Dev(1)));
  }
}

TEST(PushTest, RegistersInRunsOf512AndThenOnlyNewNames) {
  std::unique_ptr<devnode::Node> node = PushNode();
  ASSERT_TRUE(node);
  const std::string address = TcpAddress(*node);
  SteppedClock clock;
  NodeLinks links(TestOptions(clock));
  auto vault = std::make_shared<FakeHolder>();
  Register(links, vault, address, 0, 1300);  // no token yet: nothing is sent
  links.AwaitPushIdle();
  EXPECT_TRUE(node->pushes().RequestSizes().empty());

  links.SetPushToken(kToken);
  links.RefreshPushRegistrations();
  links.AwaitPushIdle();
  // 1300 names fill two requests of 512 and leave 276 for the third.
  EXPECT_EQ(node->pushes().RequestSizes(), (std::vector<size_t>{512, 512, 276}));
  EXPECT_EQ(node->pushes().Names(kToken.token).size(), 1300u);

  // The 1300 confirmed names are not sent again, so the fourth request carries just the new one.
  Register(links, vault, address, 1300, 1);
  links.AwaitPushIdle();
  EXPECT_EQ(node->pushes().RequestSizes(), (std::vector<size_t>{512, 512, 276, 1}));
  EXPECT_EQ(node->pushes().Names(kToken.token).size(), 1301u);

  links.SetPushEnabled(true);  // already on: nothing
  links.AwaitPushIdle();
  EXPECT_EQ(node->pushes().RequestSizes().size(), 4u);
}

TEST(PushTest, AnUnavailableNodeIsLeftAloneForSixHoursButStillToldOfADrop) {
  // The node serves another service than the token's, so the first request is recorded but cannot
  // register anything.
  std::unique_ptr<devnode::Node> node = PushNode("apns");
  ASSERT_TRUE(node);
  const std::string address = TcpAddress(*node);
  SteppedClock clock;
  NodeLinks links(TestOptions(clock));
  auto vault = std::make_shared<FakeHolder>();
  links.SetPushToken(kToken);
  Register(links, vault, address, 0, 1);
  links.AwaitPushIdle();
  EXPECT_EQ(node->pushes().RequestSizes().size(), 1u);

  // Neither a new name nor a refresh reaches the node during the wait, even one second before its
  // end.
  Register(links, vault, address, 1, 1);
  links.RefreshPushRegistrations();
  links.AwaitPushIdle();
  clock.Step(std::chrono::hours(6) - std::chrono::seconds(1));
  links.RefreshPushRegistrations();
  links.AwaitPushIdle();
  EXPECT_EQ(node->pushes().RequestSizes().size(), 1u);

  links.SetPushEnabled(false);
  links.AwaitPushIdle();
  EXPECT_EQ(node->pushes().RequestSizes().size(), 2u);  // the drop

  // Switching on again does not cut the wait short; the last second still has to pass.
  links.SetPushEnabled(true);
  links.AwaitPushIdle();
  EXPECT_EQ(node->pushes().RequestSizes().size(), 2u);
  clock.Step(std::chrono::seconds(1));
  links.RefreshPushRegistrations();
  links.AwaitPushIdle();
  // One name in the first attempt, two in the drop, two in the retry. The wait counts from the
  // first attempt, not from the drop.
  EXPECT_EQ(node->pushes().RequestSizes(), (std::vector<size_t>{1, 2, 2}));
}

TEST(PushTest, SwitchingOffDropsAtEveryNodeThoughOneFails) {
  std::unique_ptr<devnode::Node> first = PushNode();
  std::unique_ptr<devnode::Node> gone = PushNode();
  std::unique_ptr<devnode::Node> last = PushNode();
  ASSERT_TRUE(first && gone && last);
  SteppedClock clock;
  NodeLinks links(TestOptions(clock));
  auto vault = std::make_shared<FakeHolder>();
  links.SetPushToken(kToken);
  for (const auto* node : {first.get(), gone.get(), last.get()}) {
    Register(links, vault, TcpAddress(*node), 0, 3);
  }
  links.AwaitPushIdle();
  ASSERT_EQ(first->pushes().Names(kToken.token).size(), 3u);
  ASSERT_EQ(last->pushes().Names(kToken.token).size(), 3u);
  // The first node's names leave its link; its record still names them.
  links.CloseMuxAt(vault.get(), TcpAddress(*first));
  ASSERT_EQ(links.AllLinkURLs().size(), 2u);
  // With the node destroyed, the drop there cannot succeed; the other two must still be emptied.
  gone.reset();

  links.SetPushEnabled(false);
  links.AwaitPushIdle();
  EXPECT_TRUE(first->pushes().Names(kToken.token).empty());
  EXPECT_TRUE(last->pushes().Names(kToken.token).empty());
}

TEST(PushTest, AnEmptyTokenSendsNothing) {
  std::unique_ptr<devnode::Node> node = PushNode();
  ASSERT_TRUE(node);
  SteppedClock clock;
  NodeLinks links(TestOptions(clock));
  auto vault = std::make_shared<FakeHolder>();
  Register(links, vault, TcpAddress(*node), 0, 2);
  links.SetPushEnabled(false);
  links.SetPushEnabled(true);
  links.RefreshPushRegistrations();
  links.AwaitPushIdle();
  EXPECT_TRUE(node->pushes().RequestSizes().empty());
  // Not even a connection or stream counted under 'P' was opened.
  EXPECT_EQ(node->counters().Of('P').streams + node->counters().Of('P').connections, 0u);
}

}  // namespace
}  // namespace tavry::nodelinks
