/*
 * Tests RelayClient against transports written as lambdas, with no second device. Script plays a
 * fixed list of parts and Drain reads a stream to its end and then collects the error, which
 * together cover the ways a reply can finish. The remaining tests write their own transports to
 * watch the ask, a cancellation, the size limit, a dropped stream and Describe. Complete runs a
 * transport on another thread, so what it writes is read only after the stream has ended or been
 * dropped.
 */
#include "assist/relay_client.h"

#include <gtest/gtest.h>

#include <atomic>

#include "assist/answer.h"
#include "assist/prompts.h"
#include "assist/task.h"

namespace tavry::assist {
namespace {

// A transport that plays fixed parts and then returns `end`.
RelayTransport Script(std::vector<RelayDelta> parts, std::optional<base::Error> end = {}) {
  // Holds its own copy of the parts and leaves them unchanged, so one script can be copied and
  // played again.
  return [parts = std::move(parts), end](const base::Context&, const RelayAsk&,
                                         const RelayPartHandler& handle) {
    for (const RelayDelta& p : parts) {
      // Stops at the first error from the handler, as a real transport must; the remaining parts
      // are not played.
      if (std::optional<base::Error> stop = handle(p)) return stop;
    }
    return end;
  };
}

RelayDelta Text(std::string t) {
  RelayDelta d;
  d.text = std::move(t);
  return d;
}
// With no arguments this is a successful last part; an error text or a code turns it into a
// failure part.
RelayDelta Done(std::string err = "", std::string code = "") {
  RelayDelta d;
  d.done = true;
  d.err = std::move(err);
  d.code = std::move(code);
  return d;
}

struct Drained {
  std::string text;
  bool done = false;
  std::optional<base::Error> err;
};

// Reads the stream to its end before asking for the error, since the client records it before the
// stream closes.
Drained Drain(RelayClient& client, const base::Context& ctx = {}) {
  base::Result<DeltaStream> s = client.Complete(ctx, Request{{{"user", "q"}}, 0, 0});
  EXPECT_TRUE(s.ok());
  Drained out;
  while (std::optional<Delta> d = s->Next()) {
    out.text += d->text;
    out.done = out.done || d->done;
  }
  out.err = client.Err();
  return out;
}

TEST(RelayClientTest, Endings) {
  // Wrap puts "session: " before the text but keeps the kind, so the last row can check both.
  const base::Error broken = base::Error::Wrap("session: ", ErrDeviceOffline);
  struct Case {
    const char* name;
    RelayTransport transport;
    std::string text;
    bool done;
    const base::Error* kind;  // null: no error, or a plain one when `err_text` is set
    std::string err_text;
  };
  // Rows that end in a failure part want done false although the part sets it, because the client
  // does not pass such a part to the reader.
  const Case cases[] = {
      {"text then done", Script({Text("a"), Text("b"), Done()}), "ab", true, nullptr, ""},
      {"done with err and code", Script({Text("a"), Done("bad key", "unauthorized")}), "a", false,
       &ErrUnauthorized, "endpoint refused the key: bad key"},
      {"done with a code only", Script({Done("", "unauthorized")}), "", false, &ErrUnauthorized,
       "endpoint refused the key: the serving device gave no reason"},
      {"unknown code", Script({Done("strange", "nosuchcode")}), "", false, nullptr, "strange"},
      {"clean return without done", Script({Text("a")}), "a", false, &ErrStoppedPartway,
       ErrStoppedPartway.Text()},
      {"transport error", Script({Text("a")}, broken), "a", false, &ErrDeviceOffline,
       broken.Text()},
  };
  for (const Case& c : cases) {
    RelayClient client("e1", c.transport);
    Drained d = Drain(client);
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.done, c.done) << c.name;
    // An empty err_text means the run must leave no error at all.
    if (c.err_text.empty()) {
      EXPECT_FALSE(d.err.has_value()) << c.name << ": " << d.err->Text();
      continue;
    }
    ASSERT_TRUE(d.err.has_value()) << c.name;
    EXPECT_EQ(d.err->Text(), c.err_text) << c.name;
    if (c.kind != nullptr) {
      EXPECT_TRUE(base::Is(*d.err, *c.kind)) << c.name;
    } else {
      // An unknown code yields a plain error, which has no relay code of its own.
      EXPECT_EQ(RelayCode(*d.err), "") << c.name;
    }
  }
}

TEST(RelayClientTest, AskCarriesTheRequest) {
  RelayAsk seen;
  RelayClient client("e9",
                     [&](const base::Context&, const RelayAsk& ask, const RelayPartHandler& h) {
                       // Written on the transport's thread and read only after Next has reported
                       // the end, so it needs no lock.
                       seen = ask;
                       return h(Done());
                     });
  base::Result<DeltaStream> s =
      client.Complete({}, Request{{{"system", "s"}, {"user", "u"}}, 0.5f, 99});
  ASSERT_TRUE(s.ok());
  while (s->Next()) {
  }
  // Comparing the encoded texts checks all fields at once. Temperature and token cap are non-zero
  // here because zeros would be left out of the JSON.
  EXPECT_EQ(EncodeRelayAsk(seen),
            EncodeRelayAsk("e9", "complete", Request{{{"system", "s"}, {"user", "u"}}, 0.5f, 99}));
}

TEST(RelayClientTest, CancelledRunRecordsNothingAndTheRunnerReportsIt) {
  std::stop_source stop;
  // Atomic because the transport's thread sets it and the test's thread reads it.
  std::atomic<bool> stopped_transport{false};
  RelayClient client("e1",
                     [&](const base::Context& ctx, const RelayAsk&, const RelayPartHandler& h) {
                       if (auto e = h(Text("Partial "))) return e;
                       // Stops the caller's context from inside the transport. The next handler
                       // call then returns an error, so the loop is expected to end on its first
                       // pass; 100 is just an upper bound.
                       stop.request_stop();
                       for (int i = 0; i < 100; ++i) {
                         if (auto e = h(Text("more "))) {
                           // ctx is the stream's inner context, so this checks that the caller's
                           // stop was passed on to it.
                           stopped_transport = ctx.stop.stop_requested();
                           return e;
                         }
                       }
                       return std::optional<base::Error>(ctx.Cause());
                     });
  Runner runner(client);
  AnswerTask task("question?", {});
  SinkFunc sink([](const Result&) {});
  Ran ran = runner.Run(base::Context{stop.get_token()}, task, sink);
  ASSERT_TRUE(ran.error.has_value());
  EXPECT_TRUE(base::Is(*ran.error, base::ErrContextCanceled));
  // The client stays silent about a cancelled run and leaves the report to the runner, checked
  // just above.
  EXPECT_FALSE(client.Err().has_value());
  EXPECT_TRUE(stopped_transport);
}

TEST(RelayClientTest, ReplyPastOneMebibyteStopsTheTransport) {
  std::atomic<int> sent{0};
  RelayClient client("e1", [&](const base::Context&, const RelayAsk&, const RelayPartHandler& h) {
    const RelayDelta piece = Text(std::string(64 * 1024, 'x'));
    for (int i = 0; i < 1000; ++i) {
      // Counted before the call, so the refused piece is included in the 17.
      ++sent;
      if (auto e = h(piece)) return e;
    }
    return h(Done());
  });
  Drained d = Drain(client);
  ASSERT_TRUE(d.err.has_value());
  EXPECT_TRUE(base::Is(*d.err, ErrBadReply));
  EXPECT_EQ(d.err->Text(), ErrBadReply.Text() + ": the reply ran past 1 MiB");
  EXPECT_EQ(sent, 17);  // 16 pieces fill 1 MiB exactly; the 17th runs past it
  // 16 times 65536 is 1048576, the limit itself, which is still allowed. The 17th piece would make
  // 1114112, so it is refused and its text never reaches the reader.
  EXPECT_EQ(d.text.size(), 16u * 64 * 1024);
}

TEST(RelayClientTest, DroppedStreamStopsTheTransport) {
  std::atomic<bool> ended{false};
  RelayClient client("e1", [&](const base::Context&, const RelayAsk&, const RelayPartHandler& h) {
    std::optional<base::Error> e;
    // Sends without end, so only an error from the handler can finish this transport.
    while (!(e = h(Text("x")))) {
    }
    ended = true;
    return e;
  });
  {
    // One delta is read and the rest left, so the queue can fill and block the transport. Leaving
    // the scope must wake it and wait for it; otherwise the test would hang or find `ended` still
    // false.
    base::Result<DeltaStream> s = client.Complete({}, Request{});
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->Next().has_value());
  }
  EXPECT_TRUE(ended);
}

