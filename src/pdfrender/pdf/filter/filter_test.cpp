/*
 * Checks the filter chain through its public functions, Chain and Decode, with no access to the
 * individual decoders. Dictionaries are written as PDF text and parsed, Flate input is made with
 * zlib, and LZW input is packed bit by bit, so each test controls the exact bytes. Most checks
 * compare both the returned bytes and the error, because a failing step must still hand back what
 * it had. Errors are compared by value or as text, where "ok" stands for none.
 */
#include "pdfrender/pdf/filter/filter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "pdfrender/pdf/obj/parser.h"

namespace tavry::pdfrender::filter {
namespace {

using obj::Object;

// `text` must parse, since the result is dereferenced at once.
std::shared_ptr<obj::Dict> ParseDict(std::string_view text) {
  obj::Parser p(text, 0);
  return p.ParseObject()->SharedDict();
}

std::string ErrText(const Decoded& d) { return d.error ? d.error->Text() : "ok"; }

// compressBound gives the worst-case size; compress2 then sets `n` to the real one, and the string
// is trimmed to it. Level 0 stores the bytes uncompressed.
std::string Zlib(std::string_view in, int level = 6) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
            static_cast<uLong>(in.size()), level);
  out.resize(n);
  return out;
}

// Strips the 2-byte zlib header and the 4-byte Adler-32 trailer, 6 bytes in all, leaving bare
// DEFLATE data.
std::string RawDeflate(std::string_view in) { return Zlib(in).substr(2, Zlib(in).size() - 6); }

// Each step's name and whether it carries parameters, with their /Predictor if any.
std::string ShowChain(std::string_view dict_text) {
  auto dict = ParseDict(dict_text);
  std::string out;
  for (const Step& s : Chain(dict.get())) {
    out += s.name;
    if (s.params) out += "(" + std::to_string(s.params->Get("Predictor").Int().first) + ")";
    out += ";";
  }
  return out;
}

// Parameters pair by array position, so in [5 /Fl] the skipped 5 still uses up the first entry and
// Fl gets the second. A lone dictionary goes to position 0, which is why the same filters with one
// leave Fl bare. A null or non-dictionary entry shows as a name without parentheses.
TEST(FilterTest, ChainPairsFiltersWithParameters) {
  struct Case {
    std::string dict, want;
  } cases[] = {
      {"<</Filter [/AHx /FlateDecode] /DecodeParms [null <</Predictor 12 /Columns 4>>]>>",
       "AHx;FlateDecode(12);"},
      {"<</Filter /FlateDecode /DecodeParms <</Predictor 2>>>>", "FlateDecode(2);"},
      {"<</Filter [/A85 /Fl] /DecodeParms <</Predictor 2>>>>", "A85(2);Fl;"},
      {"<</Filter [5 /Fl] /DecodeParms [<<>> <</Predictor 2>>]>>", "Fl(2);"},
      {"<</Filter [5 /Fl] /DecodeParms <</Predictor 2>>>>", "Fl;"},
      {"<</F /AHx /DP <</Predictor 3>>>>", "AHx(3);"},
      {"<</Filter /Fl /DecodeParms [5]>>", "Fl;"},
      {"<</Filter 5>>", ""},
      {"<<>>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ShowChain(c.dict), c.want) << c.dict;
  EXPECT_TRUE(Chain(nullptr).empty());

  // Indirect filter names and parameters are followed through the resolver.
  auto dict = ParseDict("<</Filter 1 0 R /DecodeParms 2 0 R>>");
  auto params = ParseDict("<</Predictor 12>>");
  // Chain passes direct values through the resolver too, so whatever is not a reference must come
  // back unchanged.
  Resolver resolve = [&](const Object& o) {
    auto [ref, ok] = o.Ref();
    if (!ok) return o;
    return ref.num == 1 ? Object::Name("Fl") : Object::DictOf(params);
  };
  std::vector<Step> steps = Chain(dict.get(), resolve);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].name, "Fl");
  // Compares pointers: the step shares the resolved dictionary instead of holding a copy.
  EXPECT_EQ(steps[0].params, params);
}

