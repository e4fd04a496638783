/*
 * Checks the vector record from both sides: notes built in memory go through Encode and Decode and
 * must come back equal, while hand-assembled records show which defects Decode refuses and which
 * it lets pass. Record and Chunk write the layout without Encode, so a change of format has to be
 * made here as well. The last tests cover Lookup's choice among equal hashes and SliceOf's
 * clamping.
 */
#include "embed/note_vectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/uvarint.h"

namespace tavry::embed {
namespace {

ChunkHash HashOf(uint8_t b) {
  ChunkHash h{};
  h.fill(b);
  return h;
}

Vector Vec(std::vector<int8_t> q, float scale) { return Vector{std::move(q), scale}; }

NoteVectors ModelOnly() {
  NoteVectors nv;
  nv.model_id = "onnx-mini-3";
  nv.dims = 3;
  nv.body_hash = HashOf(0xab);
  // The end offset 300 is above 127, so its varint takes two bytes, while the others take one. The
  // third chunk carries an all-zero vector with scale 0.
  nv.chunks = {{HashOf(1), 0, 12, Vec({1, -2, 127}, 0.5f), {}},
               {HashOf(2), 12, 300, Vec({-127, 0, 5}, 0.25f), {}},
               {HashOf(3), 0, 0, Vec({0, 0, 0}, 0), {}}};
  return nv;
}

NoteVectors WithStatic() {
  NoteVectors nv = ModelOnly();
  nv.static_id = "static-2";
  nv.static_dims = 2;
  // Each svec has exactly static_dims values, since only then does the note come back equal.
  nv.chunks[0].svec = Vec({3, 4}, 0.2f);
  nv.chunks[1].svec = Vec({-1, 1}, 0.7f);
  nv.chunks[2].svec = Vec({0, 0}, 0);
  return nv;
}

std::vector<uint8_t> EncodeOk(const NoteVectors& nv) { return Encode(nv).value(); }

TEST(NoteVectorsTest, RoundTrips) {
  for (const NoteVectors& nv : {ModelOnly(), WithStatic()}) {
    base::Result<NoteVectors> back = Decode(EncodeOk(nv));
    ASSERT_TRUE(back.ok()) << back.error().Text();
    EXPECT_EQ(*back, nv);
  }
  // Static-only: no model vectors.
  NoteVectors st = WithStatic();
  st.model_id.clear();
  st.dims = 0;
  // With dims 0 a chunk still stores the scale of its vec but no values, so an empty vec comes
  // back empty.
  for (ChunkVector& c : st.chunks) c.vec = {};
  EXPECT_EQ(Decode(EncodeOk(st)).value(), st);
}

TEST(NoteVectorsTest, EmptyStaticVectorReadsBackAsZeros) {
  NoteVectors nv = WithStatic();
  nv.chunks[1].svec = {};
  NoteVectors back = Decode(EncodeOk(nv)).value();
  // The record has no mark for a missing svec, so it comes back as static_dims zeros rather than
  // empty.
  EXPECT_EQ(back.chunks[1].svec, Vec({0, 0}, 0));
  EXPECT_EQ(back.chunks[0].svec, nv.chunks[0].svec);
}

TEST(NoteVectorsTest, HeaderKeysAndVersion) {
  NoteVectors v2 = WithStatic();
  std::vector<uint8_t> bytes = EncodeOk(v2);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(bytes[0], 2);
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "ab";
  std::string header =
      R"({"model":"onnx-mini-3","dims":3,"body":")" + hex + R"(","static":"static-2","sdims":2})";
  // The first brace is the start of the header: before it stand only the version byte 2 and the
  // length 136, written as 0x88 0x01.
  EXPECT_EQ(text.substr(text.find('{'), header.size()), header);
  // A static id without a width, or a width without an id, is written as version 1 without the
  // static keys.
  for (auto [id, dims] : {std::pair<std::string, int64_t>{"static-2", 0}, {"", 2}}) {
    NoteVectors nv = WithStatic();
    nv.static_id = id;
    nv.static_dims = dims;
    std::vector<uint8_t> b = EncodeOk(nv);
    std::string t(b.begin(), b.end());
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(t.find("static"), std::string::npos);
    EXPECT_EQ(t.find("sdims"), std::string::npos);
    NoteVectors back = Decode(b).value();
    // The note still had its svecs when it was encoded; version 1 leaves them out.
    EXPECT_EQ(back.chunks[0].svec, Vector{});
  }
}

// A hand-made record: version, header, chunk count and the raw bytes of the chunks.
std::vector<uint8_t> Record(uint64_t version, std::string_view header, uint64_t count,
                            std::vector<uint8_t> chunks) {
  // The count is written as given and not derived from the chunk bytes, so a case can claim more
  // chunks than it supplies.
  std::vector<uint8_t> out;
  base::AppendUvarint(out, version);
  base::AppendUvarint(out, header.size());
  out.insert(out.end(), header.begin(), header.end());
  base::AppendUvarint(out, count);
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

// One chunk of `dims` model values and, with `sdims`, static values.
std::vector<uint8_t> Chunk(size_t dims, size_t sdims, uint8_t start = 0, uint8_t end = 5) {
  // Start and end are pushed as raw bytes, so they must stay below 128 to be complete varints.
  // With dims 2 and no static values the chunk has 32 + 2 + 4 + 2 = 40 bytes.
  std::vector<uint8_t> c(32, 7);
  c.push_back(start);
  c.push_back(end);
  c.insert(c.end(), 4 + dims, 1);
  if (sdims > 0) c.insert(c.end(), 4 + sdims, 2);
  return c;
}

TEST(NoteVectorsTest, MalformedRecords) {
  const std::string body = std::string(64, '0');
  const std::string v1 = R"({"model":"m","dims":2,"body":")" + body + R"("})";
  // This header has no "body" at all, which Decode accepts.
  const std::string v2 = R"({"model":"m","dims":2,"static":"s","sdims":3})";
  std::vector<uint8_t> good = Record(1, v1, 1, Chunk(2, 0));
  // Most cases below vary these two records, so both must decode first; otherwise a case could
  // fail for a reason other than the one it names.
  ASSERT_TRUE(Decode(good).ok());
  ASSERT_TRUE(Decode(Record(2, v2, 1, Chunk(2, 3))).ok());

  // Leaves 39 bytes for the chunk: 39 / 40 is 0, below the count of 1, so the count check refuses
  // it.
  std::vector<uint8_t> short_by_one(good.begin(), good.end() - 1);
  // Nine varint bytes carry 63 bits, so the tenth may add only the value 1; the 2 here would be
  // bit 64.
  std::vector<uint8_t> overflowing = {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The two huge dims fail at different points. 18446744073709551615 does not fit int64_t and
  // fails the parse, while the 19-digit number fits, passes from the strict reader to the general
  // parser and is refused by the width limit.
  const Case cases[] = {
      {"empty", {}},
      {"version 3", Record(3, v1, 1, Chunk(2, 0))},
      {"version past 64 bits", overflowing},
      {"header longer than the record", {1, 50, '{', '}'}},
      {"header not an object", Record(1, "[1]", 0, {})},
      {"header not JSON", Record(1, "{\"dims\":", 0, {})},
      {"dims a text", Record(1, R"({"dims":"2"})", 0, {})},
      {"dims a fraction", Record(1, R"({"model":"m","dims":2.5})", 1, Chunk(2, 0))},
      {"dims past 64 bits", Record(1, R"({"model":"m","dims":18446744073709551615})", 0, {})},
      {"dims of 19 digits in the written form",
       Record(1, R"({"model":"m","dims":8888888888888888888,"body":""})", 0, {})},
      {"model a number", Record(1, R"({"model":5,"dims":2})", 1, Chunk(2, 0))},
      {"body an object", Record(1, R"({"model":"m","dims":2,"body":{}})", 1, Chunk(2, 0))},
      {"header with trailing bytes", Record(1, R"({"model":"m","dims":2} x)", 1, Chunk(2, 0))},
      {"header a text", Record(1, R"("m")", 1, Chunk(2, 0))},
      {"dims 4097", Record(1, R"({"model":"m","dims":4097})", 0, {})},
      {"dims negative", Record(1, R"({"model":"m","dims":-1})", 0, {})},
      {"dims 0 without static", Record(1, R"({"model":"m","dims":0})", 0, {})},
      {"v2 with sdims 0", Record(2, R"({"dims":2,"static":"s","sdims":0})", 1, Chunk(2, 0))},
      {"v2 with sdims 4097", Record(2, R"({"dims":2,"static":"s","sdims":4097})", 0, {})},
      {"v2 without static", Record(2, R"({"dims":2,"sdims":3})", 1, Chunk(2, 3))},
      {"one byte short", short_by_one},
      {"v2 one byte short",
       [&] {
         auto r = Record(2, v2, 1, Chunk(2, 3));
         // 46 bytes are left for the chunk and 46 / (2 + 3 + 38) is still 1, so the count check
         // passes. The length check of the static vector must catch it: 6 bytes remain where 7 are
         // needed.
         r.pop_back();
         return r;
       }()},
      {"count claims more than the bytes", Record(1, v1, uint64_t{1} << 40, Chunk(2, 0))},
      {"count just past the bytes", Record(1, v1, 2, Chunk(2, 0))},
      {"end before start", Record(1, v1, 1, Chunk(2, 0, 9, 3))},
  };
  for (const Case& c : cases) {
    base::Result<NoteVectors> r = Decode(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(base::Is(r.error(), ErrMalformedRecord)) << c.name;
    EXPECT_EQ(r.error().Text(), "embed: malformed vector record") << c.name;
  }
}

TEST(NoteVectorsTest, TolerableDefects) {
  const std::string v1 = R"({"model":"m","dims":2,"body":")" + std::string(64, 'a') + R"("})";
  std::vector<uint8_t> rec = Record(1, v1, 1, Chunk(2, 0));
  rec.push_back(9);  // a trailing byte is ignored
  NoteVectors nv = Decode(rec).value();
  EXPECT_EQ(nv.body_hash, HashOf(0xaa));
  EXPECT_EQ(nv.chunks.size(), 1u);

  for (const std::string& body :
       {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'g')}) {
    // The nested "dims" and "model" have types that would fail at the top level, so this parses
    // only if deeper keys are ignored. The null leaves the static id empty.
    std::string h = R"({"model":"m","other":[1,{"dims":"x"}],"dims":2,"static":null,"body":")" +
                    body + R"(","more":{"model":[]}})";
    base::Result<NoteVectors> r = Decode(Record(1, h, 1, Chunk(2, 0)));
    ASSERT_TRUE(r.ok()) << body;
    EXPECT_EQ(r->body_hash, ChunkHash{}) << body;
  }
  // A version 1 header may name a static model; it has no static vectors.
  base::Result<NoteVectors> named =
      Decode(Record(1, R"({"model":"m","dims":2,"static":"s","sdims":3})", 1, Chunk(2, 0)));
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->static_id, "s");
  EXPECT_TRUE(named->chunks[0].svec.Zero());
}

TEST(NoteVectorsTest, LookupTakesTheFirstChunk) {
  NoteVectors nv = WithStatic();
  // Chunks 1 and 2 now share a hash but have different vecs, so the result shows which one was
  // taken.
  nv.chunks[2].hash = nv.chunks[1].hash;
  const Vector* v = nv.Lookup(HashOf(2));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, nv.chunks[1].vec);
  EXPECT_EQ(nv.Lookup(HashOf(9)), nullptr);
}

TEST(NoteVectorsTest, SliceOfClampsToTheText) {
  ChunkVector c;
  struct Case {
    uint64_t start, end;
    const char* want;
  };
  for (const Case& k : {Case{0, 5, "hello"}, Case{6, 11, "world"}, Case{6, 400, "world"},
                        Case{40, 400, ""}, Case{0, 0, ""}}) {
    c.start = k.start;
    c.end = k.end;
    EXPECT_EQ(c.SliceOf("hello world"), k.want) << k.start << ".." << k.end;
  }
}

}  // namespace
}  // namespace tavry::embed
