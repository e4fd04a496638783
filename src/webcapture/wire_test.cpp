/*
 * Tests the reading of wire documents: error texts, defaults, a round trip through WireText, and
 * the forms of base64. Most cases start from a fresh SmallWire, change it and decode its dump. For
 * long strings the streaming Decode is compared with CaptureOf fed from a parsed JSON tree,
 * ByStream and ByTree each reducing their outcome to one string.
 */
#include "webcapture/wire.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "webcapture/wire_builder_test_util.h"

namespace tavry::webcapture {
namespace {

using Json = nlohmann::json;
using testing::PngStrip;
using testing::WireText;

// Takes a view with its length, so zero bytes inside the data are encoded too, as the cases with
// boxes of '\0' need.
std::string B64(std::string_view bytes) {
  return base::Base64Encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// A valid document with one strip, no characters and no "scale". The cases rely on that: they
// index strips[0], and a text set without boxes is already a fault. Json::array keeps the braces
// around the single strip from being read as anything but an array.
Json SmallWire() {
  return Json{{"v", 1},
              {"url", "https://example.com/a"},
              {"title", "A"},
              {"capturedAt", 1700000000000},
              {"width", 1280},
              {"strips", Json::array({Json{{"h", 1000}, {"png", B64(PngStrip(4, 4, 1))}}})},
              {"text", ""},
              {"boxes", ""}};
}

// The error text Decode gives for the wire document, "" when it decodes.
std::string DecodeError(const Json& wire) {
  base::Result<Capture> c = Decode(wire.dump());
  return c.ok() ? "" : c.error().Text();
}

TEST(DecodeTest, WireFaults) {
  struct Case {
    std::string name;
    std::function<void(Json&)> change;
    std::string error;
  } cases[] = {
      {"version 2", [](Json& w) { w["v"] = 2; },
       "webcapture: this is a version 2 capture and this build reads 1"},
      {"no version", [](Json& w) { w.erase("v"); },
       "webcapture: this is a version 0 capture and this build reads 1"},
      {"version before a bad strip, read after it",
       [](Json& w) {
         // nlohmann's dump sorts the keys, so "strips" is read before the place where "v" would
         // stand, and "zz" comes after it. The lack of a version is therefore certain only at the
         // end of the object, yet its error has to win over the strip's, as it does in CaptureOf.
         w["strips"][0]["png"] = "!!!!";
         w.erase("v");
         w["zz"] = 0;
       },
       "webcapture: this is a version 0 capture and this build reads 1"},
      {"bad base64", [](Json& w) { w["strips"][0]["png"] = "AAA*"; },
       "webcapture: strip 0: illegal base64 data at input byte 3"},
      {"three characters, no boxes", [](Json& w) { w["text"] = "abc"; },
       "webcapture: 3 characters and no boxes"},
      {"two characters, three boxes",
       [](Json& w) {
         w["text"] = "ab";
         w["boxes"] = B64(std::string(48, '\0'));
       },
       "webcapture: 2 characters and 3 boxes"},
      {"20 bytes of boxes",
       [](Json& w) {
         // One whole box and four bytes more. With two characters the count is wrong as well, so
         // this also fixes which of the two errors comes first.
         w["text"] = "ab";
         w["boxes"] = B64(std::string(20, '\0'));
       },
       "webcapture: 20 bytes of boxes is not four floats per character"},
      {"boxes not base64",
       [](Json& w) {
         w["text"] = "a";
         w["boxes"] = "A";
       },
       "webcapture: the boxes: illegal base64 data at input byte 1"},
      {"astral character needs one box",
       [](Json& w) {
         // One code point, but four UTF-8 bytes and two UTF-16 units. Two boxes would be right for
         // a count in UTF-16 units, so the error shows that code points are counted.
         w["text"] = "\U0001F600";
         w["boxes"] = B64(std::string(32, '\0'));
       },
       "webcapture: 1 characters and 2 boxes"},
      {"a version of the wrong type", [](Json& w) { w["v"] = "1"; },
       "webcapture: json: \"v\" cannot be a text"},
      {"a fractional time", [](Json& w) { w["capturedAt"] = 1.5; },
       "webcapture: json: \"capturedAt\" cannot be a fraction"},
      {"strips as an object", [](Json& w) { w["strips"] = Json::object(); },
       "webcapture: json: \"strips\" cannot be an object"},
      {"a strip that is a number", [](Json& w) { w["strips"][0] = 3; },
       "webcapture: json: a strip cannot be a number"},
  };
  for (const Case& c : cases) {
    Json w = SmallWire();
    c.change(w);
    EXPECT_EQ(DecodeError(w), c.error) << c.name;
  }
  base::Result<Capture> top = Decode("[1]");
  EXPECT_EQ(top.error().Text(), "webcapture: json: the capture cannot be an array");
  base::Result<Capture> broken = Decode("{\"v\":1,");
  ASSERT_FALSE(broken.ok());
  // Just the start is compared, because the rest is the JSON library's own wording.
  EXPECT_TRUE(broken.error().Text().starts_with("webcapture: [json.exception.parse_error"))
      << broken.error().Text();
}

TEST(DecodeTest, FieldsAndDefaults) {
  struct Case {
    std::string name;
    std::function<void(Json&)> change;
    double scale;
    size_t chars;
  } cases[] = {
      {"scale absent", [](Json&) {}, 1, 0},
      {"scale 0", [](Json& w) { w["scale"] = 0; }, 1, 0},
      {"scale negative", [](Json& w) { w["scale"] = -2; }, 1, 0},
      {"scale 2", [](Json& w) { w["scale"] = 2; }, 2, 0},
      {"null scale is absent", [](Json& w) { w["scale"] = nullptr; }, 1, 0},
      {"astral character",
       [](Json& w) {
         w["text"] = "\U0001F600";
         w["boxes"] = B64(std::string(16, '\0'));
       },
       1, 1},
      {"unknown keys, nested, are passed over",
       [](Json& w) {
         // Known names with values of the wrong type, one level too deep: a reader that went by
         // the key alone would report a fault or add a strip. In the next line "png" is a value in
         // an array and not a key.
         w["extra"] = Json{{"strips", Json::array({1, Json{{"png", 5}}})}, {"v", "x"}};
         w["strips"][0]["more"] = Json::array({Json::object(), "png"});
       },
       1, 0},
  };
  for (const Case& c : cases) {
    Json w = SmallWire();
    c.change(w);
    base::Result<Capture> got = Decode(w.dump());
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->scale, c.scale) << c.name;
    EXPECT_EQ(got->chars.size(), c.chars) << c.name;
    EXPECT_EQ(got->strips.size(), 1u) << c.name;
    EXPECT_EQ(got->strips[0].png, PngStrip(4, 4, 1)) << c.name;
  }
}

TEST(DecodeTest, RoundTripsTheBuildersText) {
  Capture c;
  c.url = "https://example.com/docs/guide.html";
  c.title = "Guide <&>";
  c.captured_at = -5;
  c.width = 1280.5;
  c.scale = 2;
  c.strips = {{PngStrip(16, 10, 3), 1000}, {PngStrip(16, 3, 9), 250.25}};
  // The numbers are exact in float32, so the narrowing in WireText loses nothing and the captures
  // can be compared for equality. The characters take one, four and two bytes of UTF-8, which
  // checks that boxes follow characters and not bytes.
  c.chars = {{'H', {1, 2, 3, 4}}, {0x1F600, {0.5, -1, 7.25, 1e6}}, {0xE9, {0, 0, 0, 0}}};
  base::Result<Capture> back = Decode(WireText(c));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(*back, c);

  // The same through the wire object.
  Wire w{.v = 1,
         .url = c.url,
         .title = c.title,
         .captured_at = -5,
         .width = 1280.5,
         .scale = 0,
         .strips = {{1000, B64(c.strips[0].png)}, {250.25, B64(c.strips[1].png)}},
         .text = "",
         .boxes = ""};
  base::Result<Capture> of = CaptureOf(w);
  ASSERT_TRUE(of.ok()) << of.error().Text();
  // The wire object has scale 0 where c has 2, so this is the default at work, and it is why the
  // captures are not compared whole.
  EXPECT_EQ(of->scale, 1);
  EXPECT_EQ(of->strips, c.strips);
  w.v = 3;
  EXPECT_EQ(CaptureOf(w).error().Text(),
            "webcapture: this is a version 3 capture and this build reads 1");
}

// The capture, or the error text, that the whole JSON tree gives through the wire object.
std::string ByTree(const Json& doc) {
  Wire w;
  // The fallbacks equal the initial values of Wire, so an absent key reads as an untouched field.
  // value() throws for a present value of an unfitting type, null included, so documents given to
  // ByTree must have the right types.
  w.v = doc.value("v", int64_t{0});
  w.url = doc.value("url", "");
  w.title = doc.value("title", "");
  w.captured_at = doc.value("capturedAt", int64_t{0});
  w.width = doc.value("width", 0.0);
  w.scale = doc.value("scale", 0.0);
  w.text = doc.value("text", "");
  w.boxes = doc.value("boxes", "");
  for (const Json& s : doc.value("strips", Json::array())) {
    w.strips.push_back({s.value("h", 0.0), s.value("png", "")});
  }
  base::Result<Capture> c = CaptureOf(w);
  // Writing the capture out again lets one string comparison cover its strips, characters and
  // scalar fields together.
  return c.ok() ? WireText(*c) : c.error().Text();
}

std::string ByStream(const std::string& body) {
  base::Result<Capture> c = Decode(body);
  return c.ok() ? WireText(*c) : c.error().Text();
}

// Long base64 strings are decoded straight from the body; the result is the tree's all the same.
TEST(DecodeTest, LongStringsReadAsTheTreeReadsThem) {
  const std::string png = B64(testing::PngOfSize(2000));
  // 2000 bytes make 2668 base64 characters, so position 700 below lies well inside the string.
  ASSERT_GT(png.size(), 1000u);
  std::string bad = png;
  bad[700] = '*';
  // 1600 bytes are 100 boxes, and the byte 1 makes each float differ from zero.
  std::string boxes(16 * 100, '\x01');
  struct Case {
    std::string name;
    std::function<void(Json&)> change;
  } cases[] = {
      {"long strips",
       [&](Json& w) {
         w["strips"] = Json::array({Json{{"png", png}, {"h", 5}}, Json{{"h", 6}, {"png", png}}});
       }},
      {"a long strip with a bad character deep inside",
       [&](Json& w) {
         // The good strip comes first, so the error has to name strip 1 as well as the position.
         w["strips"] = Json::array({Json{{"png", png}, {"h", 5}}, Json{{"png", bad}}});
       }},
      {"long base64 in the title, the address and an unknown key",
       [&](Json& w) {
         // Here base64 is ordinary text and must come through undecoded, be it a title, part of an
         // address, a key, or an item under an unknown "png".
         w["title"] = png;
         w["url"] = "https://x/" + png;
         w["zz"] = Json{{png, png}, {"png", Json::array({png})}};
       }},
      {"long boxes",
       [&](Json& w) {
         w["text"] = std::string(100, 'a');
         w["boxes"] = B64(boxes);
       }},
      {"long boxes one short",
       [&](Json& w) {
         // One character more than there are boxes, so both ways must end in the same count error.
         w["text"] = std::string(101, 'a');
         w["boxes"] = B64(boxes);
       }},
  };
  for (const Case& c : cases) {
    Json w = SmallWire();
    c.change(w);
    const std::string streamed = ByStream(w.dump()), tree = ByTree(w);
    // Compared inside EXPECT_TRUE so that a failure prints at most 300 characters of the streamed
    // result and not two long documents.
    EXPECT_TRUE(streamed == tree) << c.name << ": " << streamed.substr(0, 300);
  }
  Json w = SmallWire();
  w["strips"] = Json::array({Json{{"png", bad}}});
  // Agreement with the tree would not notice an error that both ways get wrong, so the exact text
  // is checked here: the position counts from the start of the strip's string and not of the body.
  EXPECT_EQ(DecodeError(w), "webcapture: strip 0: illegal base64 data at input byte 700");
  // A long string as the whole document is still not an object.
  EXPECT_EQ(ByStream("\"" + png + "\""), "webcapture: json: the capture cannot be a text");
}

TEST(DecodeBase64Test, Forms) {
  struct Case {
    std::string text;
    std::string bytes;  // "!" + error for a failure
  } cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"QUJ", "!illegal base64 data at input byte 3"},
      {"Q===", "!illegal base64 data at input byte 1"},
      {"QQ=A", "!illegal base64 data at input byte 2"},
      {"QQ==QUJD", "!illegal base64 data at input byte 2"},
      {"QU\nJD", "!illegal base64 data at input byte 2"},
  };
  for (const Case& c : cases) {
    // The positions follow a pattern. Missing padding is reported at the end of the text, 3 for
    // "QUJ"; padding that comes too early or has something after it is reported at its first "=",
    // so "QQ==QUJD" gives 2 and not 4. A line break is not skipped.
    base::Result<std::string> got = DecodeBase64(c.text);
    if (c.bytes.starts_with("!")) {
      EXPECT_EQ(got.ok() ? "ok" : got.error().Text(), c.bytes.substr(1)) << c.text;
    } else {
      EXPECT_EQ(got.ok() ? *got : got.error().Text(), c.bytes) << c.text;
    }
  }
}

}  // namespace
}  // namespace tavry::webcapture