TEST(FilterTest, ChainStopsAndPassesThrough) {
  // AHx turns the hex into "abc", which is then the input of the unknown step and so what comes
  // back; Fl is never reached.
  std::vector<Step> unknown = {{"AHx", nullptr}, {"Bogus", nullptr}, {"Fl", nullptr}};
  Decoded d = Decode("616263>", unknown, 0);
  EXPECT_EQ(d.bytes, "abc");
  EXPECT_EQ(ErrText(d), "filter: unknown filter \"Bogus\"");

  auto dct_params = ParseDict("<</ColorTransform 0>>");
  // The codec sits in the middle on purpose: A85 before it has run, giving "Man ", and AHx after
  // it must not.
  std::vector<Step> dct = {{"A85", nullptr}, {"DCT", dct_params}, {"AHx", nullptr}};
  d = Decode("9jqo^~>", dct, 0);
  EXPECT_EQ(d.bytes, "Man ");
  ASSERT_TRUE(d.error);
  const ImageCodec* codec = base::As<ImageCodec>(*d.error);
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->Name(), "DCTDecode");
  EXPECT_EQ(codec->Params(), dct_params);
  EXPECT_EQ(d.error->Text(), "filter: image codec DCTDecode");
  // CCF and its full name both have to end in a codec, which covers the abbreviation as well as
  // the direct match.
  for (std::string name : {"JPXDecode", "JBIG2Decode", "CCF", "CCITTFaxDecode"}) {
    std::vector<Step> s = {{name, nullptr}};
    EXPECT_NE(base::As<ImageCodec>(*Decode("x", s, 0).error), nullptr) << name;
  }

  std::vector<Step> crypt = {{"Crypt", nullptr}};
  d = Decode("raw", crypt, 0);
  EXPECT_EQ(d.bytes, "raw");
  EXPECT_FALSE(d.error);
  d = Decode("raw", {}, 0);
  EXPECT_EQ(d.bytes, "raw");

  // Abbreviations match exactly: a lower-case one is unknown.
  std::vector<Step> lower = {{"fl", nullptr}};
  EXPECT_EQ(ErrText(Decode("x", lower, 0)), "filter: unknown filter \"fl\"");

  // One step over kMaxSteps. Crypt changes nothing, yet it counts towards the limit like the rest,
  // and 16 steps still run.
  std::vector<Step> long_chain(17, Step{"Crypt", nullptr});
  d = Decode("abc", long_chain, 0);
  EXPECT_EQ(d.error, ErrChainTooLong);
  EXPECT_EQ(d.bytes, "abc");
  long_chain.resize(16);
  EXPECT_FALSE(Decode("abc", long_chain, 0).error);
}

