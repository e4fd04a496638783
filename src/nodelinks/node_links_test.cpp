/*
 * Drives NodeLinks against a dev node run in this process, or a scripted server with fixed
 * replies, and checks which connections and streams come into being and what reaches a vault. The
 * usual path is to start the node, build one or two NodeLinks as separate clients, register fake
 * vaults under a rendezvous and a device, and read back the node's counters, the fakes' records or
 * a presence answer. Frames on two links have no order between them, so tests settle one client's
 * link before they look at its effect through another. Long time-outs are passed by stepping a
 * clock, short ones by small waits in the options.
 */
#include "nodelinks/node_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include "cloudproto/message.h"
#include "cloudproto/service_codes.h"
#include "nodelinks/node_links_test_util.h"
#include "wsconn/dial.h"
#include "wsconn/node_address.h"
#include "wsconn/test_pki_test_util.h"
#include "wsconn/test_server_test_util.h"

namespace tavry::nodelinks {
namespace {

using namespace testing;  // NOLINT: the test helpers
constexpr char kMux = 'M';

// Returns once the node has taken what `links` sent on its link before: a question on a service
// stream of the same link is answered after every earlier frame.
void Settle(NodeLinks& links, const std::string& address, uint8_t rendezvous, uint8_t self) {
  // The name must be one that `links` registered at this address. For another rendezvous the
  // question would go out on a connection of its own and say nothing about frames on the link.
  auto answered = links.CloudPresence(address, Rz(rendezvous), Dev(self));
  ASSERT_TRUE(answered.ok()) << answered.error().Text();
}

// Two vaults on one node share one connection; it closes with the last of their names.
TEST(NodeLinksTest, VaultsOnOneNodeShareOneConnection) {
  std::unique_ptr<devnode::Node> node = StartNode();
  ASSERT_TRUE(node);
  const std::string address = TcpAddress(*node);
  SteppedClock clock;
  NodeLinks links(TestOptions(clock));
  auto first = std::make_shared<FakeHolder>();
  auto second = std::make_shared<FakeHolder>();

  auto a = links.MuxRegister(first, address, Rz(1), Dev(1));
  auto b = links.MuxRegister(second, address, Rz(2), Dev(1));
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(node->counters().Of(kMux).connections, 1u);

  links.CloseMuxAt(first.get(), address);
  EXPECT_EQ(links.AllLinkURLs(), std::vector<std::string>{address});
  EXPECT_FALSE(a->WaitDone(std::chrono::steady_clock::now()));
  links.CloseMuxAt(second.get(), address);
  EXPECT_TRUE(links.AllLinkURLs().empty());
  EXPECT_TRUE(a->WaitDone(std::chrono::steady_clock::now() + kStateWait));
  // The counter adds up connections made and does not fall on a close, so 1 here means that
  // nothing dialled again.
  EXPECT_EQ(node->counters().Of(kMux).connections, 1u);
}

// A registration that the node refuses yields no session, and for the next 600 seconds by the
// injected clock further ones fail without dialling. Both failures look alike to the caller, so
// the node's connection count tells them apart: 1 after the try at 599 seconds, 2 after the one at
// 600.
TEST(NodeLinksTest, ARefusedHelloShutsTheDoorForTenMinutes) {
  devnode::Options options;
  options.faults.refuse_hello = "not today";
  std::unique_ptr<devnode::Node> node = StartNode(options);
  ASSERT_TRUE(node);
  SteppedClock clock;
  NodeLinks links(TestOptions(clock));
  auto holder = std::make_shared<FakeHolder>();
  EXPECT_FALSE(links.MuxRegister(holder, TcpAddress(*node), Rz(1), Dev(1)));
  clock.Step(std::chrono::seconds(599));
  EXPECT_FALSE(links.MuxRegister(holder, TcpAddress(*node), Rz(1), Dev(1)));
  EXPECT_EQ(node->counters().Of(kMux).connections, 1u);
  clock.Step(std::chrono::seconds(1));
  EXPECT_FALSE(links.MuxRegister(holder, TcpAddress(*node), Rz(1), Dev(1)));
  EXPECT_EQ(node->counters().Of(kMux).connections, 2u);
}

// A dialler that keeps the connections it made, so that a test can cut them.
struct CuttableDial {
  base::Mutex mu;
  // Borrowed: the link that dialled owns the connection, so CutAll has to run while the link still
  // holds it.
  std::vector<base::NetConn*> made ABSL_GUARDED_BY(mu);

