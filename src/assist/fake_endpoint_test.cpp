/*
 * Runs the official client as a Node child process against the fake, then checks the JSON it
 * printed and the requests the fake recorded.
 */
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "assist/fake_endpoint_test_util.h"

namespace tavry::assist {
namespace {

// The official OpenAI client reads a stream and a model list from the fake as it would from a
// real server.
TEST(FakeEndpointTest, OfficialClientUnderstandsIt) {
  // Relative to the working directory, so a run started elsewhere skips the test instead of
  // failing it.
  const std::filesystem::path dir = "openai_check";
  if (!std::filesystem::exists(dir / "node_modules/openai")) {
    GTEST_SKIP() << "the pinned client is not installed: npm ci in src/assist/openai_check";
  }
  FakeEndpoint fake;
  // The text is split as "Hel" and "lo" to show that the pieces arrive apart, and the usage comes
  // in a last chunk whose "choices" is empty.
  fake.Push(FakeEndpoint::Events(
      {R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"check-model",)"
       R"("choices":[{"index":0,"delta":{"role":"assistant","content":"Hel"},"finish_reason":null}]})",
       R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"check-model",)"
       R"("choices":[{"index":0,"delta":{"content":"lo"},"finish_reason":"stop"}]})",
       R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"check-model",)"
       R"("choices":[],"usage":{"prompt_tokens":5,"completion_tokens":2,"total_tokens":7}})",
       "[DONE]"}));
  fake.Push(FakeEndpoint::Status(
      200,
      R"({"object":"list","data":[{"id":"m1","object":"model"},{"id":"m2","object":"model"}]})"));

  // Joining stderr to stdout puts Node's error text into the failure messages below. It also means
  // that a warning printed by a successful run would spoil the JSON.
  std::string command = "node " + (dir / "check.mjs").string() + " " + fake.URL() + "/v1 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string printed;
  char buf[4096];
  // Reads to the end of the output before pclose, so the child cannot block on a full pipe while
  // it is being waited for.
  for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) printed.append(buf, n);
  ASSERT_EQ(pclose(out), 0) << printed;

  // Without exceptions, unreadable output becomes a discarded value, which is_object() turns down,
  // and the test prints it.
  nlohmann::json got = nlohmann::json::parse(printed, nullptr, false);
  ASSERT_TRUE(got.is_object()) << printed;
  EXPECT_EQ(got["texts"], nlohmann::json({"Hel", "lo"}));
  EXPECT_EQ(got["finish"], "stop");
  EXPECT_EQ(got["usage"]["completion_tokens"], 2);
  EXPECT_EQ(got["models"], nlohmann::json({"m1", "m2"}));
  std::vector<FakeEndpoint::Request> requests = fake.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].authorization, "Bearer sk-check");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/v1/models");
}

}  // namespace
}  // namespace tavry::assist
