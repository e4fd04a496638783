/*
 * Runs ScanChunk, ParseChunk and ReadChunk over one table of payloads and checks that they agree.
 * A payload the scan takes must also pass the full parse and give equal fields; one it declines
 * may turn out good or bad, and the table says which. ReadChunk is held to the full parse's
 * verdict and, for a good payload, to its fields. The checks after the loop compare against
 * written-out values, because two readers that share a mistake would still agree with each other.
 */
#include "assist/internal/chunk_scan.h"

#include <gtest/gtest.h>

namespace tavry::assist::internal {
namespace {

// The quick scan decides a chunk only as the full parse does, and leaves every doubtful one to it.
TEST(ChunkScanTest, AgreesWithTheFullParse) {
  // Forty lists inside one object: valid JSON, so the full parse takes it, yet too deep for the
  // scan, which has to decline it.
  const std::string deep = "{\"x\":" + std::string(40, '[') + std::string(40, ']') + "}";
  struct Case {
    const char* name;
    std::string payload;
    bool scans;  // the quick scan decides it
    // No row has both flags true, since a scan that decides a chunk must have found it good. A
    // count one past the 64-bit maximum is bad, while a skipped number of 23 digits is fine,
    // because it is still in a double's range.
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
      {"usage", R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":-2,"x":[1]}})",
       true, false},
      {"null usage and timings", R"({"choices":[],"usage":null,"timings":null})", true, false},
      {"timings", R"({"timings":{"prompt_ms":1.5,"predicted_ms":2e3,"n":null}})", true, false},
      {"null counts", R"({"usage":{"prompt_tokens":null}})", true, false},
      {"a count that is no whole number", R"({"usage":{"prompt_tokens":1.0}})", false, true},
      {"a count past 64 bits", R"({"usage":{"completion_tokens":9223372036854775808}})", false,
       true},
      {"a count of another type", R"({"usage":{"prompt_tokens":"5"}})", false, true},
      {"usage of another type", R"({"usage":[]})", false, true},
      {"a timing past a double", R"({"timings":{"prompt_ms":1e400}})", false, true},
      {"a duplicate usage", R"({"usage":{},"usage":{"prompt_tokens":1}})", false, false},
      {"a duplicate count", R"({"usage":{"prompt_tokens":1,"prompt_tokens":2}})", false, false},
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
      {"a skipped number past a double", R"({"a":1.5e400})", false, true},
      {"a skipped number that is only long", R"({"a":12345678901234567890123,"b":1e-5})", true,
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
    // A value here is the reason for refusal; an empty optional means that the payload was
    // accepted.
    std::optional<std::string_view> why = ParseChunk(c.payload, parsed);
    EXPECT_EQ(scans, c.scans);
    EXPECT_EQ(why.has_value(), c.bad);
    // Fields are compared after a successful scan alone; nothing is asked of what a declined scan
    // leaves behind.
    if (scans) {
      EXPECT_FALSE(why);
      EXPECT_EQ(scanned, parsed);
    }
    // Fresh fields, so a value left by one of the earlier readers cannot pass for ReadChunk's own.
    ChunkFields read;
    EXPECT_EQ(ReadChunk(c.payload, read).has_value(), c.bad);
    if (!c.bad) {
      EXPECT_EQ(read, parsed);
    }
  }
  // One object serves three scans in a row, so the second check also shows that the first
  // payload's choice is gone from index 0.
  ChunkFields f;
  ASSERT_TRUE(ScanChunk(R"({"choices":[{"delta":{"content":"a\"b\\c\/d\n"}}]})", f));
  EXPECT_EQ(f.choices.at(0).content, "a\"b\\c/d\n");
  ASSERT_TRUE(
      ScanChunk(R"({"choices":[{"delta":{"reasoning":"abc","reasoning_content":"de"}}]})", f));
  // Both reasoning keys add to one count: 3 bytes of "abc" and 2 of "de".
  EXPECT_EQ(f.choices.at(0).reasoning_bytes, 5u);
  ASSERT_TRUE(ScanChunk(R"({"usage":{"prompt_tokens":12,"completion_tokens":3},)"
                        R"("timings":{"prompt_ms":1.5,"predicted_ms":0.25}})",
                        f));
  EXPECT_EQ(f.prompt_tokens, 12);
  EXPECT_EQ(f.completion_tokens, 3);
  // Both timings are exact in binary, so comparing the doubles for equality holds.
  EXPECT_EQ(f.prompt_ms, 1.5);
  EXPECT_EQ(f.predicted_ms, 0.25);
}

}  // namespace
}  // namespace tavry::assist::internal
