// The dev node as tests of the relay link meet it: the program started on 127.0.0.1:0 with a
// private CA made by openssl, reached over each transport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cloudmux/session.h"
#include "cloudproto/services.h"
#include "devnode/devnode_process_test_util.h"
#include "devnode/options.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::devnode {
namespace {

namespace cp = tavry::cloudproto;
using namespace std::chrono_literals;
using testing::DevNode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Link;
using testing::Service;
using testing::Settle;
using testing::TlsArgs;

// Repeats one byte through the whole id, so different fills give different ids and the first byte
// tells which one it is.
cp::Rendezvous TestRendezvous(uint8_t fill) {
  cp::Rendezvous out;
  out.fill(fill);
  return out;
}
cp::DeviceID TestDevice(uint8_t fill) {
  cp::DeviceID out;
  out.fill(fill);
  return out;
}

// A node with TLS and WebSocket listeners, TAVRY_CLOUD_CA naming its root.
class DevNodeTest : public ::testing::Test {
 protected:
  // The dials happen in this process, so its own environment must name the root before a test
  // calls Link or Service over TLS.
  void SetUp() override { setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1); }
  void TearDown() override { unsetenv("TAVRY_CLOUD_CA"); }
  std::vector<std::string> Args() { return TlsArgs(pki_); }

  // Outlives the DevNode a test body creates, whose certificate, key and data folder come from
  // here.
  wsconn::TestPki pki_;
};

TEST(DevNodeOptions, ModelFilesAndTheirFaults) {
  std::vector<std::string_view> args = {"--models",
                                        "/srv/models",
                                        "--models-no-range",
                                        "--models-416",
                                        "--models-extra-byte",
                                        "--models-flip-byte",
                                        "--models-cut-after",
                                        "1000",
                                        "--models-rate",
                                        "4096"};
  auto got = ParseOptions(args);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->models, "/srv/models");
  const ModelFaults& f = got->model_faults;
  EXPECT_TRUE(f.no_range && f.always_416 && f.extra_byte && f.flip_byte);
  EXPECT_EQ(f.cut_after, 1000u);
  EXPECT_EQ(f.rate, 4096u);
  // A value that is not a number must fail the parse, with a message naming both the flag and the
  // text given.
  std::vector<std::string_view> bad = {"--models-rate", "fast"};
  EXPECT_EQ(ParseOptions(bad).error().Text(),
            "devnode: --models-rate needs a number, not \"fast\"");
}

TEST(DevNodeOptions, RefuseOpensAndBucketCap) {
  std::vector<std::string_view> args = {"--refuse-opens", "--bucket-cap", "65536", "--refuse-moves",
                                        "2"};
  auto got = ParseOptions(args);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_TRUE(got->faults.refuse_opens);
  EXPECT_EQ(got->bucket_cap, 65536);
  EXPECT_EQ(got->faults.refuse_moves, 2u);
}

// One node serves all three rounds, so what the first round announced is still there in the next
// ones.
TEST_F(DevNodeTest, EachTransportServesTheSmallServices) {
  DevNode node(Args());
  cp::Rendezvous rendezvous = TestRendezvous(7);
  for (const char* transport : {"tcp", "tls", "ws"}) {
    SCOPED_TRACE(transport);
    std::string address = node.Address(transport);
    // A connection is opened for one service by its first byte, so each exchange below dials its
    // own.
    auto announce = Service(address, cp::Service::kAnnounce);
    ASSERT_TRUE(announce);
    ASSERT_TRUE(cp::Announce(*announce, {rendezvous, TestDevice(1)}).ok());
    auto lookup = Service(address, cp::Service::kLookup);
    base::Result<std::vector<cp::PeerInfo>> peers =
        cp::Lookup(*lookup, {rendezvous, TestDevice(2)});
    ASSERT_TRUE(peers.ok()) << peers.error().Text();
    // Device 1 announces again in each round, over another transport, yet must be listed exactly
    // once.
    EXPECT_THAT(*peers, ElementsAre(cp::PeerInfo{TestDevice(1)}));

    auto push = Service(address, cp::Service::kPush);
    base::Result<cp::PushResp> pushed = cp::Push(*push, {});
    ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
    // Without push set up, the exchange itself succeeds and the reply says that push is
    // unavailable.
    EXPECT_TRUE(pushed->unavailable);

    auto recovery = Service(address, cp::Service::kRecovery);
    base::Result<cp::RecoveryResp> recovered = cp::Recovery(*recovery, {});
    ASSERT_FALSE(recovered.ok());
    // Recovery, in contrast, must fail, and with this particular error rather than just any.
    EXPECT_TRUE(base::Is(recovered.error(), cp::ErrNodePredatesRecovery));
  }
}