// One decoder per row: the step, its parameters, the input, the cap, and what comes back.
TEST(FilterTest, Decoders) {
  // These two sit on either side of a cap of 100: the first passes whole, the second comes back as
  // its first 100 bytes with the size error.
  const std::string hundred(100, 'x'), hundred_one(101, 'x');
  std::string bad_adler = Zlib("hello");
  // Flips every bit of the checksum's last byte, so the trailer no longer matches the data.
  bad_adler.back() ^= 0xFF;
  // Level 0 keeps the q's as plain bytes, so half of the stream still holds well over 1000 of them
  // and the cut falls before "tail".
  std::string cut = Zlib(std::string(5000, 'q') + "tail", 0);
  cut.resize(cut.size() / 2);
  // `want` is the full output even where `err` names a failure. In the 4-bit TIFF row, 13 ff holds
  // the samples 1, 3, 15, 15; running sums modulo 16 give 1, 4, 3, 2, hence 14 32. In the
  // RunLength rows, a length byte of 0x81 (129) repeats the next byte 257 - 129 = 128 times.
  struct Case {
    std::string name, params, in;
    int64_t max;
    std::string want, err;
  } cases[] = {
      {"Fl", "", Zlib("hello"), 0, "hello", "ok"},
      {"Fl", "", bad_adler, 0, "hello", "ok"},
      {"Fl", "", Zlib("hello") + "junk after the end", 0, "hello", "ok"},
      {"Fl", "", RawDeflate("no header"), 0, "no header", "ok"},
      {"Fl", "", Zlib(hundred), 100, hundred, "ok"},
      {"Fl", "", Zlib(hundred_one), 100, hundred, ErrSizeLimit.Text()},
      {"Fl", "", "\x78\x9c\xff\xff\xff", 0, "", ErrFlateCorrupt.Text()},
      {"Fl", "", "", 0, "", ErrFlateTruncated.Text()},
      // PNG predictor: two whole rows of three, then a filter byte and one byte.
      {"Fl", "<</Predictor 12 /Columns 3>>", Zlib(std::string("\2\1\2\3\2\1\1\1\0\7", 10)), 0,
       "\1\2\3\2\3\4\7", "ok"},
      {"Fl", "<</Predictor 10 /Columns 3>>", Zlib(std::string("\7\1\2\3", 4)), 0, "\1\2\3", "ok"},
      {"Fl", "<</Predictor 15 /Columns 2>>", Zlib(std::string("\1\1\1\3\2\2\4\1\1", 9)), 0,
       "\1\2\2\4\3\5", "ok"},
      {"Fl", "<</Predictor 12 /Columns 3>>", Zlib(std::string("\0abc\0def", 8)), 5, "",
       ErrSizeLimit.Text()},
      {"Fl", "<</Predictor 5>>", Zlib("abc"), 0, "abc", "ok"},
      {"Fl", "<</Predictor 12 /BitsPerComponent 3>>", Zlib("abc"), 0, "abc",
       ErrBadPredictorBits.Text()},
      {"Fl", "<</Predictor 12 /Colors 33 /Columns 2>>", Zlib(std::string("\1\1\1", 3)), 0, "\1\2",
       "ok"},
      {"Fl", "<</Predictor 1.9 /Columns 2>>", Zlib("ab"), 0, "ab", "ok"},
      // A row claimed at 512 MiB decodes to the few bytes that are there.
      {"Fl", "<</Predictor 12 /Colors 32 /BitsPerComponent 16 /Columns 8388608>>",
       Zlib(std::string("\2abc", 4)), 0, "abc", "ok"},
      // TIFF predictor, 8 bits with two colours; the partial last row is left alone.
      {"Fl", "<</Predictor 2 /Colors 2 /Columns 2>>", Zlib(std::string("\1\2\3\4\5\6", 6)), 0,
       "\1\2\4\6\5\6", "ok"},
      {"Fl", "<</Predictor 2 /BitsPerComponent 16 /Columns 2>>",
       Zlib(std::string("\x00\xff\x00\x02", 4)), 0, std::string("\x00\xff\x01\x01", 4), "ok"},
      {"Fl", "<</Predictor 2 /BitsPerComponent 4 /Columns 4>>", Zlib("\x13\xff"), 0, "\x14\x32",
       "ok"},
      {"Fl", "<</Predictor 2 /BitsPerComponent 1 /Columns 8>>", Zlib("\xff"), 0, "\xaa", "ok"},
      {"AHx", "", "61 62\n6", 0, "ab`", "ok"},
      {"AHx", "", "6G1>62", 0, "a", "ok"},
      {"AHx", "", "616263", 3, "", ErrSizeLimit.Text()},
      {"AHx", "", "6162", 3, "ab", "ok"},
      {"A85", "", "9jqo^BlbD-BleB1DJ+*+F(f,q~>", 0, "Man is distinguished", "ok"},
      {"A85", "", "z!!!!!", 0, std::string(8, '\0'), "ok"},
      {"A85", "", "9jqo^9", 0, "Man ", "ok"},
      {"A85", "", "9jqo^9j", 0, "Man M", "ok"},
      {"A85", "", "9jz", 0, "", ErrBadASCII85.Text()},
      {"A85", "", "9jqo^ v", 0, "Man ", ErrBadASCII85.Text()},
      {"A85", "", "s8W-\"", 0, std::string("\0\0\0\0", 4), "ok"},
      {"A85", "", "zzz", 8, std::string(8, '\0'), ErrSizeLimit.Text()},
      {"A85", "", "9j~>9jqo^", 0, "M", "ok"},
      {"RL", "", "\xff\x61", 0, "aa", "ok"},
      {"RL", "", "\x02\x61", 0, "a", ErrTruncatedRunLength.Text()},
      {"RL", "", "\xff", 0, "", ErrTruncatedRunLength.Text()},
      {"RL", "", "\x01xy\x80zz", 0, "xy", "ok"},
      {"RL", "", "\x81q", 0, std::string(128, 'q'), "ok"},
      {"RL", "", "\x81q", 100, std::string(100, 'q'), ErrSizeLimit.Text()},
      {"RL", "", std::string("\x00z", 2), 0, "z", "ok"},
  };
  for (const Case& c : cases) {
    // A row without parameter text gets a null dictionary, as a stream without /DecodeParms would.
    std::vector<Step> steps = {{c.name, c.params.empty() ? nullptr : ParseDict(c.params)}};
    Decoded d = Decode(c.in, steps, c.max);
    EXPECT_EQ(d.bytes, c.want) << c.name << " " << c.params << " " << c.in;
    EXPECT_EQ(ErrText(d), c.err) << c.name << " " << c.params << " " << c.in;
  }
  // A cut stream returns what it produced so far.
  std::vector<Step> fl = {{"Fl", nullptr}};
  Decoded partial = Decode(cut, fl, 0);
  EXPECT_EQ(partial.error, ErrFlateTruncated);
  EXPECT_GT(partial.bytes.size(), 1000u);
  // The exact length depends on where the cut fell, so only the content is pinned: nothing but
  // q's, with no filler from the output buffer.
  EXPECT_EQ(partial.bytes, std::string(partial.bytes.size(), 'q'));
}

