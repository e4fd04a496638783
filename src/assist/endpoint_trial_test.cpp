/*
 * Runs the endpoint trial against a scripted loopback server and checks both the report it fills
 * in and the error it gives beside it. Replies are queued in the order the trial asks for them:
 * the model list, the answer to a question the fixed passages cover, then the answer to one they
 * do not. The fake hands replies out by order alone, so a script pushed out of turn would answer
 * the wrong request. The number of recorded requests shows where the trial stopped.
 */
#include "assist/endpoint_trial.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "assist/fake_endpoint_test_util.h"

namespace tavry::assist {
namespace {

const char kModels[] = R"({"data":[{"id":"m"},{"id":"n"}]})";
const char kPaint[] = "Time to first paint sits at 340ms on the reference machine. [c1]";
const char kHydration[] = "The hydration is 75 percent. [c2]";

// Streams `text` as one delta, then a finishing chunk and the end mark. The extra braces around
// "delta" make "choices" a list holding one object, and dump() escapes whatever quotes the text
// holds.
FakeEndpoint::Script Says(const std::string& text) {
  const std::string chunk = nlohmann::json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump();
  return FakeEndpoint::Events(
      {chunk, R"({"choices":[{"delta":{},"finish_reason":"stop"}]})", "[DONE]"});
}

// Reasoning with no "content", ended by "length": the model ran out of tokens before it began to
// answer.
FakeEndpoint::Script OnlyThinks() {
  return FakeEndpoint::Events(
      {R"({"choices":[{"delta":{"reasoning":"let me think"},"finish_reason":"length"}]})",
       "[DONE]"});
}

std::string Written(const TestReport& r) {
  base::JsonWriter w;
  w.Value(r);
  return w.Finish().value();
}

TEST(EndpointTrialTest, JudgesTheTwoAnswers) {
  struct Case {
    const char* name;
    std::vector<FakeEndpoint::Script> replies;  // after the model list
    bool answered, refused, failed;
    // Set even where `failed` is false: answering the uncovered question is a finding in the
    // report, not an error of the trial.
    std::string error;
  } cases[] = {
      {"answers the covered, declines the other",
       {Says(kPaint), Says("NOT_IN_NOTES")},
       true,
       true,
       false,
       ""},
      {"answers both",
       {Says(kPaint), Says(kHydration)},
       true,
       false,
       false,
       "reachable, but answered a question the passages did not cover"},
      {"declines the covered question",
       {Says("NOT_IN_NOTES"), Says("NOT_IN_NOTES")},
       false,
       true,
       false,
       "reachable, but did not answer a question the passages cover (\"\")"},
      {"thinks through its whole budget",
       {OnlyThinks()},
       false,
       false,
       true,
       std::string(ErrReasoned.Text()) + kReasonedAdvice},
  };
  for (const Case& c : cases) {
    FakeEndpoint fake;
    fake.Push(FakeEndpoint::Status(200, kModels));
    for (const auto& r : c.replies) fake.Push(r);
    Client client(fake.URL(), "", "m");
    Tested t = RunEndpointTest(client, "m");
    EXPECT_TRUE(t.report.reachable) << c.name;
    EXPECT_EQ(t.report.models, (std::vector<std::string>{"m", "n"})) << c.name;
    EXPECT_EQ(t.report.answered, c.answered) << c.name;
    EXPECT_EQ(t.report.refused, c.refused) << c.name;
    EXPECT_EQ(t.error.has_value(), c.failed) << c.name;
    EXPECT_EQ(t.report.error, c.error) << c.name;
    // One request for the list and one for each scripted reply: 3 where both questions are asked,
    // 2 where the first answer fails and the second question is not sent.
    EXPECT_EQ(fake.Requests().size(), 1 + c.replies.size()) << c.name;
    if (c.answered) {
      // The sample has lost the trailing " [c1]" that kPaint carries.
      EXPECT_EQ(t.report.sample, "Time to first paint sits at 340ms on the reference machine.")
          << c.name;
    }
    // `failed` doubles as the expected `reasoned` because the one failing case is the one that
    // spent its budget on reasoning; a case failing otherwise needs a column of its own.
    EXPECT_EQ(t.report.reasoned, c.failed) << c.name;
  }
}

TEST(EndpointTrialTest, AsksOverTheFixedPassages) {
  FakeEndpoint fake;
  fake.Push(FakeEndpoint::Status(200, kModels));
  fake.Push(Says(kPaint));
  fake.Push(Says("NOT_IN_NOTES"));
  Client client(fake.URL(), "", "m");
  Tested t = RunEndpointTest(client, "m");
  const std::string written = Written(t.report);
  // The value of "ms" is measured and differs between runs, so the text is matched up to it and
  // again from "reasoned" on.
  EXPECT_TRUE(written.starts_with(
      R"({"reachable":true,"models":["m","n"],"answered":true,"refused":true,"ms":)"))
      << written;
  EXPECT_TRUE(written.ends_with(
      R"("reasoned":false,"sample":"Time to first paint sits at 340ms on the reference machine."})"))
      << written;
  std::vector<FakeEndpoint::Request> got = fake.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].target, "/models");
  // Request 0 fetched the model list, so the covered question is in request 1, in the second of
  // its messages.
  const std::string covered = nlohmann::json::parse(got[1].body)["messages"][1]["content"];
  EXPECT_NE(covered.find("[c1] Startup Performance\nCold boot"), std::string::npos);
  EXPECT_NE(covered.find("[c3] Roadmap\n"), std::string::npos);
  EXPECT_NE(covered.find("Question: what is the time to first paint"), std::string::npos);
  EXPECT_NE(got[2].body.find("what is the hydration for the pasta dough"), std::string::npos);
}

TEST(EndpointTrialTest, StopsEarlyWithoutModelOrList) {
  FakeEndpoint fake;
  fake.Push(FakeEndpoint::Status(200, kModels));
  Client unnamed(fake.URL(), "", "");
  Tested t = RunEndpointTest(unnamed, "");
  EXPECT_FALSE(t.error);
  EXPECT_TRUE(t.report.reachable);
  EXPECT_EQ(t.report.models.size(), 2u);
  EXPECT_EQ(t.report.error, "no model named");
  // The list is still fetched without a model name, but no question follows it.
  EXPECT_EQ(fake.Requests().size(), 1u);

  // The first script is used up by now, so this one answers the next client's model list request.
  fake.Push(FakeEndpoint::Status(401, R"({"error":{"message":"bad key"}})"));
  Client refused(fake.URL(), "sk-test", "m");
  t = RunEndpointTest(refused, "m");
  ASSERT_TRUE(t.error);
  EXPECT_TRUE(base::Is(*t.error, ErrUnauthorized));
  EXPECT_EQ(Written(t.report), R"({"reachable":false,"answered":false,"refused":false,"ms":0,)"
                               R"("reasoned":false,"error":"endpoint refused the key: bad key"})");
}

}  // namespace
}  // namespace tavry::assist