// Runs one link over TLS and one over WebSocket through the same node, then checks streams both
// ways, an open to an absent device, publish, poke and presence.
TEST_F(DevNodeTest, TwoDevicesReachEachOtherThroughTheNode) {
  DevNode node(Args());
  cp::Rendezvous rendezvous = TestRendezvous(9);
  // Joined after the sessions closed, which ends their streams.
  std::mutex mu;
  // Declared before the links, so when a failed ASSERT returns early the links are destroyed
  // first. Their streams then end, the echo loops stop, and the joins in the jthread destructors
  // can finish.
  std::vector<std::jthread> handlers;
  auto a = Link(node.Address("tls"));
  auto b = Link(node.Address("ws"));
  ASSERT_TRUE(a && b);

  // B echoes whatever a stream to it carries; A answers "a here" on its own name.
  ASSERT_TRUE(b->Register(rendezvous, TestDevice(2), [&](std::shared_ptr<cloudmux::Stream> stream) {
                 // The echo runs on a thread of its own so that the callback returns at once. The
                 // lambda there holds a copy of the shared pointer, which keeps the stream alive
                 // while it echoes.
                 std::lock_guard lock(mu);
                 handlers.emplace_back([stream] {
                   std::string buffer(65536, '\0');
                   while (auto n = stream->Read(buffer)) {
                     if (!stream->Write(std::string_view(buffer).substr(0, *n)).ok()) break;
                   }
                   (void)stream->Close();
                 });
               }).ok());
  ASSERT_TRUE(a->Register(rendezvous, TestDevice(1), [](std::shared_ptr<cloudmux::Stream> stream) {
                 (void)stream->Write("a here");
                 (void)stream->Close();
               }).ok());
  // The two links are separate connections, so an Open on one could overtake a Register on the
  // other. Settling both makes sure that the node knows both devices before either is opened.
  ASSERT_TRUE(Settle(*a, rendezvous));
  ASSERT_TRUE(Settle(*b, rendezvous));

  std::promise<std::string> published;
  b->OnPublished(
      [&](const cloudmux::Rendezvous&, const cloudmux::DeviceID& sender, std::string_view message) {
        // The sender's first byte is its fill, so a message from TestDevice(1) ends in "from 1". A
        // second delivery would throw, since a promise can be set only once.
        published.set_value(std::string(message) + " from " + std::to_string(sender[0]));
      });
  std::promise<void> poked;
  a->OnPoke([&](const cloudmux::Rendezvous&) { poked.set_value(); });

  // Three times the first credit, so that grants have to pass through the node both ways.
  base::Result<std::shared_ptr<cloudmux::Stream>> to_b = a->Open(rendezvous, TestDevice(2), 30s);
  ASSERT_TRUE(to_b.ok()) << to_b.error().Text();
  // 3 << 20 is 3145728 bytes, 3 MiB.
  std::string big(3 << 20, 'x');
  // Marks every 997th byte with the low byte of its offset: 0 at 0, 229 at 997, 202 at 1994. Lost,
  // repeated or reordered pieces then show up in the comparison, which plain 'x' would hide.
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>(i);
  // Writing needs its own thread because B echoes as it reads. If nobody read the echo until the
  // whole write was done, both directions could run out of credit and wait for each other.
  std::jthread writer([&] { EXPECT_TRUE((*to_b)->Write(big).ok()); });
  std::string back(big.size(), '\0');
  ASSERT_TRUE(base::ReadFull(**to_b, back).ok());
  EXPECT_TRUE(back == big);
  writer.join();

  base::Result<std::shared_ptr<cloudmux::Stream>> to_a = b->Open(rendezvous, TestDevice(1), 30s);
  ASSERT_TRUE(to_a.ok()) << to_a.error().Text();
  // Six bytes is the length of "a here"; ReadFull fills the whole buffer or fails.
  std::string hello(6, '\0');
  ASSERT_TRUE(base::ReadFull(**to_a, hello).ok());
  EXPECT_EQ(hello, "a here");

  // Nobody registered device 3, so the open must be refused with the reason rather than wait out
  // its 30 seconds.
  base::Result<std::shared_ptr<cloudmux::Stream>> nobody = a->Open(rendezvous, TestDevice(3), 30s);
  ASSERT_FALSE(nobody.ok());
  EXPECT_THAT(nobody.error().Text(), HasSubstr("cloudmux: no device is registered"));

  cloudmux::DeviceID targets[] = {TestDevice(2)};
  ASSERT_TRUE(a->Publish(rendezvous, TestDevice(1), targets, "news").ok());
  EXPECT_EQ(published.get_future().get(), "news from 1");

  // A poke from a third device, through a stream to the node's own service on B's link.
  base::Result<std::shared_ptr<cloudmux::Stream>> service = b->OpenService(rendezvous, 30s);
  ASSERT_TRUE(service.ok()) << service.error().Text();
  // Names the service the stream is for; the poke exchange follows on the same stream.
  ASSERT_TRUE((*service)->Write(std::string(1, static_cast<char>(cp::Service::kPoke))).ok());
  ASSERT_TRUE(cp::Poke(**service, {rendezvous, TestDevice(3)}).ok());
  // The poke names device 3 as its sender though it travels on B's link, and A, registered under
  // the same rendezvous, must hear of it.
  EXPECT_EQ(poked.get_future().wait_for(30s), std::future_status::ready);

  auto presence = Service(node.Address("tcp"), cp::Service::kPresence);
  base::Result<std::vector<cp::PeerInfo>> present =
      cp::Presence(*presence, {rendezvous, TestDevice(1)});
  ASSERT_TRUE(present.ok());
  // Device 1 asks, so it is left out of its own answer. Device 3 is missing too: it poked but
  // never registered.
  EXPECT_THAT(*present, ElementsAre(cp::PeerInfo{TestDevice(2)}));
  // The links must go before the handlers are joined at the end of the scope, or an echo thread
  // could still be blocked in Read.
  a.reset();
  b.reset();
}

