/*
 * Runs both ends of a session inside one process. Most tests open a dialled and a served session
 * through DialledPair, send over them and collect what the handlers hear in an Inbox, which the
 * test waits on because handlers run on other threads. HandOpening and HandDial instead play one
 * side of the opening by hand, to provoke refusals and version mismatches. The scope picks the
 * rules that apply: kTestVault is the home scope, with device proofs and person records, and
 * kTestScope is a shared one.
 */
#include "vsync/session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloudmux/pipe_test_util.h"
#include "vsync/session/session_test_util.h"

namespace tavry::vsync {
namespace {

using namespace std::chrono_literals;
using testing::DialledPair;
using testing::Inbox;
using testing::kTestScope;
using testing::kTestVault;
using testing::Ping;
using testing::TwoDevices;

TEST(Session, BothSidesSendEveryKindOnTheHomeScope) {
  TwoDevices devices;
  // Declared before the pair, so the inboxes outlive the sessions whose handlers write to them.
  Inbox a_inbox, b_inbox;
  DialledPair pair(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestVault);
  ASSERT_TRUE(pair.dialled.ok()) << pair.dialled.error().Text();
  ASSERT_NE(pair.served, nullptr);
  Session& a = **pair.dialled;
  Session& b = *pair.served;
  EXPECT_EQ(a.PeerDevice(), devices.b_file.device_id);
  EXPECT_EQ(b.PeerDevice(), devices.a_file.device_id);
  EXPECT_EQ(a.Initiator(), devices.a_file.device_id);
  EXPECT_EQ(b.Initiator(), devices.a_file.device_id);
  EXPECT_TRUE(a.Home() && b.Home());
  EXPECT_EQ(b.Scope(), kTestVault);

  // Handlers are set before anything is sent, since only news is kept for a late handler; the
  // other kinds would be dropped.
  b.OnNews([&](std::vector<NoteID> notes) { b_inbox.Add("news " + std::to_string(notes[0][0])); });
  b.OnEphemeral([&](std::string p) { b_inbox.Add("eph " + p); });
  b.OnPerson([&](std::string p) { b_inbox.Add("person " + p); });
  b.OnPersonal([&](std::string p) { b_inbox.Add("personal " + p); });
  a.OnEphemeral([&](std::string p) { a_inbox.Add("eph " + p); });

  NoteID note{};
  note[0] = 42;
  ASSERT_TRUE(a.Notify({note}).ok());
  ASSERT_TRUE(a.SendEphemeral("here").ok());
  ASSERT_TRUE(a.SendPerson("p").ok());
  ASSERT_TRUE(a.SendPersonal("q").ok());
  ASSERT_TRUE(b.SendEphemeral("back").ok());
  ASSERT_TRUE(b_inbox.WaitFor(4));
  ASSERT_TRUE(a_inbox.WaitFor(1));
  auto got = b_inbox.Items();
  // Sorted because the kinds pass through different pools and may reach the inbox in any order.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"eph here", "news 42", "person p", "personal q"}));
  EXPECT_EQ(a_inbox.Items(), std::vector<std::string>{"eph back"});

  EXPECT_TRUE(Ping(a).ok());
  EXPECT_TRUE(Ping(b).ok());
  EXPECT_TRUE(a.Stats().live);
}

// The side that dialled sets its news handler after the dial: what came before reaches it, up to
// 16 messages, and any more as one nameless news.
TEST(Session, NewsBeforeTheHandlerIsKeptForIt) {
  TwoDevices devices;
  Inbox b_inbox;
  DialledPair pair(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestVault);
  ASSERT_TRUE(pair.dialled.ok()) << pair.dialled.error().Text();
  Session& a = **pair.dialled;
  Session& b = *pair.served;
  b.OnEphemeral([&](std::string p) { b_inbox.Add("eph " + p); });
  // One more than the 16 messages that are kept, so that the last one overflows.
  for (uint8_t i = 1; i <= 17; ++i) {
    NoteID note{};
    note[0] = i;
    ASSERT_TRUE(a.Notify({note}).ok());
  }
  // The session reads in order, so once this message is heard all 17 news have been read while no
  // news handler was set.
  ASSERT_TRUE(a.SendEphemeral("after").ok());  // read after every news
  ASSERT_TRUE(b_inbox.WaitFor(1));
  b.OnNews([&](std::vector<NoteID> notes) {
    b_inbox.Add(notes.empty() ? "nameless" : "news " + std::to_string(notes[0][0]));
  });
  // 18 items: the ephemeral message, 16 kept news and one nameless call in place of the 17th.
  ASSERT_TRUE(b_inbox.WaitFor(18));
  auto got = b_inbox.Items();
  EXPECT_EQ(std::count(got.begin(), got.end(), "nameless"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "news 16"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "news 17"), 0);
}

// A device's presence is a state: a later message must never be taken before an earlier one, so
// the ephemeral handler hears one message at a time, in the order they were sent.
TEST(Session, EphemeralMessagesArriveOneAtATimeInOrder) {
  TwoDevices devices;
  DialledPair pair(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestVault);
  ASSERT_TRUE(pair.dialled.ok()) << pair.dialled.error().Text();
  Session& a = **pair.dialled;
  Session& b = *pair.served;
  Inbox inbox;
  std::atomic<int> inside{0}, most{0};
  b.OnEphemeral([&](std::string p) {
    // `inside` counts the handler calls running at this moment and `most` keeps the highest count.
    // The yield gives an overlapping call the chance to show itself; when calls take turns, `now`
    // is 1 each time.
    const int now = ++inside;
    most = std::max(most.load(), now);
    std::this_thread::yield();
    --inside;
    inbox.Add(p);
  });
  constexpr int kSent = 200;
  std::vector<std::string> sent;
  for (int i = 0; i < kSent; ++i) {
    sent.push_back(std::to_string(i));
    ASSERT_TRUE(a.SendEphemeral(sent.back()).ok());
  }
  ASSERT_TRUE(inbox.WaitFor(kSent));
  // Compares the whole sequence from "0" to "199", so a lost, repeated or swapped message fails
  // the test.
  EXPECT_EQ(inbox.Items(), sent);
  EXPECT_EQ(most.load(), 1);
}

TEST(Session, PersonRecordsStayOffSharedScopes) {
  TwoDevices devices;
  Inbox inbox;
  DialledPair pair(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestScope);
  ASSERT_TRUE(pair.dialled.ok()) << pair.dialled.error().Text();
  Session& a = **pair.dialled;
  Session& b = *pair.served;
  EXPECT_FALSE(b.Home());
  EXPECT_EQ(b.Scope(), kTestScope);
  b.OnPerson([&](std::string p) { inbox.Add("person " + p); });
  b.OnPersonal([&](std::string p) { inbox.Add("personal " + p); });
  b.OnEphemeral([&](std::string p) { inbox.Add("eph " + p); });
  // Sending succeeds on a shared scope too; the point is that b's handlers do not hear these two
  // records.
  ASSERT_TRUE(a.SendPerson("p").ok());
  ASSERT_TRUE(a.SendPersonal("q").ok());
  // Sent last and therefore read last: when it arrives, b has already read the person records and
  // passed them over.
  ASSERT_TRUE(a.SendEphemeral("after").ok());
  ASSERT_TRUE(inbox.WaitFor(1));
  EXPECT_EQ(inbox.Items(), std::vector<std::string>{"eph after"});
}

TEST(Session, OnASharedScopeANewSessionWithALiveSessionsIdDisplacesNothing) {
  TwoDevices devices;
  // C holds the shared scope's key and no key of the vault, and names itself A.
  testing::KeyChain home = {{0, testing::FilledKey(3)}};
  // The shared key has to equal the one A and B use for kTestScope, or the second opening would
  // fail in its handshake.
  testing::SharedKeys shared = {{kTestScope, {{0, testing::FilledKey(2)}}}};
  KeyringPtr c = testing::RingWith(kTestVault, home, shared);
  DialledPair first(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                    kTestScope);
  ASSERT_TRUE(first.dialled.ok()) << first.dialled.error().Text();
  DialledPair second(*c, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                     kTestScope);
  ASSERT_TRUE(second.dialled.ok()) << second.dialled.error().Text();
  // Both served sessions report the same peer id, so B has two live sessions that the id alone
  // cannot tell apart.
  EXPECT_EQ(second.served->PeerDevice(), first.served->PeerDevice());

  Session* sessions[] = {first.dialled->get(), first.served.get(), second.dialled->get(),
                         second.served.get()};
  for (Session* session : sessions) EXPECT_TRUE(Ping(*session).ok());
  (*second.dialled)->Close();
  // Waits until B has seen the close, so the pings after it would notice if ending the second
  // session had touched the first.
  EXPECT_TRUE(second.served->WaitDone(30s));
  EXPECT_TRUE(Ping(**first.dialled).ok());
  EXPECT_TRUE(Ping(*first.served).ok());
}

TEST(Session, ClosingEndsBothSidesWithoutAnError) {
  TwoDevices devices;
  DialledPair pair(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestVault);
  ASSERT_TRUE(pair.dialled.ok());
  Session& a = **pair.dialled;
  a.Close();
  // A second Close must change nothing.
  a.Close();
  EXPECT_FALSE(a.Err().has_value());
  EXPECT_FALSE(a.Stats().live);
  EXPECT_TRUE(pair.served->WaitDone(30s));
  // B's read task sees the end of the stream and finishes without an error, which in turn makes
  // ServeSessions return Ok.
  EXPECT_FALSE(pair.served->Err().has_value());
  EXPECT_TRUE(pair.ServeResult().ok());
  EXPECT_TRUE(base::Is(Ping(a).error(), ErrSessionClosed));
  EXPECT_TRUE(base::Is(a.SendEphemeral("x").error(), ErrSessionClosed));
}

TEST(Session, ADeviceMustProveItsIdOnTheHomeScope) {
  TwoDevices devices;
  // C holds the vault's home key (as a revoked or copied ring would) but is not B.
  testing::KeyChain home = {{0, testing::FilledKey(1)}};
  // The scope's key alone is not enough for a session on the home scope: both sides of the opening
  // also check a signature by the named device.
  KeyringPtr c = testing::RingWith(kTestVault, home);
  struct Case {
    const char* name;
    const Keyring* dialler;
    DeviceID claimed;
    const Keyring* server;
    DeviceID server_id;
  } cases[] = {
      {"C dials B claiming A's id", c.get(), devices.a_file.device_id, devices.b.get(),
       devices.b_file.device_id},
      {"C answers A claiming B's id", devices.a.get(), devices.a_file.device_id, c.get(),
       devices.b_file.device_id},
  };
  for (const Case& k : cases) {
    DialledPair pair(*k.dialler, k.claimed, *k.server, k.server_id, kTestVault);
    // The dial has to fail whether C dials or answers, and the serving side must not hand out a
    // session either.
    EXPECT_FALSE(pair.dialled.ok()) << k.name;
    EXPECT_EQ(pair.served, nullptr) << k.name;
  }
}

// The serving side of an opening played by hand: the handshake, then the given answer.
struct HandOpening {
  std::shared_ptr<base::NetConn> dial_end;
  std::shared_ptr<base::NetConn> serve_end;
  std::unique_ptr<Channel> channel;
  std::unique_ptr<RecordReader> reader;
  std::unique_ptr<RecordWriter> writer;
  std::future<void> done;

