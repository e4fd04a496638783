/*
 * Drives both ends of a device stream and the running of node services, with the test itself
 * playing the far side. Calls that block on the node's answer run in `std::async` while the test
 * thread reads their frames and replies in order. Each such future is declared after the link it
 * uses, so that its destructor, which waits for the call, runs while the link still exists.
 */
#include "cloudproto/device_streams.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "cloudmux/fake_node_test_util.h"
#include "cloudmux/frame.h"
#include "cloudmux/pipe_test_util.h"
#include "cloudproto/fake_conn_test_util.h"
#include "cloudproto/link_services.h"
#include "cloudproto/node_test_util.h"
#include "cloudproto/services.h"

namespace tavry::cloudproto {
namespace {

using cloudmux::Frame;

TEST(DeviceStreams, TheFirstByteSaysWhichServerTakesTheStream) {
  struct Case {
    std::string first;
    const char* served;  // "keyring", "session" or "" for closed unanswered
  };
  // "K" and a stream that ends with no byte go unserved; "x" stands for an unknown code, which
  // falls through to the session server.
  const Case cases[] = {{"K", ""}, {"R", "keyring"}, {"S", "session"}, {"x", "session"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    auto [device, peer] = cloudmux::Pipe();
    auto stream = std::make_shared<RecordedConn>(std::move(device), std::make_shared<ConnLog>());
    // A closed peer makes the first read fail at once instead of after the 30-second wait.
    if (c.first.empty()) {
      (void)peer->Close();
    } else {
      ASSERT_TRUE(peer->Write(c.first).ok());
    }
    std::string served;
    DeviceStreamServers servers{
        [&](base::NetConn&) { served = "keyring"; },
        [&](std::shared_ptr<base::NetConn>) { served = "session"; },
    };
    // The deadline is measured from the call, however long a loaded machine takes over it.
    const auto before = std::chrono::steady_clock::now();
    ServeDeviceStream(stream, servers);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(served, c.served);
    // The session server here drops its pointer without closing, so an open stream shows that
    // ServeDeviceStream left it alone.
    EXPECT_EQ(stream->log().closed, served != "session");
    if (served == "keyring") {
      // Just the keyring's deadline covers writing; the two set around the first byte are for
      // reading and are not counted here.
      ASSERT_EQ(stream->log().writes.size(), 1u);
      EXPECT_GE(stream->log().writes[0], before + kDeviceStreamWait);
      EXPECT_LE(stream->log().writes[0], after + kDeviceStreamWait);
    }
  }
}

// The link to a node played by FakeNode: opens are answered, credit granted.
struct Link {
  // Declared first, because the two references below bind into it.
  cloudmux::SessionOnPipe pipe{cloudmux::Options{.ungranted_wait = std::chrono::milliseconds(1)}};
  cloudmux::Session& session = *pipe.session;
  cloudmux::FakeNode& node = *pipe.node;

  // The next frame other than credit.
  Frame Next() {
    // Credit frames are passed over, so a test can state the exact order of the frames it cares
    // about.
    for (;;) {
      Frame frame = node.Next();
      if (frame.type != cloudmux::kCredit) return frame;
    }
  }
};

TEST(DeviceStreams, OpeningRegistersTheOwnNameAndWritesTheCodeOrFailsAsNoConnection) {
  Link link;
  const Rendezvous rendezvous{{7}};
  const DeviceID self{{1}}, peer{{2}};
  auto opened = std::async(std::launch::async, [&] {
    return OpenDeviceStream(link.session, rendezvous, self, peer, StreamCode::kSession,
                            [](std::shared_ptr<cloudmux::Stream>) {});
  });
  Frame reg = link.Next();
  EXPECT_EQ(reg.type, cloudmux::kRegister);
  EXPECT_EQ(reg.payload, (cloudmux::Name{rendezvous, self}.Wire()));
  Frame open = link.Next();
  ASSERT_EQ(open.type, cloudmux::kOpen);
  EXPECT_EQ(open.payload, (cloudmux::Name{rendezvous, peer}.Wire()));
  // The code follows only once this answer arrives, as the open waits for it.
  link.node.Send(cloudmux::kOpened, open.stream);
  Frame code = link.Next();
  EXPECT_EQ(code.type, cloudmux::kData);
  EXPECT_EQ(code.payload, "S");
  ASSERT_TRUE(opened.get().ok());

  auto refused = std::async(std::launch::async, [&] {
    return OpenDeviceStream(link.session, rendezvous, self, peer, StreamCode::kKeyring,
                            [](std::shared_ptr<cloudmux::Stream>) {});
  });
  (void)link.Next();  // the registration again
  Frame second = link.Next();
  // The node's reason is not passed on: the caller gets ErrNoDeviceConnection whatever the text
  // says.
  link.node.Send(cloudmux::kOpenFailed, second.stream, "not here");
  auto none = refused.get();
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error() == ErrNoDeviceConnection);
  EXPECT_EQ(none.error().Text(), "the node holds no connection from that device");
}

// A fresh connection from `dial` whose node end answers one PokeReq.
struct FreshNode {
  // Keeps each node end after its connection has been handed over, so a test can count the dials
  // and look at the logs.
  std::vector<std::unique_ptr<ScriptedNode>> dialled;
  Dial dial = [this]() -> base::Result<std::unique_ptr<base::NetConn>> {
    dialled.push_back(std::make_unique<ScriptedNode>());
    // Given before the connection is handed out, so the exchange does not depend on the test
    // thread for its reply.
    dialled.back()->Answer(PokeResp{});
    return dialled.back()->TakeRecorded();
  };
};

ServiceExchange PokeExchange() {
  return [](base::NetConn& conn) { return Poke(conn, PokeReq{}); };
}

TEST(LinkServices, WithoutALinkOrWhenTheNodeRefusesTheStreamAFreshConnectionServes) {
  FreshNode fresh;
  bool dropped = false;
  auto drop = [&] { dropped = true; };
  ASSERT_TRUE(
      RunService(nullptr, Rendezvous{}, Service::kPoke, PokeExchange(), fresh.dial, drop).ok());
  ASSERT_EQ(fresh.dialled.size(), 1u);
  char code = 0;
  ASSERT_TRUE(base::ReadFull(fresh.dialled[0]->node(), std::span<char>(&code, 1)).ok());
  EXPECT_EQ(code, 'N');
  EXPECT_TRUE(fresh.dialled[0]->log().closed);

  Link link;
  auto ran = std::async(std::launch::async, [&] {
    return RunService(&link.session, Rendezvous{{9}}, Service::kPoke, PokeExchange(), fresh.dial,
                      drop);
  });
  Frame open = link.Next();
  ASSERT_EQ(open.type, cloudmux::kOpen);
  EXPECT_EQ(open.payload, (cloudmux::Name{Rendezvous{{9}}, DeviceID{}}.Wire()));
  link.node.Send(cloudmux::kOpenFailed, open.stream, "no service");
  ASSERT_TRUE(ran.get().ok());
  // One dial came from the run without a link and one from the refused stream.
  EXPECT_EQ(fresh.dialled.size(), 2u);
  // A refused open is not a failed exchange: nothing ran on the link, so RunService goes straight
  // to dialling and keeps the link.
  EXPECT_FALSE(dropped);
}

TEST(LinkServices, OnALinkTheExchangeRunsOnAServiceStreamThatIsClosedAfter) {
  FreshNode fresh;
  Link link;
  auto ran = std::async(std::launch::async, [&] {
    return RunService(&link.session, Rendezvous{{9}}, Service::kPoke, PokeExchange(), fresh.dial,
                      [] {});
  });
  Frame open = link.Next();
  link.node.Send(cloudmux::kOpened, open.stream);
  std::string sent;
  // One code byte and four length bytes make 5; the loop allows for them to be spread over several
  // frames.
  while (sent.size() < 5) {  // the code and a length prefix
    Frame data = link.Next();
    ASSERT_EQ(data.type, cloudmux::kData);
    sent += data.payload;
  }
  EXPECT_EQ(sent[0], 'N');
  // Serves to frame the reply: WriteMsg puts the length before the body, and `Written` joins the
  // writes into the bytes the node sends.
  FakeConn reply;
  ASSERT_TRUE(WriteMsg(reply, PokeResp{}).ok());
  link.node.Send(cloudmux::kData, open.stream, reply.Written());
  for (Frame frame = link.Next(); frame.type != cloudmux::kClose; frame = link.Next()) {
    EXPECT_EQ(frame.type, cloudmux::kData);
  }
  ASSERT_TRUE(ran.get().ok());
  EXPECT_TRUE(fresh.dialled.empty());
}

TEST(LinkServices, AnExchangeOnALinkThatEndedDropsTheLinkAndRunsOnceMoreFresh) {
  FreshNode fresh;
  bool dropped = false;
  Link link;
  auto ran = std::async(std::launch::async, [&] {
    return RunService(&link.session, Rendezvous{{9}}, Service::kPoke, PokeExchange(), fresh.dial,
                      [&] { dropped = true; });
  });
  Frame open = link.Next();
  link.node.Send(cloudmux::kOpened, open.stream);
  Frame code = link.Next();  // the code, the request behind it in the same frame
  ASSERT_FALSE(code.payload.empty());
  EXPECT_EQ(code.payload[0], 'N');
  // Ending the link before a reply makes the exchange fail; RunService then finds the link done,
  // calls `drop_link` and repeats the exchange on a dialled connection.
  link.node.Hangup();
  ASSERT_TRUE(ran.get().ok());
  EXPECT_TRUE(dropped);
  EXPECT_EQ(fresh.dialled.size(), 1u);
}

}  // namespace
}  // namespace tavry::cloudproto