  void CutAll() {
    base::MutexLock lock(mu);
    for (base::NetConn* conn : made) (void)conn->Close();
  }
};

// Two vaults hold names on one link, the link is cut, and just the first vault registers again. A
// client on another connection then asks for the peers of the second vault's rendezvous.
TEST(NodeLinksTest, AReopenedLinkRegistersEveryNameAgain) {
  std::unique_ptr<devnode::Node> node = StartNode();
  ASSERT_TRUE(node);
  const std::string address = TcpAddress(*node);
  SteppedClock clock;
  Options options = TestOptions(clock);
  CuttableDial cut;
  // The callback keeps a reference to `cut`, so `cut` is declared before `links` and outlives it.
  options.dial = [&](std::string_view at, std::stop_token stop) {
    auto conn = wsconn::DialCloud(at, std::move(stop));
    if (conn.ok()) {
      base::MutexLock lock(cut.mu);
      cut.made.push_back(conn->get());
    }
    return conn;
  };
  NodeLinks links(options);
  NodeLinks other(TestOptions(clock));
  auto first = std::make_shared<FakeHolder>();
  auto second = std::make_shared<FakeHolder>();
  auto watcher = std::make_shared<FakeHolder>();
  auto before = links.MuxRegister(first, address, Rz(1), Dev(1));
  ASSERT_TRUE(links.MuxRegister(second, address, Rz(2), Dev(2)));
  ASSERT_TRUE(other.MuxRegister(watcher, address, Rz(2), Dev(9)));

  cut.CutAll();
  // Waits until the old session has noticed the cut; asking sooner could hand back the session
  // that is about to end.
  ASSERT_TRUE(before->WaitDone(std::chrono::steady_clock::now() + kStateWait));
  auto after = links.MuxRegister(first, address, Rz(1), Dev(1));
  ASSERT_TRUE(after);
  EXPECT_NE(before, after);
  Settle(links, address, 1, 1);
  // The second vault did not ask again, yet the node knows its name on the new connection.
  auto peers = other.CloudPresence(address, Rz(2), Dev(9));
  ASSERT_TRUE(peers.ok()) << peers.error().Text();
  // The watcher is registered under the same rendezvous as device 9, yet an asker is not listed
  // among its own peers, which leaves one entry.
  ASSERT_EQ(peers->size(), 1u);
  EXPECT_EQ((*peers)[0].device, cloudproto::DeviceID{Dev(2)});
}

TEST(NodeLinksTest, PokesAndPublishesReachTheVaultOfTheirRendezvousOnly) {
  std::unique_ptr<devnode::Node> node = StartNode();
  ASSERT_TRUE(node);
  const std::string address = TcpAddress(*node);
  SteppedClock clock;
  NodeLinks mine(TestOptions(clock));
  NodeLinks theirs(TestOptions(clock));
  auto vault = std::make_shared<FakeHolder>();
  auto bystander = std::make_shared<FakeHolder>();
  auto peer = std::make_shared<FakeHolder>();
  ASSERT_TRUE(mine.MuxRegister(vault, address, Rz(1), Dev(1)));
  ASSERT_TRUE(mine.MuxRegister(bystander, address, Rz(2), Dev(1)));
  auto session = theirs.MuxRegister(peer, address, Rz(1), Dev(2));
  ASSERT_TRUE(session);
  // Without this the poke could reach the node ahead of the vault's name and find nobody to
  // deliver to.
  Settle(mine, address, 1, 1);

  ASSERT_TRUE(theirs.CloudPoke(address, Rz(1), Dev(2)).ok());
  ASSERT_TRUE(theirs.CloudPoke(address, Rz(3), Dev(2)).ok());  // nobody's rendezvous
  std::vector<cloudmux::DeviceID> to{Dev(1)};
  ASSERT_TRUE(session->Publish(Rz(1), Dev(2), to, "changes").ok());
  // The publish and the poke may arrive in either order, so each is awaited by itself, and the
  // bystander is looked at after both have come.
  EXPECT_TRUE(vault->Await([](int, size_t news) { return news == 1; }));
  EXPECT_TRUE(vault->Await([](int pokes, size_t) { return pokes == 1; }));
  EXPECT_EQ(vault->news(), std::vector<std::string>{"changes"});
  EXPECT_EQ(bystander->pokes(), 0);
  EXPECT_TRUE(bystander->news().empty());
}

TEST(NodeLinksTest, AStreamWithoutAFirstByteIsClosed) {
  std::unique_ptr<devnode::Node> node = StartNode();
  ASSERT_TRUE(node);
  const std::string address = TcpAddress(*node);
  SteppedClock clock;
  Options options = TestOptions(clock);
  options.stream_first_byte_wait = std::chrono::milliseconds(200);
  NodeLinks mine(options);
  NodeLinks theirs(TestOptions(clock));
  auto vault = std::make_shared<FakeHolder>();
  auto peer = std::make_shared<FakeHolder>();
  ASSERT_TRUE(mine.MuxRegister(vault, address, Rz(1), Dev(1)));
  Settle(mine, address, 1, 1);
  auto stream = theirs.MuxStream(peer, address, Rz(1), Dev(2), Dev(1));
  ASSERT_TRUE(stream);
  // A stream left open would end this read with a deadline error after kStateWait instead of
  // hanging the test; the last check accepts end of stream and not that error.
  stream->SetReadDeadline(std::chrono::steady_clock::now() + kStateWait);
  char byte = 0;
  base::Result<size_t> read = stream->Read(std::span(&byte, 1));
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(base::Is(read.error(), base::ErrEndOfStream)) << read.error().Text();
}

// A vault whose device session, once its stream is closed under it, holds on until released: the
// stream server that closed it waits for it meanwhile.
class HeldSessionHolder final : public LinkHolder {
 public:
  vsync::KeyringPtr CurrentKeyring() override { return nullptr; }
  bool RefusesKeyringTo(const vsync::DeviceID&) override { return false; }
  // Runs in steps that the test follows from outside: serving_ on entry, cut_ once the read ends
  // because the stream was closed, then a wait for Release. That wait gives up after kStateWait,
  // so a test that fails early does not block the closer for good.
  void ServeConn(std::shared_ptr<base::NetConn> stream) override {
    {
      // The lock is scoped to this block: held across the read below, it would keep AwaitServing
      // from seeing the flag while the session lasts.
      base::MutexLock lock(mu_);
      serving_ = true;
      changed_.NotifyAll();
    }
    char byte = 0;
    (void)stream->Read(std::span(&byte, 1));  // ends with the stream
    base::MutexLock lock(mu_);
    cut_ = true;
    changed_.NotifyAll();
    (void)changed_.WaitFor(lock, kStateWait,
                           [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return released_; });
  }
  void CarriedNews(const std::string&, const cloudmux::DeviceID&) override {}
  void SchedulePokeSync() override {}
  void Background(std::function<void()> task) override { task(); }

