/*
 * Checks the re-ranker from its input arrays up to scores from a real session. The fixture writes
 * a tokenizer and a two-wide head that passes on the tanh of one scaled value, so Expected can
 * recompute a pair's score from its token ids alone. The remaining tests cover closing, TryScore
 * during a long Score on another thread, and files New must refuse.
 */
#include "embed/onnxembed/reranker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavry::embed::onnxembed {
namespace {

using ::testing::ElementsAre;

TEST(RerankInputsTest, PaddingAndPositions) {
  // The shorter sequence gets two padding cells to reach six, and the second row starts at index 6
  // of each flat array.
  RerankInputs in = MakeRerankInputs({{0, 7, 8, 2}, {0, 5, 6, 9, 9, 2}});
  EXPECT_EQ(in.batch, 2u);
  EXPECT_EQ(in.seq, 6u);
  EXPECT_THAT(std::vector<int64_t>(in.ids.begin(), in.ids.begin() + 6),
              ElementsAre(0, 7, 8, 2, 1, 1));
  EXPECT_THAT(std::vector<int64_t>(in.mask.begin(), in.mask.begin() + 6),
              ElementsAre(1, 1, 1, 1, 0, 0));
  EXPECT_THAT(std::vector<int64_t>(in.positions.begin(), in.positions.begin() + 6),
              ElementsAre(2, 3, 4, 5, 1, 1));
  EXPECT_THAT(std::vector<int64_t>(in.positions.begin() + 6, in.positions.end()),
              ElementsAre(2, 3, 4, 5, 6, 7));
  EXPECT_THAT(in.types, ::testing::Each(0));
  // A sequence with no tokens still gets one column.
  EXPECT_EQ(MakeRerankInputs({{}}).seq, 1u);
}

// Appends the float's four bytes in host order, the order in which LoadRerankHead copies them
// back.
void PutF32(std::string& out, float v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}

class RerankerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/reranker-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Ids follow the list order: <s> 0, <pad> 1, </s> 2, <unk> 3, ▁ 4, a 5, b 6, c 7, ▁a 8. The
    // text is also kept in a member because Expected loads a second tokenizer from it.
    tokenizer_ =
        R"({"added_tokens":[{"id":0,"content":"<s>"},{"id":2,"content":"</s>"}],)"
        R"("model":{"type":"Unigram","unk_id":3,"vocab":[["<s>",0],["<pad>",0],["</s>",0],)"
        R"(["<unk>",0],["\u2581",-1],["a",-1],["b",-1.5],["c",-2],["\u2581a",-1.2]]}})";
    std::ofstream(dir_ + "/tokenizer.json") << tokenizer_;
    // dims 2: z = (0.01 × the first token's first value, 0); score = tanh(z0).
    std::string head = "TAVRYRH1";
    // The explicit length is needed because the bytes contain zeros, at which a plain append would
    // stop.
    head.append("\x02\x00\x00\x00", 4);
    // Nine floats for width 2, in file order: four weights, two biases, two output weights and the
    // output bias. Only the first weight and the first output weight are not zero.
    for (float v : {0.01f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) PutF32(head, v);
    std::ofstream(dir_ + "/head.bin", std::ios::binary) << head;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<Reranker> NewOk() {
    auto r = Reranker::New(TAVRY_ONNXRUNTIME_LIB, std::string(TAVRY_TEST_MODELS) + "/reranker.ort",
                           dir_ + "/tokenizer.json", dir_ + "/head.bin", "rerank-test", 0, 1, true);
    if (!r.ok()) ADD_FAILURE() << r.error().Text();
    return r.ok() ? std::move(r).value() : nullptr;
  }

  // What the test model and head make of a pair: tanh(0.01 × the mean of its ids).
  float Expected(std::string_view q, std::string_view p) {
    std::istringstream in(tokenizer_);
    // 256 is what New makes of the max_seq of 0 that NewOk passes, so both sides cut a pair at the
    // same length.
    XLMRTokenizer tok = LoadXLMR(in, 256).value();
    std::vector<int32_t> ids = tok.EncodePair(q, p);
    double sum = 0;
    for (int32_t id : ids) sum += id;
    // The mean is rounded to float as the model's output is, and tanh is then taken in double as
    // in the head. Ids with a mean of 4 give tanh(0.04), about 0.03998.
    return static_cast<float>(std::tanh(0.01 * static_cast<float>(sum / ids.size())));
  }

  std::string dir_;
  std::string tokenizer_;
};

TEST_F(RerankerTest, ScoresEachPairFromItsFirstToken) {
  auto r = NewOk();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ModelID(), "rerank-test");
  std::vector<std::string> passages = {"a b", "c c c c", ""};
  auto scores = r->Score("a", passages);
  ASSERT_TRUE(scores.ok()) << scores.error().Text();
  ASSERT_EQ(scores->size(), 3u);
  for (size_t i = 0; i < passages.size(); ++i) {
    // EXPECT_FLOAT_EQ allows 4 units in the last place, which absorbs the difference between 0.01f
    // in the head and 0.01 in Expected.
    EXPECT_FLOAT_EQ((*scores)[i], Expected("a", passages[i])) << passages[i];
  }
  // Guards against a score that ignores the passage.
  EXPECT_NE((*scores)[0], (*scores)[1]);
  auto none = r->Score("a", {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  ASSERT_TRUE(r->Close().ok());
  EXPECT_TRUE(r->Close().ok());
  auto closed = r->Score("a", {});
  ASSERT_FALSE(closed.ok());
  EXPECT_TRUE(base::Is(closed.error(), ErrNoModel));
  // After Close the answer is an error, not the empty optional that means busy.
  auto tried = r->TryScore("a", {"b"});
  EXPECT_FALSE(tried.ok());
}

TEST_F(RerankerTest, TryScoreDoesNotWaitForARunningScore) {
  auto r = NewOk();
  ASSERT_NE(r, nullptr);
  // Long enough that the scorer still holds the mutex when this thread tries it.
  std::vector<std::string> many(20000, "a b c");
  std::atomic<bool> done{false};
  std::thread scorer([&] {
    EXPECT_TRUE(r->Score("a", many).ok());
    done = true;
  });
  bool saw_busy = false;
  // Tries that get in before the scorer has the lock return a score and the loop goes on; `done`
  // ends it if no try ever finds the lock taken.
  while (!done && !saw_busy) {
    auto t = r->TryScore("a", {"b"});
    ASSERT_TRUE(t.ok());
    saw_busy = !t->has_value();
  }
  scorer.join();
  EXPECT_TRUE(saw_busy);
  // With the scorer joined nothing else uses the mutex, so a value is expected.
  auto after = r->TryScore("a", {"b"});
  ASSERT_TRUE(after.ok() && after->has_value());
}

TEST_F(RerankerTest, MissingFiles) {
  EXPECT_FALSE(Reranker::New(TAVRY_ONNXRUNTIME_LIB,
                             std::string(TAVRY_TEST_MODELS) + "/reranker.ort", dir_ + "/none.json",
                             dir_ + "/head.bin", "x", 0, 1, true)
                   .ok());
  // The file exists but holds JSON, so it fails the magic check, before New gets to opening a
  // session.
  auto no_head =
      Reranker::New(TAVRY_ONNXRUNTIME_LIB, std::string(TAVRY_TEST_MODELS) + "/reranker.ort",
                    dir_ + "/tokenizer.json", dir_ + "/tokenizer.json", "x", 0, 1, true);
  ASSERT_FALSE(no_head.ok());
  EXPECT_EQ(no_head.error().Text(), "embed: not a reranker head");
}

}  // namespace
}  // namespace tavry::embed::onnxembed