// LZW codes packed most significant bit first at the widths the decoder expects.
std::string PackCodes(const std::vector<std::pair<int, int>>& codes) {
  std::string out;
  uint32_t acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    // Fewer than 8 bits wait here before each code, so a code of up to 12 bits fits easily; bits
    // already written just shift off the top.
    acc = acc << width | static_cast<uint32_t>(code);
    n += width;
    while (n >= 8) {
      out.push_back(static_cast<char>(acc >> (n - 8)));
      n -= 8;
    }
  }
  // Pads the last byte with zeros. 'a' and 258 at 9 bits make 18 bits, so 2 bits and 6 zeros fill
  // the third byte: 30 c0 80. At most 7 zeros are added, too few to read as another code.
  if (n > 0) out.push_back(static_cast<char>(acc << (8 - n)));
  return out;
}

TEST(FilterTest, Lzw) {
  std::vector<Step> lzw = {{"LZW", nullptr}};
  // The classic example from the format's description.
  std::string example("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9);
  Decoded d = Decode(example, lzw, 0);
  EXPECT_EQ(d.bytes, std::string("\x2d\x2d\x2d\x2d\x2d\x41\x2d\x2d\x2d\x42", 10));
  EXPECT_FALSE(d.error);

  // Without end-of-data the codes decode to their end; a code equal to the next free one (258,
  // "aa") decodes.
  d = Decode(PackCodes({{'a', 9}, {258, 9}}), lzw, 0);
  EXPECT_EQ(d.bytes, "aaa");
  EXPECT_FALSE(d.error);

  // The first code has no previous string to build on, so only a literal is valid there.
  d = Decode(PackCodes({{258, 9}}), lzw, 0);
  EXPECT_EQ(d.error, ErrBadLZWCode);
  // After 'a' and 'b' the next free code is 259, so 300 can be neither a known entry nor the one
  // about to be made.
  d = Decode(PackCodes({{'a', 9}, {'b', 9}, {300, 9}}), lzw, 0);
  EXPECT_EQ(d.error, ErrBadLZWCode);
  EXPECT_EQ(d.bytes, "ab");
  // A clear in mid-stream loses no output, and the 'c' after end-of-data is not read.
  d = Decode(PackCodes({{'a', 9}, {256, 9}, {'b', 9}, {257, 9}, {'c', 9}}), lzw, 0);
  EXPECT_EQ(d.bytes, "ab");

  // 253 literals after the first fill the table to 510 entries; with early change the width is
  // 10 bits from there, without it one code later.
  std::vector<std::pair<int, int>> early, late;
  // The modulo keeps each value a literal below 256. The first code adds no entry and the other
  // 253 fill 258 to 510, leaving 511 as the next free code.
  for (int i = 0; i < 254; i++) {
    early.push_back({i % 200, 9});
    late.push_back({i % 200, 9});
  }
  early.push_back({'x', 10});
  late.push_back({'x', 9});
  late.push_back({'y', 10});
  early.push_back({'y', 10});
  std::string want_tail = "xy";
  Decoded e = Decode(PackCodes(early), lzw, 0);
  ASSERT_FALSE(e.error) << e.error->Text();
  // Skips the 254 literals; a width switch one code too soon or too late would garble these last
  // two.
  EXPECT_EQ(e.bytes.substr(254), want_tail);
  std::vector<Step> lzw_late = {{"LZW", ParseDict("<</EarlyChange 0>>")}};
  Decoded l = Decode(PackCodes(late), lzw_late, 0);
  ASSERT_FALSE(l.error) << l.error->Text();
  EXPECT_EQ(l.bytes.substr(254), want_tail);

  // The predictor still runs over the output before a bad code.
  std::vector<Step> lzw_png = {{"LZW", ParseDict("<</Predictor 12 /Columns 2>>")}};
  // The codes spell one PNG row, filter byte 2 (Up) and then 1, 1. With no row above, the bytes
  // stay as they are.
  d = Decode(PackCodes({{2, 9}, {1, 9}, {1, 9}, {300, 9}}), lzw_png, 0);
  EXPECT_EQ(d.error, ErrBadLZWCode);
  EXPECT_EQ(d.bytes, "\1\1");

  // The strings are "a", "aa" and "aaa", 6 bytes in all, so the last one passes the cap and is cut
  // in its middle.
  d = Decode(PackCodes({{'a', 9}, {258, 9}, {259, 9}}), lzw, 4);
  EXPECT_EQ(d.error, ErrSizeLimit);
  EXPECT_EQ(d.bytes, "aaaa");
}

}  // namespace
}  // namespace tavry::pdfrender::filter