TEST(RelayClientTest, Describe) {
  RelayDelta a, b;
  a.models = {"m1", "m2"};
  b.models = {"m3"};
  RelayAsk seen;
  RelayClient client("e1",
                     [&](const base::Context& ctx, const RelayAsk& ask, const RelayPartHandler& h) {
                       seen = ask;
                       // Hands over to a script after noting the ask; the two lists of models
                       // arrive in separate parts and must be joined in order.
                       return Script({a, b, Done()})(ctx, ask, h);
                     });
  base::Result<Description> d = client.Describe({});
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->models, (std::vector<std::string>{"m1", "m2", "m3"}));
  // Also fixes the compact form: messages, temperature and maxTokens are absent because they are
  // empty or zero.
  EXPECT_EQ(EncodeRelayAsk(seen), R"({"endpoint":"e1","kind":"describe"})");

  // The failure follows a valid list, so the names already received must not come back as a
  // success.
  RelayClient failing("e1", Script({a, Done("no such model", "nomodel"), b}));
  base::Result<Description> f = failing.Describe({});
  ASSERT_FALSE(f.ok());
  EXPECT_TRUE(base::Is(f.error(), ErrNoModel));
  EXPECT_EQ(Brief(f.error()), "The assistant endpoint does not serve that model.");

  // No part arrives here, so the transport's own error has to come back unchanged.
  RelayClient offline("e1", Script({}, ErrDeviceOffline));
  base::Result<Description> o = offline.Describe({});
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), ErrDeviceOffline);
}

}  // namespace
}  // namespace tavry::assist
