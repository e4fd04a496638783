/*
 * Checks the decoders against streams made by MqEncoder and against short handwritten byte
 * strings. Round trips keep separate context arrays for the two sides, both starting zeroed,
 * because each side adapts its own as it goes. The work budget doubles as a decision counter.
 * Other cases cover padding at the end of the data, state indices beyond the published rows,
 * integers outside the 32-bit range and ID codes of length 0 and 5.
 */
#include "pdfrender/jbig2/arith/decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "pdfrender/jbig2/arith/arith_test_util.h"

namespace tavry::jbig2::arith {
namespace {

TEST(ArithDecoder, DecodesWhatWasEncodedInManyContexts) {
  std::mt19937 rng(11);
  std::vector<int> bits;
  std::vector<int> cxs;
  std::vector<Ctx> enc_ctx(64);
  MqEncoder enc;
  for (int i = 0; i < 20000; ++i) {
    int cx = static_cast<int>(rng() % 64);
    // Context k codes a 1 in about k percent of its decisions, so context 0 sees only zeros and
    // the contexts settle in different states.
    int d = (rng() % 100) < static_cast<unsigned>(cx) ? 1 : 0;  // skewed per context
    bits.push_back(d);
    cxs.push_back(cx);
    enc.Encode(&enc_ctx[cx], d);
  }
  std::vector<uint8_t> data = enc.Finish();
  bio::BitStream stream(data);
  state::WorkBudget work;
  Decoder dec(&stream, &work);
  std::vector<Ctx> dec_ctx(64);
  for (size_t i = 0; i < bits.size(); ++i) {
    ASSERT_EQ(dec.Decode(&dec_ctx[cxs[i]]), bits[i]) << i;
  }
  EXPECT_FALSE(dec.IsComplete());  // stopped at the marker
  // One unit for each decision, none for setting the decoder up.
  EXPECT_EQ(work.Used(), bits.size());
}

TEST(ArithDecoder, CompletionAtTheEndOfTheData) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases = {
      {"marker", {0x12, 0x34, 0xFF, 0xAC}},
      {"plain end", {0x12, 0x34}},
      {"final 0xFF", {0x12, 0xFF}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    bio::BitStream stream(c.data);
    state::WorkBudget work;
    Decoder dec(&stream, &work);
    Ctx cx;
    for (int i = 0; i < 64; ++i) dec.Decode(&cx);
    EXPECT_FALSE(dec.IsComplete()) << c.name;
    // Padding counts as the end after 2^24 decisions on it, even when they consume no byte.
    int n = 0;
    // The limit of 20000000 lies above 2^24 = 16777216, so the loop also ends if completion never
    // comes.
    for (; n < 20000000 && !dec.IsComplete(); ++n) dec.Decode(&cx);
    EXPECT_LT(n, (1 << 24) + 64) << c.name;
    // With empty data the padding starts in the constructor, at count 0. Completion needs 2^24 + 1
    // decisions, 64 of which were made above, so n is 2^24 - 63. Data that lasts longer starts the
    // count later and raises n.
    EXPECT_GT(n, (1 << 24) - 200) << c.name;
    EXPECT_TRUE(dec.IsComplete()) << c.name;
  }
}

TEST(ArithDecoder, CorruptStateIndexBehavesAsStateZero) {
  std::vector<uint8_t> data = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0xFF, 0xAC};
  bio::BitStream s1(data), s2(data);
  state::WorkBudget work;
  Decoder d1(&s1, &work), d2(&s2, &work);
  Ctx a, b;
  // Row 200 is a copy of state 0. The first decision there must renormalise, since 0x8000 - 0x5601
  // = 0x29FF has bit 15 clear, so the context is rewritten and 200 gives way to the same index as
  // in a.
  b.Set(200, 0);
  EXPECT_EQ(d1.Decode(&a), d2.Decode(&b));
  EXPECT_EQ(a.I(), b.I());
  EXPECT_EQ(a.MPS(), b.MPS());
}

TEST(IntDecoder, RoundTripsValuesAndOutOfBand) {
  // The values sit on both sides of each range boundary: 3 and 4, 19 and 20, 83 and 84, 339 and
  // 340, 4435 and 4436. The 7 after nullopt shows that decoding stays in step past an out-of-band
  // value.
  std::vector<std::optional<int32_t>> values = {0,
                                                1,
                                                -1,
                                                3,
                                                4,
                                                -5,
                                                19,
                                                20,
                                                83,
                                                84,
                                                339,
                                                340,
                                                4435,
                                                4436,
                                                -4436,
                                                1000000,
                                                INT32_MAX - 4436,
                                                INT32_MAX,
                                                -INT32_MAX,
                                                std::nullopt,
                                                7};
  MqEncoder enc;
  std::vector<Ctx> ectx(512);
  for (auto v : values) EncodeInt(&enc, &ectx, v);
  std::vector<uint8_t> data = enc.Finish();
  bio::BitStream stream(data);
  state::WorkBudget work;
  Decoder dec(&stream, &work);
  // One decoder reads the whole list, since its contexts carry over from value to value as ectx
  // does.
  IntDecoder ints;
  for (auto v : values) EXPECT_EQ(ints.Decode(&dec), v);
}

TEST(IntDecoder, ValueBeyondInt32IsNoValue) {
  // Prefix 11111 with 32 value bits, all 1: 4436 + 2^32 − 1.
  MqEncoder enc;
  std::vector<Ctx> ectx(512);
  uint32_t prev = 1;
  auto put = [&](int d) {
    enc.Encode(&ectx[prev], d);
    prev = (prev << 1) | static_cast<uint32_t>(d);
    if (prev >= 256) prev = (prev & 511) | 256;
  };
  // Sign 0, five prefix 1s and 32 value bits. EncodeInt cannot produce this, as it takes an
  // int32_t, so the bits are put by hand.
  for (int i = 0; i < 6 + 32; ++i) put(i == 0 ? 0 : 1);
  EncodeInt(&enc, &ectx, -5);
  std::vector<uint8_t> data = enc.Finish();
  bio::BitStream stream(data);
  state::WorkBudget work;
  Decoder dec(&stream, &work);
  IntDecoder ints;
  EXPECT_EQ(ints.Decode(&dec), std::nullopt);
  // The rejected integer was read to its last bit, so the following one decodes normally.
  EXPECT_EQ(ints.Decode(&dec), -5);
}

TEST(IaidDecoder, CodeLengths) {
  std::vector<uint8_t> data = {0xFF, 0xAC};
  bio::BitStream stream(data);
  state::WorkBudget work;
  Decoder dec(&stream, &work);
  IaidDecoder zero(0);
  EXPECT_EQ(*zero.Decode(&dec), 0);
  // A code of length 0 has the single value 0 and makes no decision.
  EXPECT_EQ(work.Used(), 0u);

  MqEncoder enc;
  std::vector<Ctx> ectx(1 << 5);
  // Most significant bit first: 17 is 10001 and passes through contexts 1, 3, 6, 12 and 24.
  for (uint32_t id : {17u, 0u, 31u}) {
    uint32_t prev = 1;
    for (int i = 4; i >= 0; --i) {
      int d = (id >> i) & 1;
      enc.Encode(&ectx[prev], d);
      prev = prev << 1 | static_cast<uint32_t>(d);
    }
  }
  std::vector<uint8_t> coded = enc.Finish();
  bio::BitStream s2(coded);
  Decoder d2(&s2, &work);
  IaidDecoder five(5);
  for (int64_t id : {17, 0, 31}) EXPECT_EQ(*five.Decode(&d2), id);
}

}  // namespace
}  // namespace tavry::jbig2::arith