  HandOpening(const Keyring& server, std::function<void(HandOpening&)> play) {
    auto [a, b] = cloudmux::Pipe();
    dial_end = std::move(a);
    serve_end = std::move(b);
    // Runs on its own thread because the handshake needs both ends at work, and the test's thread
    // is the one that dials. `server` is held by reference and must outlive this object.
    done = std::async(std::launch::async, [this, &server, play] {
      auto opened = SecureChannel(*serve_end, server, false, std::nullopt);
      // Without a channel there is nothing to play; the dialling side then reports the failure.
      if (!opened.ok()) return;
      channel = std::make_unique<Channel>(std::move(*opened));
      reader = std::make_unique<RecordReader>(*channel->stream);
      writer = std::make_unique<RecordWriter>(*channel->stream);
      play(*this);
    });
  }
  // Closing both ends wakes the task if it is still reading or writing, and the wait keeps the
  // members alive until it has stopped using them.
  ~HandOpening() {
    (void)dial_end->Close();
    (void)serve_end->Close();
    done.wait();
  }
};

TEST(Session, OpeningsThatFail) {
  TwoDevices devices;
  const Keyring& a = *devices.a;
  // Builds a script that reads the opening request first and then sends one answer with the given
  // version and error text.
  auto answer = [](int64_t proto, std::string err) {
    return [proto, err](HandOpening& h) {
      (void)h.reader->Read<wire::Request>();
      wire::Response response;
      response.proto = proto;
      response.err = err;
      (void)h.writer->Write(response);
    };
  };
  struct Case {
    std::function<void(HandOpening&)> play;
    const base::Error& is;
    std::string text;
  } cases[] = {
      {answer(1, "no"), ErrSessionRefused, "vsync: the peer did not accept a session: no"},
      {answer(2, ""), ErrSessionVersion,
       "vsync: the peer speaks another session protocol version: it answered version 2 and this "
       "build speaks 1"},
  };
  // The first case has the right version and an error text, the second a wrong version and no
  // error text, so each reaches just one of the dialler's checks. The shared scope keeps device
  // proofs out of it.
  for (const Case& c : cases) {
    // Each case needs a fresh connection, because an opening uses up its handshake and its one
    // answer.
    HandOpening hand(a, c.play);
    auto got = DialSessionScope(hand.dial_end, a, devices.a_file.device_id, kTestScope);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), c.is)) << got.error().Text();
    EXPECT_EQ(got.error().Text(), c.text);
  }
}