  bool AwaitServing() {
    base::MutexLock lock(mu_);
    return changed_.WaitFor(lock, kStateWait,
                            [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return serving_; });
  }
  bool AwaitCut() {
    base::MutexLock lock(mu_);
    return changed_.WaitFor(lock, kStateWait,
                            [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return cut_; });
  }
  void Release() {
    base::MutexLock lock(mu_);
    released_ = true;
    changed_.NotifyAll();
  }

 private:
  base::Mutex mu_;
  base::CondVar changed_;
  bool serving_ ABSL_GUARDED_BY(mu_) = false;
  bool cut_ ABSL_GUARDED_BY(mu_) = false;
  bool released_ ABSL_GUARDED_BY(mu_) = false;
};

// A vault's names taken away while the vault registers one again, as a renewal of its node
// registration meets its presence task: a name the link lists afterwards is one the node knows,
// so registering it once more (which sends nothing for a listed name) leaves the vault reachable.
// The names are taken away while the vault's stream server winds down a session it served, and
// the registration comes in then.
TEST(NodeLinksTest, ANameRegisteredWhileItsVaultsNamesAreTakenAwayStaysKnownToTheNode) {
  std::unique_ptr<devnode::Node> node = StartNode();
  ASSERT_TRUE(node);
  const std::string address = TcpAddress(*node);
  SteppedClock clock;
  NodeLinks links(TestOptions(clock));
  NodeLinks other(TestOptions(clock));
  auto vault = std::make_shared<HeldSessionHolder>();
  auto bystander = std::make_shared<FakeHolder>();  // keeps the link open across the close
  auto peer = std::make_shared<FakeHolder>();
  ASSERT_TRUE(links.MuxRegister(bystander, address, Rz(2), Dev(1)));
  ASSERT_TRUE(links.MuxRegister(vault, address, Rz(1), Dev(1)));
  Settle(links, address, 2, 1);
  auto session = other.MuxStream(peer, address, Rz(1), Dev(2), Dev(1));
  ASSERT_TRUE(session);
  // The first byte of a stream names its service; this one has the vault's side hand the stream to
  // ServeConn.
  const char code = char(cloudproto::StreamCode::kSession);
  ASSERT_TRUE(session->Write(std::string_view(&code, 1)).ok());
  ASSERT_TRUE(vault->AwaitServing());

  // CloseMuxAt does not return while ServeConn is held, so it runs on a thread of its own. On an
  // early return from the test the jthread still joins, before the objects it refers to are
  // destroyed.
  std::jthread closer([&] { links.CloseMuxAt(vault.get(), address); });
  // From here until Release the close is half done: the session's stream is shut and its server is
  // still being waited for. The registration below falls into that gap.
  ASSERT_TRUE(vault->AwaitCut());
  (void)links.MuxRegister(vault, address, Rz(1), Dev(1));
  vault->Release();
  closer.join();
  // If the name were listed here but unknown to the node, this call would send nothing and the
  // presence answer below would lack device 1.
  ASSERT_TRUE(links.MuxRegister(vault, address, Rz(1), Dev(1)));
  Settle(links, address, 2, 1);
  auto peers = other.CloudPresence(address, Rz(1), Dev(2));
  ASSERT_TRUE(peers.ok()) << peers.error().Text();
  EXPECT_EQ(std::count_if(peers->begin(), peers->end(),
                          [](const cloudproto::PeerInfo& p) {
                            return p.device == cloudproto::DeviceID{Dev(1)};
                          }),
            1);
  (void)session->Close();
}

// A node that answers each one-shot request with a scripted reply, or never.
struct ScriptedNode {
  cloudproto::PresenceResp reply;
  bool silent = false;
  // Declared last, so the server is destroyed before the fields its handler reads. The handler
  // takes the service byte without looking at it and thus answers presence and lookup alike.
  wsconn::TestServer server{wsconn::Transport::kTcp, nullptr, [this](base::NetConn& conn) {
                              char code = 0;
                              if (!base::ReadFull(conn, std::span(&code, 1)).ok()) return;
                              cloudproto::PresenceReq req;
                              if (!cloudproto::ReadMsgLimit(conn, cloudproto::kMaxBody, req).ok())
                                return;
                              if (!silent) (void)cloudproto::WriteMsg(conn, reply);
                              // Holds the connection until the client closes it or sends more, so
                              // that a silent node makes the client run into its own deadline.
                              char rest = 0;
                              (void)base::ReadFull(conn, std::span(&rest, 1));
                            }};
  std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(server.port()); }
};

cloudproto::PeerInfo Peer(uint8_t b) { return cloudproto::PeerInfo{cloudproto::DeviceID{Dev(b)}}; }

TEST(NodeLinksTest, OneShotAnswers) {
  struct Case {
    const char* name;
    std::vector<cloudproto::PeerInfo> peers;
    std::string err;
    bool silent;
    std::vector<cloudproto::PeerInfo> want;
    std::string want_err;
  };
  std::vector<cloudproto::PeerInfo> many;
  for (int i = 0; i < 1500; ++i) {
    cloudproto::PeerInfo p;
    // Spreads the index over two bytes so that the 1500 IDs differ and none is dropped as a
    // repeat: 1027 gives the bytes 3 and 4.
    p.device[0] = static_cast<uint8_t>(i);
    p.device[1] = static_cast<uint8_t>(i >> 8);
    many.push_back(p);
  }
  // Later repeats are dropped, so 3, 1, 3, 2, 1 becomes 3, 1, 2. A reply with an error text fails
  // even when it lists peers, and of 1500 peers the first 1024 are kept. An empty want_err marks a
  // row that must succeed.
  const Case cases[] = {
      {"repeats once, in order",
       {Peer(3), Peer(1), Peer(3), Peer(2), Peer(1)},
       "",
       false,
       {Peer(3), Peer(1), Peer(2)},
       ""},
      {"none", {}, "", false, {}, ""},
      {"error beside peers", {Peer(1)}, "rendezvous unknown", false, {}, "rendezvous unknown"},
      {"silent node", {}, "", true, {}, base::ErrDeadlineExceeded.Text()},
      {"cut at 1,024", many, "", false, {many.begin(), many.begin() + 1024}, ""},
  };
  SteppedClock clock;
  Options options = TestOptions(clock);
  options.exchange_wait = std::chrono::milliseconds(300);
  NodeLinks links(options);
  for (const Case& c : cases) {
    ScriptedNode node;
    node.reply.peers = c.peers;
    node.reply.err = c.err;
    node.silent = c.silent;
    for (bool lookup : {false, true}) {
      auto got = lookup ? links.CloudLookup(node.Address(), Rz(1), Dev(9))
                        : links.CloudPresence(node.Address(), Rz(1), Dev(9));
      if (c.want_err.empty()) {
        ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
        EXPECT_EQ(*got, c.want) << c.name;
      } else {
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error().Text(), c.want_err) << c.name;
      }
    }
  }
}

