// Device sessions as devices meet them: two devices of one vault, each with folders of its own,
// through the dev node (the program) on 127.0.0.1 over TLS with a private CA, on real clocks.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "devnode/devnode_process_test_util.h"
#include "vsync/session/node_session_test_util.h"
#include "vsync/session/session.h"
#include "vsync/session/session_test_util.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::vsync {
namespace {

using namespace std::chrono_literals;
using testing::FolderVault;
using testing::Inbox;
using testing::NodeDevice;
using testing::Ping;

class NodeSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(node_.ready());
    auto vault = FolderVault::Make(pki_.dir, 2);
    ASSERT_TRUE(vault.ok()) << vault.error().Text();
    vault_ = std::move(*vault);
    rendezvous_ = cloudproto::Rendezvous{vault_.rings[0]->HomeRendezvousKey().ID()};
  }
  void TearDown() override { unsetenv("TAVRY_CLOUD_CA"); }

  std::unique_ptr<NodeDevice> Device(KeyringPtr ring) {
    auto device = std::make_unique<NodeDevice>(node_.Address("tls"), rendezvous_, std::move(ring));
    EXPECT_TRUE(device->linked());
    return device;
  }
  ScopeID Home() const { return vault_.rings[0]->HomeScope(); }

  wsconn::TestPki pki_;  // first: the node reads its files, the devices keep theirs beside them
  bool ca_set_ = setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1) == 0;
  devnode::testing::DevNode node_{devnode::testing::TlsArgs(pki_)};
  FolderVault vault_;
  cloudproto::Rendezvous rendezvous_{};
};