// The dialling side of an opening played by hand against ServeSessions.
struct HandDial {
  base::Result<void> served = base::Ok();
  wire::Response answer;
  bool answered = false;

  // With no `ask`, the connection closes right after the handshake.
  HandDial(const Keyring& ring, const std::function<void(RecordWriter&)>& ask) {
    auto [a, b] = cloudmux::Pipe();
    std::shared_ptr<base::NetConn> serve_end = std::move(b);
    // Serves on another thread so that both ends of the handshake can progress. The captured
    // references stay valid because serving.get() below waits for the end before the constructor
    // returns.
    auto serving = std::async(std::launch::async,
                              [&] { return ServeSessions(serve_end, ring, nullptr, DeviceID{}); });
    auto channel = SecureChannel(*a, ring, true, ring.AuthFor(kTestScope));
    if (channel.ok() && ask) {
      RecordWriter writer(*channel->stream);
      RecordReader reader(*channel->stream);
      ask(writer);
      auto got = reader.Read<wire::Response>();
      // Stays false when the server closes without answering or when nothing was asked.
      answered = got.ok();
      if (got.ok()) answer = *got;
    }
    (void)a->Close();
    // Collected only after the close above: with no request sent, the server would otherwise keep
    // waiting for one until its opening deadline.
    served = serving.get();
  }
};

