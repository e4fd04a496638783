// Pairing and keyring fetch as devices meet them: through the dev node on 127.0.0.1 over TLS,
// its certificate from a private CA made by openssl.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/log.h"
#include "cloudmux/session.h"
#include "cloudproto/pairing.h"
#include "cloudproto/service_codes.h"
#include "cloudproto/services.h"
#include "devnode/devnode_process_test_util.h"
#include "devnode/node.h"
#include "devnode/pairing_slots.h"
#include "vsync/pairing/device_stream_server.h"
#include "vsync/pairing/frames.h"
#include "vsync/pairing/pairing.h"
#include "vsync/pairing/pairing_test_util.h"
#include "vsync/pairing/scope_invite.h"
#include "wsconn/dial.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::vsync {
namespace {

namespace cp = tavry::cloudproto;
using testing::PersonLevelDevice;
using testing::VaultPair;

// Each test runs against a node of its own. The members below are public because Hosting and Join,
// which do not derive from the fixture, call Dial.
class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable belongs to the whole process, so TearDown removes it again; the 1 replaces any
    // value already set.
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
    devnode::Options options;
    options.tls_cert = pki_.node_cert;
    options.tls_key = pki_.node_key;
    auto node = devnode::Node::Start(options);
    // A failed ASSERT in SetUp skips the test body but not TearDown, which then resets an empty
    // node_.
    ASSERT_TRUE(node.ok()) << node.error().Text();
    node_ = std::move(node).value();
    for (const auto& [transport, at] : node_->Addresses()) {
      // Only the port of the node's TLS address is kept and the host becomes the name localhost:
      // an address ending in ":4433" gives "localhost:4433". Searching for the last colon keeps
      // any colons inside the host out of the port.
      if (transport == "tls") address_ = "localhost:" + at.substr(at.rfind(':') + 1);
    }
    ASSERT_FALSE(address_.empty());
  }
  void TearDown() override {
    node_.reset();
    unsetenv("TAVRY_CLOUD_CA");
  }

 public:
  // A failed dial is recorded as a test failure but does not stop the test. The caller gets null,
  // which Join turns into an error.
  std::unique_ptr<base::NetConn> Dial(cp::Service service) {
    auto conn = wsconn::DialCloudMode(address_, static_cast<char>(service));
    EXPECT_TRUE(conn.ok()) << conn.error().Text();
    return conn.ok() ? std::move(conn).value() : nullptr;
  }

  wsconn::TestPki pki_;  // first: the node reads its files
  std::unique_ptr<devnode::Node> node_;
  std::string address_;
};

// The accepting device's side: hosts a pairing at the node and serves its invites on a task.
class Hosting {
 public:
  // The slot and the secret are set before the task starts, because the task and Code() then read
  // them from two threads without a lock. `device` is held by reference and must outlive this
  // object.
  Hosting(NodeTest& test, std::string address, const PersonLevelDevice& device)
      : address_(std::move(address)), device_(device), host_(test.Dial(cp::Service::kPairHost)) {
    auto slot = cp::ReadPairHost(*host_);
    EXPECT_TRUE(slot.ok()) << slot.error().Text();
    if (slot.ok()) slot_ = *slot;
    secret_ = cp::RandomSecret();
    // launch::async forces a thread of its own; a deferred task would not run before Served() is
    // called, and a joining device would find nobody answering.
    served_ = std::async(std::launch::async, [this] {
      return cp::ServePairInvites(
          *host_, [this] { return wsconn::DialCloud(address_); },
          [this](base::NetConn& conn) -> base::Result<void> {
            auto accepted = PairDeviceAccept(
                conn, device_.Side(secret_, slot_), [&](const PersonDevice& joining) {
                  // This runs on the serving task, so a test reads admitted() only after Served()
                  // has returned.
                  admitted_.push_back(joining);
                  return base::Result<PairAdmission>(PairAdmission{testing::OneRootSet('s'), {}});
                });
            // The pairing's error is passed on, so that ServePairInvites learns that this try
            // failed; on success the accepted record itself is dropped.
            if (!accepted.ok()) return accepted.error();
            return base::Ok();
          });
    });
  }
  std::string Code() const { return slot_ + "-" + secret_; }
  // Blocks until the hosting ends. Call it once: get() leaves the future empty.
  base::Result<void> Served() { return served_.get(); }
  const std::vector<PersonDevice>& admitted() const { return admitted_; }