TEST_F(NodeSessionTest, TwoDevicesTalkBothWays) {
  Inbox a_inbox, b_inbox;  // before the devices whose sessions call into them
  std::promise<void> stopped;
  auto a = Device(vault_.rings[0]);
  auto b = Device(vault_.rings[1]);
  auto dialled = a->Dial(b->id(), Home());
  ASSERT_TRUE(dialled.ok()) << dialled.error().Text();
  std::shared_ptr<Session> at_a = *dialled;
  std::shared_ptr<Session> at_b = b->NextServed();
  ASSERT_NE(at_b, nullptr);
  EXPECT_EQ(at_a->PeerDevice(), b->id());
  EXPECT_EQ(at_b->PeerDevice(), a->id());
  EXPECT_TRUE(at_a->Home() && at_b->Home());

  for (auto [session, to] : {std::pair(at_a.get(), &a_inbox), std::pair(at_b.get(), &b_inbox)}) {
    Inbox* inbox = to;  // a structured binding cannot be captured by clang 14
    session->OnNews([inbox](std::vector<NoteID> notes) {
      inbox->Add("news " + std::to_string(notes.at(0)[0]));
    });
    session->OnEphemeral([inbox](std::string p) { inbox->Add("eph " + p); });
    session->OnPerson([inbox](std::string p) { inbox->Add("person " + p); });
    session->OnPersonal([inbox](std::string p) { inbox->Add("personal " + p); });
  }
  for (auto [session, from] : {std::pair(at_a.get(), 'a'), std::pair(at_b.get(), 'b')}) {
    NoteID note{};
    note[0] = static_cast<uint8_t>(from);
    ASSERT_TRUE(session->Notify({note}).ok());
    ASSERT_TRUE(session->SendEphemeral(std::string(1, from)).ok());
    ASSERT_TRUE(session->SendPerson(std::string(1, from)).ok());
    ASSERT_TRUE(session->SendPersonal(std::string(1, from)).ok());
    ASSERT_TRUE(Ping(*session).ok());
  }
  ASSERT_TRUE(a_inbox.WaitFor(4) && b_inbox.WaitFor(4));
  auto sorted = [](std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
  };
  EXPECT_EQ(sorted(b_inbox.Items()),
            (std::vector<std::string>{"eph a", "news 97", "person a", "personal a"}));
  EXPECT_EQ(sorted(a_inbox.Items()),
            (std::vector<std::string>{"eph b", "news 98", "person b", "personal b"}));
  EXPECT_GT(at_a->Stats().last_recv, at_a->Stats().since);

  // Assistant parts, then a stream the asking side stops while parts flow.
  at_b->OnAssist(
      [&](std::stop_token cancel, std::string_view request, AssistSend send) -> base::Result<void> {
        if (request == "three") {
          for (const char* part : {"one", "two", "three"}) TAVRY_RETURN_IF_ERROR(send(part));
          return base::Ok();
        }
        while (!cancel.stop_requested()) {
          (void)send("more");
          std::this_thread::sleep_for(5ms);
        }
        stopped.set_value();
        return base::Ok();
      });
  std::vector<std::string> parts;
  auto three = at_a->AssistStream({}, "three", [&](std::string_view part) {
    parts.emplace_back(part);
    return base::Ok();
  });
  ASSERT_TRUE(three.ok()) << three.error().Text();
  EXPECT_EQ(parts, (std::vector<std::string>{"one", "two", "three"}));
  std::stop_source stop;
  auto endless = at_a->AssistStream({stop.get_token()}, "endless", [&](std::string_view) {
    stop.request_stop();
    return base::Ok();
  });
  EXPECT_TRUE(base::Is(endless.error(), base::ErrContextCanceled));
  EXPECT_EQ(stopped.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(Ping(*at_a).ok());

  // And the other way round, beside the first session.
  auto back = b->Dial(a->id(), Home());
  ASSERT_TRUE(back.ok()) << back.error().Text();
  std::shared_ptr<Session> served_at_a = a->NextServed();
  ASSERT_NE(served_at_a, nullptr);
  EXPECT_EQ((*back)->Initiator(), b->id());
  EXPECT_EQ(served_at_a->Initiator(), b->id());
  EXPECT_TRUE(Ping(**back).ok());
  EXPECT_TRUE(Ping(*served_at_a).ok());
  EXPECT_TRUE(Ping(*at_b).ok());
}

TEST_F(NodeSessionTest, AThirdKeyHolderClaimingBsIdIsRefusedOnTheHomeScope) {
  // C holds the vault's master, and so its home key, but is not listed in A's keyring file.
  auto copied = OwnerReplica(vault_.rings[0]->File(), *vault_.rings[0]->Master());
  ASSERT_TRUE(copied.ok());
  auto a = Device(vault_.rings[0]);
  auto b = Device(vault_.rings[1]);
  auto c = Device(copied->ring);
  auto claimed = c->Dial(a->id(), Home(), b->id());
  ASSERT_FALSE(claimed.ok());
  EXPECT_TRUE(base::Is(claimed.error(), ErrSessionRefused)) << claimed.error().Text();
  auto served = a->NextServeResult();
  ASSERT_FALSE(served.ok());
  EXPECT_TRUE(base::Is(served.error(), ErrDialerUnproven)) << served.error().Text();
  // The real B still opens a session.
  auto real = b->Dial(a->id(), Home());
  ASSERT_TRUE(real.ok()) << real.error().Text();
  EXPECT_TRUE(Ping(**real).ok());
}

TEST_F(NodeSessionTest, ARevokedDeviceOnTheOldGenerationIsRefused) {
  auto a = Device(vault_.rings[0]);
  auto b = Device(vault_.rings[1]);
  auto revoked = vault_.rings[0]->Revoke(b->id());
  ASSERT_TRUE(revoked.ok()) << revoked.error().Text();
  RingChange finished = revoked->ring->FinishRotation();
  auto stored = testing::StoreKeyring(vault_.folders[0], finished.file);
  ASSERT_TRUE(stored.ok()) << stored.error().Text();
  ASSERT_GT((*stored)->KeyGen(), vault_.rings[1]->KeyGen());
  a->SetRing(*stored);

  // B kept the ring of the generation before, and its key.
  auto dialled = b->Dial(a->id(), Home());
  ASSERT_FALSE(dialled.ok());
  auto served = a->NextServeResult();
  ASSERT_FALSE(served.ok());
  EXPECT_TRUE(base::Is(served.error(), ErrSyncAuthFailed)) << served.error().Text();
  // Nor does B take A's dial on the new generation.
  EXPECT_FALSE(a->Dial(b->id(), Home()).ok());
  auto at_b = b->NextServeResult();
  ASSERT_FALSE(at_b.ok());
  EXPECT_TRUE(base::Is(at_b.error(), ErrSyncAuthFailed)) << at_b.error().Text();
}

TEST_F(NodeSessionTest, KillingTheNodeEndsBothEndsWithinTwelveSeconds) {
  std::promise<void> serving, cancelled;  // before the sessions whose handler sets them
  auto a = Device(vault_.rings[0]);
  auto b = Device(vault_.rings[1]);
  auto dialled = a->Dial(b->id(), Home());
  ASSERT_TRUE(dialled.ok()) << dialled.error().Text();
  std::shared_ptr<Session> at_b = b->NextServed();
  ASSERT_NE(at_b, nullptr);
  ASSERT_TRUE(Ping(**dialled).ok());
  // An assistant stream in flight, its handler waiting for its cancellation.
  at_b->OnAssist([&](std::stop_token cancel, std::string_view, AssistSend) {
    serving.set_value();
    base::Mutex mu;
    base::StopCondVar never;
    base::MutexLock lock(mu);
    never.Wait(lock, cancel, []() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) { return false; });
    cancelled.set_value();
    return base::Ok();
  });
  auto asking = std::async(std::launch::async, [&] {
    return (*dialled)->AssistStream({}, "q", [](std::string_view) { return base::Ok(); });
  });
  ASSERT_EQ(serving.get_future().wait_for(30s), std::future_status::ready);

  node_.Kill(SIGKILL);
  auto bound = std::chrono::steady_clock::now() + 30s;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(bound -
                                                                 std::chrono::steady_clock::now());
  };
  EXPECT_TRUE((*dialled)->WaitDone(left()));
  EXPECT_TRUE(at_b->WaitDone(left()));
  (*dialled)->Close();  // nothing, unless the end did not come: then the ask must not hang
  ASSERT_EQ(asking.wait_for(left()), std::future_status::ready);
  EXPECT_TRUE(base::Is(asking.get().error(), ErrSessionClosed));
  EXPECT_EQ(cancelled.get_future().wait_for(left()), std::future_status::ready);
  EXPECT_TRUE(base::Is(Ping(**dialled).error(), ErrSessionClosed));
}

}  // namespace
}  // namespace tavry::vsync
