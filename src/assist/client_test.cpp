/*
 * Runs Client against a scripted HTTP fake and checks both directions: the requests it sends, and
 * the deltas or error kinds it gives back. A test queues replies with Push, drives the client,
 * mostly through Drain, and then judges the Outcome and what fake.Requests() recorded. Where
 * timing matters, a numbered gate holds the fake at a known step, so that a cancellation or a time
 * limit strikes there, and the gate is opened only after the client has given its result. Failures
 * are told apart by kind with base::Is; their text is compared only where the wording itself
 * matters.
 */
#include "assist/client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "assist/endpoint_client.h"
#include "assist/fake_endpoint_test_util.h"

namespace tavry::assist {
namespace {

using nlohmann::json;
using Script = FakeEndpoint::Script;

// One stream chunk that carries text: Content("Hel") gives
// {"choices":[{"delta":{"content":"Hel"}}]}. The brace depth matters, since nlohmann::json reads a
// list of string-keyed pairs as an object and any other list as an array; one level fewer around
// "delta" would make choices an object.
std::string Content(const std::string& text) {
  return json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump();
}
// Carries a finish reason but no text, so it adds nothing to Outcome::texts.
const char kStop[] = R"({"choices":[{"delta":{},"finish_reason":"stop"}]})";
// Usage comes in a chunk of its own with an empty choices array, so the client can't count on a
// first choice being there.
const char kUsage[] = R"({"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":3}})";

// What one Complete call came to. Texts that arrived before a failure are kept, so texts and err
// can both be filled.
struct Outcome {
  std::vector<std::string> texts;
  std::optional<Delta> done;
  std::optional<base::Error> err;  // Complete's error, or Err() after the stream
};

// Runs one request to its end. A request without messages gets a single user message, so tests
// that don't care about the conversation can leave it out.
Outcome Drain(Client& client, const base::Context& ctx = {}, Request request = {}) {
  Outcome out;
  if (request.messages.empty()) request.messages = {{"user", "hi"}};
  auto stream = client.Complete(ctx, request);
  // No stream exists in this case, so the error comes from the result and Err() is not asked.
  if (!stream.ok()) {
    out.err = stream.error();
    return out;
  }
  while (std::optional<Delta> d = stream->Next()) {
    if (d->done) {
      out.done = d;
    } else {
      out.texts.push_back(d->text);
    }
  }
  // Read only after Next has returned none, because Err() reports on a stream that has ended.
  out.err = client.Err();
  return out;
}

TEST(ClientTest, RequestShape) {
  FakeEndpoint fake;
  for (int i = 0; i < 3; ++i) fake.Push(FakeEndpoint::Events({kStop}));
  // Two trailing slashes and an empty key: the target must still be "/chat/completions", and no
  // Authorization header may be sent.
  Client with_slash(fake.URL() + "//", "", "m1");
  Drain(with_slash);
  Client keyed(fake.URL(), "sk-1", "m2");
  // The extra temperature of 0.5 competes with the 0.7 set in the request below and must win,
  // while top_k is a key the request does not have at all.
  keyed.SetExtra({{"temperature", 0.5}, {"top_k", 40}});
  Drain(keyed, {},
        {.messages = {{"system", "s"}, {"user", "u"}}, .temperature = 0.7f, .max_tokens = 9});
  std::vector<FakeEndpoint::Request> got = fake.Requests();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& r : got) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/chat/completions");
    EXPECT_EQ(r.content_type, "application/json");
  }
  EXPECT_FALSE(got[0].has_authorization);
  json first = json::parse(got[0].body);
  // max_tokens was left at 0, which means that no limit is sent, so the key must be absent and not
  // 0.
  EXPECT_FALSE(first.contains("max_tokens"));
  EXPECT_EQ(first["temperature"], 0);
  EXPECT_EQ(first["stream"], true);
  EXPECT_EQ(first["stream_options"]["include_usage"], true);
  EXPECT_EQ(first["model"], "m1");
  EXPECT_EQ(got[1].authorization, "Bearer sk-1");
  json second = json::parse(got[1].body);
  EXPECT_EQ(second["temperature"], 0.5);
  EXPECT_EQ(second["top_k"], 40);
  EXPECT_EQ(second["max_tokens"], 9);
  EXPECT_EQ(second["messages"][0]["role"], "system");
  EXPECT_EQ(second["messages"][1]["content"], "u");
  // Keys in sorted order.
  EXPECT_LT(got[1].body.find("\"max_tokens\""), got[1].body.find("\"messages\""));
  EXPECT_LT(got[1].body.find("\"stream_options\""), got[1].body.find("\"temperature\""));
}