 private:
  std::string address_;
  const PersonLevelDevice& device_;
  std::unique_ptr<base::NetConn> host_;
  std::string slot_, secret_;
  std::vector<PersonDevice> admitted_;
  // Members are destroyed in reverse order and the destructor of a std::async future waits for its
  // task, so the task is over before anything it uses goes.
  std::future<base::Result<void>> served_;  // last: its task uses the members above
};

// The joining device's side, from the code the person typed.
base::Result<PairJoined> Join(NodeTest& test, std::string_view code,
                              const PersonLevelDevice& device) {
  // Both parts are taken from the code before dialling, so a code that does not parse fails
  // without a connection.
  TAVRY_ASSIGN_OR_RETURN(std::string slot, cp::PairingSlot(code));
  TAVRY_ASSIGN_OR_RETURN(std::string secret, cp::PairingSecret(code));
  std::unique_ptr<base::NetConn> conn = test.Dial(cp::Service::kPairJoin);
  if (!conn) return base::Error::New("no connection");
  TAVRY_RETURN_IF_ERROR(cp::JoinPairing(*conn, slot));
  // Side() keeps only views of the secret and the slot, so both strings must live until the
  // pairing returns.
  return PairDeviceJoin(*conn, device.Side(secret, slot));
}

// One successful pairing uses the hosting up: Served() returns without error and the node then
// refuses the same code.
TEST_F(NodeTest, TheRightCodePairsAndEndsTheHosting) {
  PersonLevelDevice accepting("accepting"), joining("joining");
  Hosting hosting(*this, address_, accepting);
  std::string code = hosting.Code();
  ASSERT_EQ(code.size(), code.find('-') + 1 + cp::kPairSecretLength);
  // As the person types it.
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The host keeps the secret as it was generated, so the two sides reach one key only if parsing
  // the code undoes the lower case and the surrounding blanks.
  auto joined = Join(*this, "  " + code + "\n", joining);
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  EXPECT_EQ(joined->device, accepting.record);
  EXPECT_EQ(joined->set, testing::OneRootSet('s'));
  // Waiting here makes admitted() readable and ensures that the hosting is over before the second
  // join.
  auto served = hosting.Served();
  ASSERT_TRUE(served.ok()) << served.error().Text();
  ASSERT_EQ(hosting.admitted().size(), 1u);
  EXPECT_EQ(hosting.admitted()[0], joining.record);
  auto again = Join(*this, hosting.Code(), joining);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Text(), devnode::kNoSuchHosting);
}

TEST_F(NodeTest, WrongCodesFailAndTheFourthTryFindsTheHostingClosed) {
  PersonLevelDevice accepting("accepting"), joining("joining");
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  Hosting hosting(*this, address_, accepting);
  const std::string right = hosting.Code();
  const std::string slot = *cp::PairingSlot(right);
  for (int k = 0; k < cp::kMaxPairingTries; ++k) {
    // The slot stays right, so each try reaches the hosting and uses up one of its tries; only the
    // secret is wrong ("WRONG0", "WRONG1" and so on).
    auto joined = Join(*this, slot + "-WRONG" + std::to_string(k), joining);
    ASSERT_FALSE(joined.ok()) << k;
  }
  auto served = hosting.Served();
  // The sink goes only after the hosting has ended, so the lines its task logged are in `lines`
  // before they are counted.
  base::SetLogSink(nullptr);
  ASSERT_FALSE(served.ok());
  EXPECT_TRUE(served.error() == cp::ErrPairingTriesUsed);
  // One line is expected for each failed try, no more and no fewer.
  EXPECT_EQ(lines.size(), size_t(cp::kMaxPairingTries));
  // With a wrong secret the hello does not open, so the admit callback is never reached.
  EXPECT_TRUE(hosting.admitted().empty());
  // Even the right code no longer reaches it.
  auto fourth = Join(*this, right, joining);
  ASSERT_FALSE(fourth.ok());
  EXPECT_EQ(fourth.error().Text(), devnode::kNoSuchHosting);
}

