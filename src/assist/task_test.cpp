/*
 * Checks how Runner::Run sets errors, timings and the done flag when a reply is all reasoning,
 * endless, cancelled, refused or cut off. Most cases script a fake endpoint behind a real Client,
 * whose replies are used in the order they were pushed; the endless reply comes from a Provider
 * written here. Collected records what reached the sink, which shows that closing results arrive
 * even when Run returns an error.
 */
#include "assist/task.h"

#include <gtest/gtest.h>

#include "assist/answer.h"
#include "assist/fake_endpoint_test_util.h"

namespace tavry::assist {
namespace {

// The default sink captures this object's address, so a copied or moved Collected would still push
// into the original's results.
struct Collected {
  std::vector<Result> results;
  SinkFunc sink{[this](const Result& r) { results.push_back(r); }};
};

// Its id, 1, is what the marker [c1] in a scripted reply refers to.
std::vector<Passage> OnePassage() {
  return {{1, "a.md", "Hotel", 0, 9, "The hotel is near Termini station."}};
}

// The two replies differ only in finish_reason: "length" gives ErrReasoned, while "stop" is no
// error and ends in a refused summary.
TEST(RunnerTest, ReasonedReplyIsAnErrorWithDone) {
  FakeEndpoint fake;
  fake.Push(FakeEndpoint::Events(
      {R"({"choices":[{"delta":{"reasoning":"let me think"},"finish_reason":"length"}]})",
       "[DONE]"}));
  fake.Push(FakeEndpoint::Events(
      {R"({"choices":[{"delta":{"reasoning":"let me think"},"finish_reason":"stop"}]})",
       "[DONE]"}));
  Client client(fake.URL(), "", "m");
  Runner runner(client);
  AnswerTask task("where", OnePassage());
  Collected c;
  Ran ran = runner.Run({}, task, c.sink);
  ASSERT_TRUE(ran.error);
  EXPECT_TRUE(base::Is(*ran.error, ErrReasoned));
  EXPECT_TRUE(ran.stats.done);
  // "let me think" has 12 characters, spaces included.
  EXPECT_EQ(ran.stats.usage.reasoning_chars, 12);
  ASSERT_EQ(c.results.size(), 2u);  // the refusal and the summary were still emitted
  EXPECT_TRUE(std::holds_alternative<Summary>(c.results.back()));
  EXPECT_GT(ran.stats.first.count(), 0);

  Collected stop;
  Ran stopped = runner.Run({}, task, stop.sink);
  EXPECT_FALSE(stopped.error) << stopped.error->Text();
  EXPECT_TRUE(std::get<Summary>(stop.results.back()).refused);

  // The request carried the task's limit at temperature 0.
  std::vector<FakeEndpoint::Request> got = fake.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].body.find("\"max_tokens\":1500"), std::string::npos);
  EXPECT_NE(got[0].body.find("\"temperature\":0"), std::string::npos);
}

// A provider that never ends its reply, as a relay through another device might: one sentence
// left open by "[" and then more text, piece after piece.
class EndlessProvider : public Provider {
 public:
  class Source : public DeltaSource {
   public:
    // The counter belongs to the provider, because Run destroys the stream before the test reads
    // the count.
    explicit Source(size_t& pulled) : pulled_(pulled) {}
    std::optional<Delta> Next() override {
      ++pulled_;
      // The open bracket comes only in the first piece; each later one is 64 KiB of plain text, so
      // the sentence never closes.
      return Delta{pulled_ == 1 ? "It is [" : std::string(64 << 10, 'x'), false, std::nullopt};
    }

   private:
    size_t& pulled_;
  };
  base::Result<DeltaStream> Complete(const base::Context&, const Request&) override {
    return DeltaStream(std::make_unique<Source>(pulled));
  }
  base::Result<Description> Describe(const base::Context&) override { return Description{}; }
  std::optional<base::Error> Err() const override { return std::nullopt; }
  size_t pulled = 0;
};