// The far end's answer and close can reach the node before it has answered the opener: the
// opener still gets its stream, with what was written on it.
TEST_F(DevNodeTest, AStreamTheFarEndClosesAtOnceIsStillOpened) {
  DevNode node(Args());
  cp::Rendezvous rendezvous = TestRendezvous(5);
  auto a = Link(node.Address("tcp"));
  auto b = Link(node.Address("tcp"));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Register(rendezvous, TestDevice(1), [](std::shared_ptr<cloudmux::Stream> stream) {
                 (void)stream->Write("a here");
                 (void)stream->Close();
               }).ok());
  ASSERT_TRUE(Settle(*a, rendezvous));
  // The order of answer, close and open reply is a race, so a single pass could miss the bad
  // order; fifty give it many chances.
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    base::Result<std::shared_ptr<cloudmux::Stream>> to_a = b->Open(rendezvous, TestDevice(1), 30s);
    ASSERT_TRUE(to_a.ok()) << to_a.error().Text();
    // The data has to be readable even when the far end closed before Open returned.
    std::string hello(6, '\0');
    ASSERT_TRUE(base::ReadFull(**to_a, hello).ok());
    EXPECT_EQ(hello, "a here");
  }
}

// Both ends of an open stream must see the node's death as a failed read, not as a wait without
// end.
TEST_F(DevNodeTest, SigkillOfTheNodeFailsEveryStream) {
  DevNode node(Args());
  cp::Rendezvous rendezvous = TestRendezvous(4);
  auto a = Link(node.Address("tcp"));
  auto b = Link(node.Address("ws"));
  ASSERT_TRUE(a && b);
  // Carries B's end of the stream from the callback to the test body.
  std::promise<std::shared_ptr<cloudmux::Stream>> incoming;
  ASSERT_TRUE(b->Register(rendezvous, TestDevice(2), [&](auto stream) {
                 incoming.set_value(stream);
               }).ok());
  // Only B registers a device here, so only its link needs settling before A opens.
  ASSERT_TRUE(Settle(*b, rendezvous));
  base::Result<std::shared_ptr<cloudmux::Stream>> opened = a->Open(rendezvous, TestDevice(2), 30s);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  std::shared_ptr<cloudmux::Stream> at_b = incoming.get_future().get();
  // SIGKILL leaves the node no chance to send closing frames, so the links have to notice the
  // dropped connections themselves. Kill also waits for the exit, so the node is gone before the
  // reads below.
  node.Kill(SIGKILL);
  char buffer[8];
  EXPECT_FALSE((*opened)->Read(buffer).ok());
  EXPECT_FALSE(at_b->Read(buffer).ok());
  // The sessions themselves must end as well, not just their streams.
  EXPECT_TRUE(a->WaitDone(std::chrono::steady_clock::now() + 30s));
  EXPECT_TRUE(b->WaitDone(std::chrono::steady_clock::now() + 30s));
}