// A scope invitation, as a person hosts one at the node and another types its code.
TEST_F(NodeTest, AScopeInvitationRunsThroughThePairingJoin) {
  std::unique_ptr<base::NetConn> host = Dial(cp::Service::kPairHost);
  ASSERT_TRUE(host);
  auto slot = cp::ReadPairHost(*host);
  ASSERT_TRUE(slot.ok()) << slot.error().Text();
  // InviteAccept and InviteJoin both take the whole code, where a device pairing takes the slot
  // and the secret apart.
  const std::string code = *slot + "-" + cp::RandomSecret();
  ScopeGrant grant;
  grant.scope.fill(5);
  grant.keys[0].fill(7);
  grant.vault.fill(9);
  // The person's user is derived from the vault id, so grant.vault has to be filled first.
  const testing::JoiningPerson joining(grant.vault);
  std::vector<ScopeJoiner> accepted;
  // The task uses locals of this test by reference; `accepted` is read only after served.get()
  // below.
  auto served = std::async(std::launch::async, [&] {
    return cp::ServePairInvites(
        *host, [this] { return wsconn::DialCloud(address_); },
        [&](base::NetConn& conn) -> base::Result<void> {
          TAVRY_ASSIGN_OR_RETURN(ScopeJoiner joiner, InviteAccept(conn, code, grant));
          accepted.push_back(std::move(joiner));
          return base::Ok();
        });
  });
  std::unique_ptr<base::NetConn> conn = Dial(cp::Service::kPairJoin);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(cp::JoinPairing(*conn, *slot).ok());
  auto joined = InviteJoin(
      *conn, code, [&](const ScopeGrant&) { return base::Result<ScopeJoiner>(joining.Record()); });
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  EXPECT_EQ(*joined, grant);
  auto ended = served.get();
  ASSERT_TRUE(ended.ok()) << ended.error().Text();
  // Record() is called a second time for this comparison, which works because its timestamp is
  // fixed and signing the same input gives the same certificate.
  EXPECT_EQ(accepted, std::vector<ScopeJoiner>{joining.Record()});
}

TEST_F(NodeTest, AKeyringFetchThroughTheNode) {
  VaultPair v;
  cp::Rendezvous rendezvous;
  rendezvous.fill(4);
  // The server outlives the link that calls its handler.
  DeviceStreamServer server([&] { return v.a; }, nullptr);
  auto a = devnode::testing::Link(address_);
  auto b = devnode::testing::Link(address_);
  ASSERT_TRUE(a && b);
  // Only `a` registers the keyring server, under its vault device's id; the registration has to be
  // in place before `b` fetches.
  ASSERT_TRUE(a->Register(rendezvous, cp::DeviceID{v.a->device_id()}, server.Handler()).ok());
  ASSERT_TRUE(devnode::testing::Settle(*a, rendezvous));
  auto fetched = FetchKeyringFrom(*b, rendezvous, *v.b, v.a->device_id(),
                                  [](std::shared_ptr<cloudmux::Stream> s) { (void)s->Close(); });
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
  // The fetched keyring is compared with the shareable form of the file, not with the whole file.
  EXPECT_EQ(MarshalKeyring(*fetched), MarshalKeyring(v.a->File().Shareable()));
  // A device that serves no keyrings closes the stream: the fetch fails.
  auto none = FetchKeyringFrom(*a, rendezvous, *v.a, v.b->device_id(),
                               [](std::shared_ptr<cloudmux::Stream> s) { (void)s->Close(); });
  // The asking and the asked device are swapped here, and no keyring server was registered for
  // `b`.
  ASSERT_FALSE(none.ok());
}

}  // namespace
}  // namespace tavry::vsync