TEST(ClientTest, StreamsAndFailuresTable) {
  std::string big_body(5000, 'x');
  // One piece of 700 KiB fits under the 1 MiB cap and two (1400 KiB) do not, so the row that uses
  // it expects the first piece to be delivered and the second to end the stream.
  std::string long_text(700 * 1024, 'a');
  struct Case {
    const char* name;
    Script script;
    std::vector<std::string> texts;
    const base::Error* kind;  // null: a Done delta is expected
    std::string detail;       // text the error must hold, when not empty
    std::optional<Usage> usage;
  };
  // Put together from two chunks: the counts 12 and 3 come from kUsage, the finish reason from
  // kStop.
  Usage stop_usage{12, 3, 0, 0, 0, "stop"};
  // The 9 is the reasoning summed over two chunks and two field names: "hmm" (3) in reasoning and
  // "thinks" (6) in reasoning_content.
  Usage length_usage{0, 0, 0, 0, 9, "length"};
  // Entries that begin with \x01 spell out their own stream line, field name and line ending
  // included. The literal is split after \x01 where a hex digit follows, as in "event" or "data",
  // because the escape would otherwise swallow those letters.
  std::vector<Case> cases = {
      {"pieces, stop, usage, done",
       FakeEndpoint::Events({Content("Hel"), Content("lo"), kStop, kUsage, "[DONE]"}),
       {"Hel", "lo"},
       nullptr,
       "",
       stop_usage},
      {"no [DONE] and no finish",
       FakeEndpoint::Events({Content("a")}),
       {"a"},
       &ErrUnreachable,
       "endpoint unreachable: the stream ended before the answer did",
       std::nullopt},
      {"finish without [DONE] is complete",
       FakeEndpoint::Events({Content("a"), kStop}),
       {"a"},
       nullptr,
       "",
       Usage{0, 0, 0, 0, 0, "stop"}},
      {"blanks around [DONE], events and comments skipped",
       FakeEndpoint::Events({"\x01"
                             "event: message\n",
                             "\x01: keep-alive\r\n", Content("a"),
                             "\x01"
                             "data:[DONE]   \r\n"}),
       {"a"},
       nullptr,
       "",
       std::nullopt},
      {"not JSON",
       FakeEndpoint::Events({Content("a"), "{oops"}),
       {"a"},
       &ErrBadReply,
       "",
       std::nullopt},
      {"empty payload",
       FakeEndpoint::Events({"\x01"
                             "data:\n"}),
       {},
       &ErrBadReply,
       "",
       std::nullopt},
      {"a null chunk fills in nothing",
       FakeEndpoint::Events({"null", Content("a"), "[DONE]"}),
       {"a"},
       nullptr,
       "",
       std::nullopt},
      {"reasoning only, length",
       FakeEndpoint::Events({R"({"choices":[{"delta":{"reasoning":"hmm"}}]})",
                             R"({"choices":[{"delta":{"reasoning_content":"thinks"},)"
                             R"("finish_reason":"length"}]})",
                             "[DONE]"}),
       {},
       nullptr,
       "",
       length_usage},
      {"timings",
       FakeEndpoint::Events(
           {R"({"choices":[],"timings":{"prompt_ms":1.5,"predicted_ms":2}})", "[DONE]"}),
       {},
       nullptr,
       "",
       Usage{0, 0, 1.5, 2, 0, ""}},
      {"401 message",
       FakeEndpoint::Status(401, R"({"error":{"message":"bad key"}})"),
       {},
       &ErrUnauthorized,
       "endpoint refused the key: bad key",
       std::nullopt},
      {"403 text error",
       FakeEndpoint::Status(403, R"({"error":"nope"})"),
       {},
       &ErrUnauthorized,
       "endpoint refused the key: nope",
       std::nullopt},
      {"404 MODEL",
       FakeEndpoint::Status(404, "no such MODEL here\n"),
       {},
       &ErrNoModel,
       "endpoint does not serve that model: no such MODEL here",
       std::nullopt},
      {"404 without the word",
       FakeEndpoint::Status(404, " page missing "),
       {},
       &ErrStatus,
       "endpoint answered with a failure status: HTTP 404: page missing",
       std::nullopt},
      {"429",
       FakeEndpoint::Status(429, R"({"error":{"message":"slow down"}})"),
       {},
       &ErrStatus,
       "endpoint answered with a failure status: HTTP 429: slow down",
       std::nullopt},
      {"a long error body is cut",
       FakeEndpoint::Status(500, big_body),
       {},
       &ErrStatus,
       "endpoint answered with a failure status: HTTP 500: " + std::string(4096, 'x'),
       std::nullopt},
      {"a redirect is not followed",
       [] {
         // The Location header makes this a redirect that could be followed; the expected error
         // names the 302 itself.
         Script s = FakeEndpoint::Status(302, "");
         s.headers.push_back({"Location", "http://127.0.0.2:1/steal"});
         return s;
       }(),
       {},
       &ErrRedirected,
       "endpoint answered with a redirect: HTTP 302",
       std::nullopt},
      {"the reply is capped at 1 MiB",
       FakeEndpoint::Events({Content(long_text), Content(long_text), "[DONE]"}),
       {long_text},
       &ErrBadReply,
       "the reply ran past 1 MiB",
       std::nullopt},
      {"a line past 1 MiB",
       FakeEndpoint::Events(
           {Content("a"), std::string("\x01") + "data: " + std::string(kMaxReplyBytes + 10, 'x')}),
       {"a"},
       &ErrUnreachable,
       "a line of the stream ran past 1 MiB",
       std::nullopt},
      {"a cut connection",
       [] {
         Script s = FakeEndpoint::Events({Content("a")});
         // The connection breaks after a whole event, so "a" must still reach the caller before
         // the error does.
         s.steps.push_back(FakeEndpoint::Cut());
         return s;
       }(),
       {"a"},
       &ErrUnreachable,
       "",
       std::nullopt},
  };
  // Each row gets a fresh fake and client, so no reply or error carries over. The loop variable is
  // not const because the script is moved out of it. A failed ASSERT leaves the whole test, and
  // the rows after it do not run.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEndpoint fake;
    fake.Push(std::move(c.script));
    Client client(fake.URL(), "", "m");
    Outcome got = Drain(client);
    EXPECT_EQ(got.texts, c.texts);
    if (c.kind == nullptr) {
      EXPECT_FALSE(got.err) << got.err->Text();
      ASSERT_TRUE(got.done);
      // Presence is compared first, so that the field checks below never read an empty optional.
      ASSERT_EQ(got.done->usage.has_value(), c.usage.has_value());
      if (c.usage) {
        EXPECT_EQ(got.done->usage->prompt_tokens, c.usage->prompt_tokens);
        EXPECT_EQ(got.done->usage->completion_tokens, c.usage->completion_tokens);
        EXPECT_EQ(got.done->usage->prompt_ms, c.usage->prompt_ms);
        EXPECT_EQ(got.done->usage->completion_ms, c.usage->completion_ms);
        EXPECT_EQ(got.done->usage->reasoning_chars, c.usage->reasoning_chars);
        EXPECT_EQ(got.done->usage->finish, c.usage->finish);
      }
      continue;
    }
    EXPECT_FALSE(got.done);
    ASSERT_TRUE(got.err);
    EXPECT_TRUE(base::Is(*got.err, *c.kind)) << got.err->Text();
    if (!c.detail.empty()) {
      EXPECT_NE(got.err->Text().find(c.detail), std::string::npos) << got.err->Text();
    }
    // Neither a failure status nor a redirect may lead to a second request.
    EXPECT_LE(fake.Requests().size(), 1u);
  }
}