TEST(Session, ServingRefusesWhatIsNotASessionOfThisVersion) {
  TwoDevices devices;
  auto asking = [](std::string kind, int64_t proto) {
    return [kind, proto](RecordWriter& w) {
      wire::Request request;
      request.kind = kind;
      request.proto = proto;
      (void)w.Write(request);
    };
  };
  // Each side gets its own wording: the dialler reads the refusal text, while the server returns
  // an error that names the version asked for.
  HandDial version(*devices.b, asking("session", 2));
  EXPECT_EQ(version.answer.err, "session protocol 2 is not spoken here (this build speaks 1)");
  EXPECT_EQ(version.served.error().Text(),
            "vsync: the peer speaks another session protocol version: the dialer asked for "
            "version 2 and this build speaks 1");
  EXPECT_TRUE(base::Is(version.served.error(), ErrSessionVersion));

  // The version is right here, so only the kind can be the reason for the refusal.
  HandDial ping(*devices.b, asking("ping", 1));
  EXPECT_EQ(ping.answer.err, "vsync: malformed sync request");
  EXPECT_TRUE(base::Is(ping.served.error(), ErrSessionOnly));

  // The server's read meets the end of the stream in place of a request, which counts as a normal
  // end.
  HandDial nothing(*devices.b, nullptr);
  EXPECT_FALSE(nothing.answered);
  EXPECT_TRUE(nothing.served.ok()) << nothing.served.error().Text();
}

TEST(Session, AnswersNobodyWaitsForAreDroppedAndUnknownRequestsRefused) {
  TwoDevices devices;
  DialledPair pair(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestScope);
  ASSERT_TRUE(pair.dialled.ok());
  Session& a = **pair.dialled;
  wire::Request odd;
  odd.kind = "nonsense";
  std::string err;
  auto asked = a.Request(
      {}, {},
      [&](const wire::Response& r) -> base::Result<bool> {
        err = r.err;
        // Returning true ends the request after this one answer.
        return true;
      },
      odd);
  // The peer's error text arrives inside the answer, so the request itself still succeeds.
  ASSERT_TRUE(asked.ok());
  EXPECT_EQ(err, "vsync: malformed sync request");
  // The answer to the finished request and beats' answers (id 0) go nowhere; the session lives.
  EXPECT_TRUE(Ping(a).ok());
  EXPECT_TRUE(a.Stats().live);
}

TEST(Session, ACancelledRequestGivesItsContextsError) {
  TwoDevices devices;
  DialledPair pair(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestScope);
  ASSERT_TRUE(pair.dialled.ok());
  std::stop_source stop;
  // Stopped before the request is made, so a context that is already cancelled has to be noticed
  // as well.
  stop.request_stop();
  wire::Request ping;
  ping.kind = "ping";
  // Returning false asks for more answers, so the ping's answer does not complete the request and
  // only the context can end it.
  auto never = [](const wire::Response&) -> base::Result<bool> { return false; };
  auto got = (*pair.dialled)->Request({stop.get_token()}, {}, never, ping);
  EXPECT_TRUE(base::Is(got.error(), base::ErrContextCanceled));
  // The same session is used again, now with a deadline 50 ms ahead and no stop token, which shows
  // that the cancelled request did not end it.
  got = (*pair.dialled)->Request({{}, base::Context::Clock::now() + 50ms}, {}, never, ping);
  EXPECT_TRUE(base::Is(got.error(), base::ErrContextDeadline));
}

}  // namespace
}  // namespace tavry::vsync
