/*
 * Runs the ONNX embedder against model files whose vectors can be worked out by hand. The model
 * gives each token id v the row 10 v + k, so a text's vector is the mean of the rows of its ids,
 * special tokens included. The fixture writes two tokenizers to a fresh directory, Base points a
 * Config at one of them and NewOk opens it; tests that expect a refusal call New themselves. The
 * later tests cover token counts, model ids, refused configurations and Close, first when idle and
 * then under load.
 */
#include "embed/onnxembed/embedder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tavry::embed::onnxembed {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

std::string Model(const char* name) { return std::string(TAVRY_TEST_MODELS) + "/" + name; }

class EmbedderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/onnxembed-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // ids: [PAD] 0, [UNK] 1, [CLS] 2, [SEP] 3, a 4, b 5, c 6.
    std::ofstream(dir_ + "/vocab.txt") << "[PAD]\n[UNK]\n[CLS]\n[SEP]\na\nb\nc\n";
    // The upper-case name exercises the any-case match on ".json". Ids are positions in the vocab
    // list, so ▁ is 3 and a is 4. Each ofstream is a temporary that closes at the end of its
    // statement, so the bytes are on file before a test opens them.
    std::ofstream(dir_ + "/TOKENIZER.JSON")
        << R"({"added_tokens":[{"id":1,"content":"<s>"},{"id":2,"content":"</s>"}],)"
        << R"("model":{"type":"Unigram","unk_id":0,"vocab":[["<unk>",0],["<s>",0],["</s>",0],)"
        << R"(["\u2581",-1],["a",-1]]}})";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Config Base(const char* model = "embedder.ort") {
    Config c;
    c.library_path = TAVRY_ONNXRUNTIME_LIB;
    c.model_path = Model(model);
    c.tokenizer_path = dir_ + "/vocab.txt";
    c.query_prefix = "query: ";
    c.passage_prefix = "passage: ";
    return c;
  }

  // Fatal gtest assertions need a void function, so a failure is recorded here and null returned.
  // Callers must therefore check for null before using the embedder.
  std::unique_ptr<Embedder> NewOk(const Config& c) {
    auto e = Embedder::New(c);
    if (!e.ok()) ADD_FAILURE() << e.error().Text();
    return e.ok() ? std::move(e).value() : nullptr;
  }

  std::string dir_;
};

TEST_F(EmbedderTest, PaddedBatchesPoolRealTokensOnly) {
  auto e = NewOk(Base());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Dims(), 4);
  EXPECT_THAT(e->ModelID(), MatchesRegex("onnx-[0-9a-f]{16}-4"));
  EXPECT_EQ(e->GetPrefixes().query, "query: ");
  // [CLS] a [SEP] beside [CLS] a b c [SEP]: rows 2, 4, 3 and 2, 4, 5, 6, 3 of E[v][k] = 10 v + k.
  auto v = e->Embed({"a", "a b c"});
  ASSERT_TRUE(v.ok()) << v.error().Text();
  ASSERT_EQ(v->size(), 2u);
  EXPECT_THAT((*v)[0], ElementsAre(30, 31, 32, 33));
  EXPECT_THAT((*v)[1], ElementsAre(40, 41, 42, 43));
  // A single text needs no padding: [CLS] b [SEP] is rows 2, 5, 3, whose mean is 10 / 3, so value
  // k is 100 / 3 + k.
  auto tried = e->TryEmbed({"b"});
  ASSERT_TRUE(tried.ok() && tried->has_value());
  EXPECT_THAT((**tried)[0],
              ElementsAre(100.0f / 3, 100.0f / 3 + 1, 100.0f / 3 + 2, 100.0f / 3 + 3));
}

TEST_F(EmbedderTest, TokenizersAndCounts) {
  auto wordpiece = NewOk(Base());
  ASSERT_NE(wordpiece, nullptr);
  EXPECT_EQ(wordpiece->CountTokens(""), 0);
  EXPECT_EQ(wordpiece->CountTokens("a b"), 2);
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += "a ";
  // Base leaves max_len at 0, which means 256; less the two special tokens, 254 of the 400 remain.
  EXPECT_EQ(wordpiece->CountTokens(long_text), 254);

  Config c = Base();
  c.tokenizer_path = dir_ + "/TOKENIZER.JSON";
  auto unigram = NewOk(c);
  ASSERT_NE(unigram, nullptr);
  // The vocabulary has no joined "▁a" piece, so the word-start mark and the letter count
  // separately.
  EXPECT_EQ(unigram->CountTokens("a"), 2);  // ▁ a
}