TEST(NodeLinksTest, OneShotsUseTheLinkOnlyWhereAVaultRegisteredTheRendezvous) {
  std::unique_ptr<devnode::Node> node = StartNode();
  ASSERT_TRUE(node);
  const std::string address = TcpAddress(*node);
  SteppedClock clock;
  NodeLinks links(TestOptions(clock));
  auto vault = std::make_shared<FakeHolder>();

  ASSERT_TRUE(links.CloudAnnounce(address, Rz(1), Dev(1)).ok());
  EXPECT_EQ(node->counters().Of('A').connections, 1u);
  EXPECT_EQ(node->counters().Of(kMux).connections, 0u);
  EXPECT_TRUE(links.AllLinkURLs().empty());

  ASSERT_TRUE(links.MuxRegister(vault, address, Rz(1), Dev(1)));
  ASSERT_TRUE(links.CloudAnnounce(address, Rz(1), Dev(1)).ok());
  ASSERT_TRUE(links.CloudAnnounce(address, Rz(2), Dev(1)).ok());
  // The announce for rendezvous 1 ran as a stream on the link. The one for rendezvous 2, which no
  // vault registered, dialled although a link to the same address was open, taking the connections
  // from 1 to 2.
  EXPECT_EQ(node->counters().Of('A').streams, 1u);
  EXPECT_EQ(node->counters().Of('A').connections, 2u);
}