TEST(ClientTest, KeyEchoedInAnErrorIsMasked) {
  FakeEndpoint fake;
  fake.Push(FakeEndpoint::Status(401, R"({"error":"bad header Bearer sk-secret-1"})"));
  Client client(fake.URL(), "sk-secret-1", "m");
  Outcome got = Drain(client);
  ASSERT_TRUE(got.err);
  EXPECT_TRUE(base::Is(*got.err, ErrUnauthorized));
  // Only the key is replaced; the words around it stay, so the message remains useful.
  EXPECT_EQ(got.err->Text(), "endpoint refused the key: bad header Bearer ***");
  // Text() shows the error as a whole, so this also searches the single nodes of the error chain,
  // where a wrapped cause could still hold the key.
  auto holds_key = [](const base::ErrorNode& node, const void*) {
    return node.text().find("sk-secret-1") != std::string::npos;
  };
  EXPECT_EQ(base::FindNode(*got.err, holds_key, nullptr), nullptr) << "a cause keeps the key";
}

// A line break in a key would end the Authorization header and begin headers of its own.
TEST(ClientTest, KeyWithALineBreakIsNeverSent) {
  FakeEndpoint fake;
  // A complete answer is queued, so the failure has to come from the client and not from the fake.
  fake.Push(FakeEndpoint::Events({kStop}));
  Client client(fake.URL(), "sk-1\r\nX-Injected: yes", "m");
  Outcome got = Drain(client);
  ASSERT_TRUE(got.err);
  EXPECT_TRUE(base::Is(*got.err, ErrUnreachable)) << got.err->Text();
  // The error that reports the unusable key must not quote it, not even the part before the line
  // break.
  EXPECT_EQ(got.err->Text().find("sk-1"), std::string::npos) << got.err->Text();
  // Describe sends the key too, so it must refuse in the same way.
  auto d = client.Describe({});
  ASSERT_FALSE(d.ok());
  EXPECT_TRUE(base::Is(d.error(), ErrUnreachable));
  EXPECT_TRUE(fake.Requests().empty());
}