TEST(RunnerTest, AReplyIsReadNoFurtherThanTheClientsCap) {
  EndlessProvider provider;
  Runner runner(provider);
  Collected c;
  Ran ran = runner.Run({}, AnswerTask("where", OnePassage()), c.sink);
  ASSERT_TRUE(ran.error);
  EXPECT_TRUE(base::Is(*ran.error, ErrBadReply)) << ran.error->Text();
  EXPECT_FALSE(ran.stats.done);
  // With a cap of 1 MiB the bound is 16 + 2 = 18. Run needs 17 pulls: the 7 bytes of the opening
  // piece and 16 pieces of 64 KiB come to 7 bytes over the cap.
  EXPECT_LE(provider.pulled, kMaxReplyBytes / (64 << 10) + 2);
  ASSERT_FALSE(c.results.empty());
  EXPECT_TRUE(std::holds_alternative<Summary>(c.results.back()));
}

// The sink cancels the run from inside Emit, while the reply is still unfinished.
TEST(RunnerTest, CancelledAfterFinishResults) {
  FakeEndpoint fake;
  FakeEndpoint::Script s = FakeEndpoint::Events(
      {R"({"choices":[{"delta":{"content":"The hotel is near Termini station. [c1] More"}}]})"});
  // The gate is opened only after Run has returned, so it is the cancel that must end the run, not
  // the end of the reply.
  s.steps.push_back(FakeEndpoint::Gate(1));
  fake.Push(std::move(s));
  Client client(fake.URL(), "", "m");
  Runner runner(client);
  AnswerTask task("where", OnePassage());
  std::stop_source stop;
  Collected c;
  c.sink = SinkFunc([&](const Result& r) {
    c.results.push_back(r);
    stop.request_stop();  // cancelled as soon as the first sentence is out
  });
  Ran ran = runner.Run({stop.get_token()}, task, c.sink);
  fake.Open(1);
  ASSERT_TRUE(ran.error);
  EXPECT_TRUE(base::Is(*ran.error, base::ErrContextCanceled));
  EXPECT_FALSE(ran.stats.done);
  // The kept sentence came from Feed and the summary from Finish, after the cancel; the trailing
  // "More" gives no sentence.
  ASSERT_EQ(c.results.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Sentence>(c.results[0]));
  EXPECT_EQ(std::get<Summary>(c.results[1]).sentences, 1);
}

// A provider whose stream gives nothing and whose parser gives nothing: no first result.
class SilentTask : public Task {
 public:
  int MaxTokens() const override { return 5; }
  std::vector<Message> Messages() const override { return {{"user", "x"}}; }
  std::unique_ptr<Parser> NewParser() const override {
    struct Quiet : Parser {
      std::vector<Result> Feed(std::string_view) override { return {}; }
      // Leaves out even the Summary, so nothing can set the time of the first result.
      std::vector<Result> Finish() override { return {}; }
    };
    return std::make_unique<Quiet>();
  }
};

TEST(RunnerTest, FirstIsZeroWithoutResultAndFailuresPassThrough) {
  FakeEndpoint fake;
  fake.Push(FakeEndpoint::Events({R"({"choices":[],"usage":{"prompt_tokens":3}})", "[DONE]"}));
  fake.Push(FakeEndpoint::Status(401, "no"));
  // No "[DONE]" follows the text, so the reply counts as cut: an error, and done stays false.
  fake.Push(FakeEndpoint::Events({R"({"choices":[{"delta":{"content":"cut"}}]})"}));
  Client client(fake.URL(), "", "m");
  Runner runner(client);
  Collected c;
  Ran quiet = runner.Run({}, SilentTask(), c.sink);
  EXPECT_FALSE(quiet.error);
  // Zero here means that no result came, while the total is still measured.
  EXPECT_EQ(quiet.stats.first.count(), 0);
  EXPECT_EQ(quiet.stats.usage.prompt_tokens, 3);
  EXPECT_GT(quiet.stats.total.count(), 0);
  Ran refused = runner.Run({}, SilentTask(), c.sink);
  ASSERT_TRUE(refused.error);
  EXPECT_TRUE(base::Is(*refused.error, ErrUnauthorized));
  Ran cut = runner.Run({}, SilentTask(), c.sink);
  ASSERT_TRUE(cut.error);
  EXPECT_TRUE(base::Is(*cut.error, ErrUnreachable));
  EXPECT_FALSE(cut.stats.done);
}

}  // namespace
}  // namespace tavry::assist
