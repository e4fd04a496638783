#include "assist/internal/chunk_scan.h"

#include <gtest/gtest.h>

namespace tavry::assist::internal {
namespace {

// The quick scan decides a chunk only as the full parse does, and leaves every doubtful one to it.
TEST(ChunkScanTest, AgreesWithTheFullParse) {
  const std::string deep = "{\"x\":" + std::string(40, '[') + std::string(40, ']') + "}";
  struct Case {
    const char* name;
    std::string payload;
    bool scans;  // the quick scan decides it
    bool bad;    // the full parse finds it is no chunk
  } cases[] = {
      {"a typical chunk",
       R"({"id":"c1","object":"chat.completion.chunk","created":1700000000,"model":"m",)"
       R"("system_fingerprint":null,"choices":[{"index":0,"delta":{"role":"assistant",)"
       R"("content":"Hel"},"logprobs":null,"finish_reason":null}]})",
       true, false},
      {"blanks everywhere", " { \"choices\" : [ { \"delta\" : { \"content\" : \"a\" } } ] } ", true,
       false},
      {"simple escapes", R"({"choices":[{"delta":{"content":"a\"b\\c\/d\n\t\r\b\f"}}]})", true,
       false},
      {"UTF-8 text", R"({"choices":[{"delta":{"content":"Grüße 你好"}}]})", true, false},
      {"a \\u escape", R"({"choices":[{"delta":{"content":"caf\u00e9 \ud83d\ude00"}}]})", false,
       false},
      {"bytes that are no UTF-8", "{\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}", false,
       true},
      {"a raw control character", "{\"choices\":[{\"delta\":{\"content\":\"a\x01\"}}]}", false,
       true},
      {"reasoning, finish and two choices",
       R"({"choices":[{"delta":{"reasoning":"abc","reasoning_content":"de"},"finish_reason":null},)"
       R"({"delta":{"content":"x"},"finish_reason":"stop"}]})",
       true, false},
      {"usage is the full parse's", R"({"choices":[],"usage":{"prompt_tokens":5}})", false, false},
      {"null usage and timings", R"({"choices":[],"usage":null,"timings":null})", true, false},
      {"timings are the full parse's", R"({"timings":{"prompt_ms":1.5}})", false, false},
      {"a duplicate content", R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", false,
       false},
      {"a duplicate choices", R"({"choices":[],"choices":[{"delta":{"content":"b"}}]})", false,
       false},
      {"content of another type", R"({"choices":[{"delta":{"content":5}}]})", false, true},
      {"a finish of another type", R"({"choices":[{"finish_reason":true}]})", false, true},
      {"a delta that is a list", R"({"choices":[{"delta":[]}]})", false, true},
      {"choices that are an object", R"({"choices":{}})", false, true},
      {"null choices", R"({"choices":null})", true, false},
      {"nesting deeper than the scan reads", deep, false, false},
      {"numbers of every form", R"({"a":-1.5e+10,"b":0,"c":2E-3,"d":[true,false,null,{}]})", true,
       false},
      {"a leading zero", R"({"a":01})", false, true},
      {"a point without digits", R"({"a":1.})", false, true},
      {"a key with an escape", R"({"cho\u0069ces":[{"delta":{"content":"a"}}]})", false, false},
      {"text after the object", R"({}x)", false, true},
      {"an empty object", "{}", true, false},
      {"a list", "[]", false, true},
      {"null", "null", false, false},
      {"cut short", R"({"choices":[{"delta":{"content":"a")", false, true},
      {"a broken literal", R"({"a":tru})", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkFields scanned, parsed;
    bool scans = ScanChunk(c.payload, scanned);
    std::optional<std::string_view> why = ParseChunk(c.payload, parsed);
    EXPECT_EQ(scans, c.scans);
    EXPECT_EQ(why.has_value(), c.bad);
    if (scans) {
      EXPECT_FALSE(why);
      EXPECT_EQ(scanned, parsed);
    }
    ChunkFields read;
    EXPECT_EQ(ReadChunk(c.payload, read).has_value(), c.bad);
    if (!c.bad) {
      EXPECT_EQ(read, parsed);
    }
  }
  ChunkFields f;
  ASSERT_TRUE(ScanChunk(R"({"choices":[{"delta":{"content":"a\"b\\c\/d\n"}}]})", f));
  EXPECT_EQ(f.choices.at(0).content, "a\"b\\c/d\n");
  ASSERT_TRUE(
      ScanChunk(R"({"choices":[{"delta":{"reasoning":"abc","reasoning_content":"de"}}]})", f));
  EXPECT_EQ(f.choices.at(0).reasoning_bytes, 5u);
}

}  // namespace
}  // namespace tavry::assist::internal