TEST(ClientTest, CancelMidStreamEndsWithoutDone) {
  FakeEndpoint fake;
  Script s = FakeEndpoint::Events({Content("a")});
  // Holds back the finishing chunk. If it could arrive before the cancellation, the stream might
  // complete and the test would prove nothing.
  s.steps.push_back(FakeEndpoint::Gate(1));
  s.steps.push_back(FakeEndpoint::Bytes("data: " + std::string(kStop) + "\n\n"));
  fake.Push(std::move(s));
  Client client(fake.URL(), "", "m");
  std::stop_source stop;
  base::Context ctx{stop.get_token()};
  auto stream = client.Complete(ctx, {.messages = {{"user", "hi"}}});
  ASSERT_TRUE(stream.ok());
  std::optional<Delta> first = stream->Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "a");
  // Requested between two reads: the first piece is already delivered, and the next call to Next
  // must return none instead of waiting at the gate.
  stop.request_stop();
  EXPECT_FALSE(stream->Next());
  fake.Open(1);
  ASSERT_TRUE(client.Err());
  EXPECT_TRUE(base::Is(*client.Err(), base::ErrContextCanceled)) << client.Err()->Text();
}

// A reply whose headers wait at gate 1.
Script HeadersAtGate() {
  Script slow = FakeEndpoint::Events({kStop});
  slow.gate_before_headers = 1;
  return slow;
}

TEST(ClientTest, CancelBeforeHeaders) {
  FakeEndpoint fake;
  fake.Push(HeadersAtGate());
  Client client(fake.URL(), "", "m");
  std::stop_source stop;
  // Complete blocks this thread until headers arrive, so another thread has to cancel. It first
  // waits for the request to reach the fake, which places the cancellation in the wait for headers
  // and not before the sending.
  std::thread canceller([&] {
    fake.AwaitRequests(1);
    stop.request_stop();
  });
  auto stream = client.Complete({stop.get_token()}, {.messages = {{"user", "hi"}}});
  canceller.join();
  fake.Open(1);
  ASSERT_FALSE(stream.ok());
  EXPECT_TRUE(base::Is(stream.error(), base::ErrContextCanceled)) << stream.error().Text();
  // The error answers to both kinds, so a caller that treats cancellation differently has to test
  // for it before ErrUnreachable.
  EXPECT_TRUE(base::Is(stream.error(), ErrUnreachable));
}

// An endpoint that accepts the request but sends no headers in time is unreachable; the
// assistant's own client asks for no thinking pass.
TEST(ClientTest, HeadersLateAndTheEndpointClientsFields) {
  FakeEndpoint fake;
  fake.Push(HeadersAtGate());
  Client client(fake.URL(), "", "m");
  HttpLimits limits;
  limits.headers = std::chrono::milliseconds(300);
  client.SetLimits(limits);
  auto stream = client.Complete({}, {.messages = {{"user", "hi"}}});
  fake.Open(1);
  ASSERT_FALSE(stream.ok());
  EXPECT_TRUE(base::Is(stream.error(), ErrUnreachable)) << stream.error().Text();
  // The time that ran out was the client's own header limit of 300 ms, not a deadline of the
  // caller, and the error must not claim otherwise.
  EXPECT_FALSE(base::Is(stream.error(), base::ErrContextDeadline));

  fake.Push(FakeEndpoint::Events({kStop}));
  Endpoint e;
  e.base_url = fake.URL();
  e.model = "m";
  Client endpoint = EndpointClient(e);
  Drain(endpoint);
  const std::vector<FakeEndpoint::Request> got = fake.Requests();
  // The late request above was recorded as well, so the body of the endpoint client is the second
  // one, got[1].
  ASSERT_EQ(got.size(), 2u);
  const nlohmann::json body = nlohmann::json::parse(got[1].body);
  EXPECT_EQ(body["reasoning_effort"], "none");
  EXPECT_EQ(body["chat_template_kwargs"], nlohmann::json({{"enable_thinking", false}}));
}