TEST(NodeLinksTest, TheLinkRunsOverTlsToAPrivateRoot) {
  wsconn::TestPki pki;
  devnode::Options options;
  options.tls_cert = pki.node_cert;
  options.tls_key = pki.node_key;
  std::unique_ptr<devnode::Node> node = StartNode(options);
  ASSERT_TRUE(node);
  std::string address;
  for (const auto& [transport, at] : node->Addresses()) {
    if (transport == "tls")
      address = wsconn::NativeCloudUrl("tls://localhost:" + at.substr(at.rfind(':') + 1));
  }
  SteppedClock clock;
  NodeLinks links(TestOptions(clock));
  auto vault = std::make_shared<FakeHolder>();
  unsetenv("TAVRY_CLOUD_CA");
  EXPECT_FALSE(links.MuxRegister(vault, address, Rz(1), Dev(1)));
  // The variable is read anew for the second attempt. The clock has not been stepped, so the
  // failed TLS dial did not shut the address the way a refused hello does.
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  EXPECT_TRUE(links.MuxRegister(vault, address, Rz(1), Dev(1)));
  EXPECT_TRUE(links.CloudPresence(address, Rz(1), Dev(1)).ok());
  // The environment belongs to the whole process, so the variable is cleared for tests that run
  // after this one.
  unsetenv("TAVRY_CLOUD_CA");
  EXPECT_EQ(node->counters().Of('R').streams, 1u);
}

}  // namespace
}  // namespace tavry::nodelinks