// Each block starts a node with one fault and lets it stop at the end of the block. None passes
// TLS flags, so they all dial over plain TCP.
TEST_F(DevNodeTest, FaultSwitches) {
  {
    DevNode node({"--refuse-hello", "not today"});
    auto conn = Service(node.Address("tcp"), cp::Service::kMux);
    // Calls the exchange directly, because Link would return null on a refused hello and the text
    // to compare would be lost.
    base::Result<void> hello = cp::MuxHelloExchange(*conn);
    ASSERT_FALSE(hello.ok());
    EXPECT_EQ(hello.error().Text(), "not today");
  }
  {
    DevNode node({"--oversize-frames"});
    auto session = Link(node.Address("tcp"));
    // The hello still succeeds here; the session ends afterwards, on a frame over the size limit,
    // and keeps the reason in Err.
    ASSERT_TRUE(session->WaitDone(std::chrono::steady_clock::now() + 30s));
    EXPECT_THAT(session->Err().Text(), HasSubstr("frame larger than the maximum"));
  }
  {
    // A cut inside the reply's body.
    DevNode node({"--cut-after", "20"});
    auto lookup = Service(node.Address("tcp"), cp::Service::kLookup);
    EXPECT_FALSE(cp::Lookup(*lookup, {TestRendezvous(1), TestDevice(1)}).ok());
  }
  {
    // Writers stall once for their first credit, then go on without.
    DevNode node({"--never-grant"});
    cloudmux::Options quick;
    // Shortens the wait for credit that never comes, so the stalled writer goes on after 200 ms.
    quick.ungranted_wait = 200ms;
    auto a = Link(node.Address("tcp"), quick);
    auto b = Link(node.Address("tcp"), quick);
    std::promise<std::shared_ptr<cloudmux::Stream>> incoming;
    ASSERT_TRUE(b->Register(TestRendezvous(5), TestDevice(2), [&](auto stream) {
                   incoming.set_value(stream);
                 }).ok());
    ASSERT_TRUE(Settle(*b, TestRendezvous(5)));
    auto stream = a->Open(TestRendezvous(5), TestDevice(2), 30s);
    ASSERT_TRUE(stream.ok());
    // 2 << 20 is 2097152 bytes, twice the first credit, so the write cannot finish on that credit
    // alone.
    std::string data(2 << 20, 'g');
    // Declared after the stream and the data, so it is joined before either is destroyed. The read
    // below runs alongside it.
    std::jthread writer([&] { EXPECT_TRUE((*stream)->Write(data).ok()); });
    std::shared_ptr<cloudmux::Stream> at_b = incoming.get_future().get();
    std::string got(data.size(), '\0');
    EXPECT_TRUE(base::ReadFull(*at_b, got).ok());
  }
}

}  // namespace
}  // namespace tavry::devnode