TEST_F(EmbedderTest, ModelIDFollowsTheFileAndTheWidth) {
  auto plain = NewOk(Base());
  ASSERT_NE(plain, nullptr);
  // The same table with E[15][3] = 154 instead of 153.
  std::ifstream in(Model("embedder.ort"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  float from = 153, to = 154;
  std::string needle(reinterpret_cast<const char*>(&from), 4);
  // Searches for the float's raw bytes and overwrites them with four others, so the file keeps its
  // length and every offset inside it.
  size_t at = bytes.find(needle);
  ASSERT_NE(at, std::string::npos);
  std::memcpy(bytes.data() + at, &to, 4);
  std::ofstream(dir_ + "/changed.ort", std::ios::binary) << bytes;
  Config changed = Base();
  changed.model_path = dir_ + "/changed.ort";
  auto other = NewOk(changed);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->ModelID(), plain->ModelID());

  // The same file with a declared width of 8: the signature is used because inputs, output and
  // dims are all set.
  Config wider = Base();
  wider.inputs = {"input_ids", "attention_mask", "token_type_ids"};
  wider.output = "last_hidden_state";
  wider.dims = 8;
  auto declared = NewOk(wider);
  ASSERT_NE(declared, nullptr);
  // 22 characters are "onnx-" (5), the hash digits (16) and the second dash (1), so the two ids
  // differ only in the width after them.
  EXPECT_EQ(declared->ModelID().substr(0, 22), plain->ModelID().substr(0, 22));
  EXPECT_NE(declared->ModelID(), plain->ModelID());
}

TEST_F(EmbedderTest, Refusals) {
  Config huge = Base();
  huge.inputs = {"input_ids", "attention_mask", "token_type_ids"};
  huge.output = "last_hidden_state";
  huge.dims = 5000;
  auto e = Embedder::New(huge);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().Text(), "onnxembed: implausible width 5000");

  auto flat = Embedder::New(Base("matrix.ort"));
  ASSERT_FALSE(flat.ok());
  EXPECT_EQ(flat.error().Text(), "onnxembed: model does not return a [batch, seq, dims] tensor");

  Config no_tokenizer = Base();
  no_tokenizer.tokenizer_path = dir_ + "/none.txt";
  EXPECT_FALSE(Embedder::New(no_tokenizer).ok());

  // An input the embedder cannot supply does not stop New; the error comes from the first Embed.
  auto extra = NewOk(Base("extra.ort"));
  ASSERT_NE(extra, nullptr);
  auto r = extra->Embed({"a"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(),
            "onnxembed: model wants an input this does not supply: \"pixel_mask\"");
}

TEST_F(EmbedderTest, AfterClose) {
  auto e = NewOk(Base());
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Close().ok());
  EXPECT_TRUE(e->Close().ok());
  // An empty batch succeeds even on a closed embedder, while one text is enough to get ErrNoModel.
  auto none = e->Embed({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto one = e->Embed({"a"});
  ASSERT_FALSE(one.ok());
  EXPECT_TRUE(base::Is(one.error(), ErrNoModel));
  EXPECT_EQ(one.error().Text(), "embed: no model available");
}

TEST_F(EmbedderTest, CloseWhileEightThreadsEmbed) {
  auto e = NewOk(Base());
  ASSERT_NE(e, nullptr);
  std::atomic<int> started{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread embeds until Close stops it. ErrNoModel is the one error accepted as the end;
    // another error or a wrong vector is counted in `wrong`. "c" is one token shorter than "a b",
    // so padding is in play on each run.
    threads.emplace_back([&] {
      bool counted = false;
      while (true) {
        auto v = e->Embed({"a b", "c"});
        if (!v.ok()) {
          if (!base::Is(v.error(), ErrNoModel)) ++wrong;
          return;
        }
        if ((*v)[0] != std::vector<float>{35, 36, 37, 38}) ++wrong;  // rows 2, 4, 5, 3
        // Counted once per thread, after its first good result, so that `started` reaching 8 means
        // all eight are in their loops when Close is called.
        if (!counted) ++started;
        counted = true;
      }
    });
  }
  while (started.load() < 8) std::this_thread::yield();
  EXPECT_TRUE(e->Close().ok());
  // The threads use the locals by reference, so they are joined before `wrong` is read for the
  // verdict.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  auto after = e->Embed({"a"});
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().Text(), "embed: no model available");
}

}  // namespace
}  // namespace tavry::embed::onnxembed