TEST(ClientTest, AStreamThatFallsSilentEnds) {
  FakeEndpoint fake;
  Script s = FakeEndpoint::Events({Content("a")});
  s.steps.push_back(FakeEndpoint::Gate(1));  // the socket stays open, and nothing comes
  s.steps.push_back(FakeEndpoint::Bytes("data: " + Content("late") + "\n\n"));
  fake.Push(std::move(s));
  Client client(fake.URL(), "", "m");
  HttpLimits limits;
  limits.silence = std::chrono::milliseconds(300);
  client.SetLimits(limits);
  Outcome got = Drain(client);
  fake.Open(1);
  // The gate opens only after Drain has returned, so "late" can't be among the texts.
  EXPECT_EQ(got.texts, std::vector<std::string>{"a"});
  EXPECT_FALSE(got.done);
  ASSERT_TRUE(got.err);
  EXPECT_TRUE(base::Is(*got.err, ErrSilent)) << got.err->Text();
  // Silence has a kind of its own: the endpoint was reached and had begun to answer.
  EXPECT_FALSE(base::Is(*got.err, ErrUnreachable)) << got.err->Text();
  EXPECT_EQ(got.err->Text(), "endpoint fell silent: nothing came for 300 ms");
}

TEST(ClientTest, EndlessStreamStopsAtTheCap) {
  FakeEndpoint fake;
  Script s = FakeEndpoint::Events({});
  // The fake never stops by itself, so Drain returns only because of the cap. At 4000 bytes a
  // piece, 262 pieces (1,048,000 bytes) fit into 1,048,576 and the next one would run past it.
  s.steps.push_back(FakeEndpoint::Endless("data: " + Content(std::string(4000, 'z')) + "\n\n"));
  fake.Push(std::move(s));
  Client client(fake.URL(), "", "m");
  Outcome got = Drain(client);
  ASSERT_TRUE(got.err);
  EXPECT_TRUE(base::Is(*got.err, ErrBadReply));
  size_t total = 0;
  for (const auto& t : got.texts) total += t.size();
  EXPECT_LE(total, kMaxReplyBytes);
}

TEST(ClientTest, Describe) {
  FakeEndpoint fake;
  // Replies are used in the order they are pushed, one for each Describe call below. The ids are
  // out of alphabetical order to show that the endpoint's order is kept.
  fake.Push(FakeEndpoint::Status(200, R"({"object":"list","data":[{"id":"b"},{"id":"a"}]})"));
  fake.Push(FakeEndpoint::Status(200, R"({"models":[]})"));
  fake.Push(FakeEndpoint::Status(401, R"({"error":"no"})"));
  // Valid JSON padded with blanks beyond kMaxReplyBytes, so its size is the only thing wrong with
  // it.
  fake.Push(FakeEndpoint::Status(
      200, R"({"data":[)" + std::string(kMaxReplyBytes, ' ') + R"({"id":"late"}]})"));
  Client client(fake.URL() + "/", "k", "m");
  auto d = client.Describe({});
  ASSERT_TRUE(d.ok()) << d.error().Text();
  EXPECT_EQ(d->models, (std::vector<std::string>{"b", "a"}));
  EXPECT_GT(d->latency.count(), 0);
  auto bad = client.Describe({});
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(base::Is(bad.error(), ErrBadReply));
  auto refused = client.Describe({});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), ErrUnauthorized));
  auto too_long = client.Describe({});
  ASSERT_FALSE(too_long.ok());
  EXPECT_TRUE(base::Is(too_long.error(), ErrBadReply)) << too_long.error().Text();
  std::vector<FakeEndpoint::Request> got = fake.Requests();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].target, "/models");
  EXPECT_EQ(got[0].authorization, "Bearer k");
  // A GET has no body, so it names no content type.
  EXPECT_EQ(got[0].content_type, "");
}

TEST(ClientTest, UnreachableEndpoint) {
  // The fake is destroyed at the end of the inner block, which leaves a well-formed URL with no
  // fake behind it.
  std::string url;
  {
    FakeEndpoint gone;
    url = gone.URL();
  }
  Client client(url, "", "m");
  Outcome got = Drain(client);
  ASSERT_TRUE(got.err);
  EXPECT_TRUE(base::Is(*got.err, ErrUnreachable));
  auto d = client.Describe({});
  ASSERT_FALSE(d.ok());
  EXPECT_TRUE(base::Is(d.error(), ErrUnreachable));
}

}  // namespace
}  // namespace tavry::assist
