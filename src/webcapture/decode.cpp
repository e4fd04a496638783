// Decode: one pass of nlohmann-json's SAX reader over the body. The reader keeps only the scalar
// fields, the text and the boxes; each strip's base64 is decoded when its string arrives.
#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/quote.h"
#include "webcapture/internal/convert.h"
#include "webcapture/wire.h"

namespace tavry::webcapture {
namespace {

using Json = nlohmann::json;

enum class Where { kTop, kWire, kStrips, kStrip, kDone };
enum class Field { kOther, kV, kUrl, kTitle, kCapturedAt, kWidth, kScale, kStrips, kText, kBoxes,
                   kH, kPng };

Field WireField(std::string_view key) {
  if (key == "v") return Field::kV;
  if (key == "url") return Field::kUrl;
  if (key == "title") return Field::kTitle;
  if (key == "capturedAt") return Field::kCapturedAt;
  if (key == "width") return Field::kWidth;
  if (key == "scale") return Field::kScale;
  if (key == "strips") return Field::kStrips;
  if (key == "text") return Field::kText;
  if (key == "boxes") return Field::kBoxes;
  return Field::kOther;
}

Field StripField(std::string_view key) {
  if (key == "h") return Field::kH;
  if (key == "png") return Field::kPng;
  return Field::kOther;
}

// The reader's state. Every callback returns false to stop at the first fault; a strip whose
// base64 does not decode is remembered instead, since the version, read later maybe, comes first.
class WireReader {
 public:
  bool null() { return Scalar(nullptr, "null"); }
  bool boolean(bool) { return Scalar(nullptr, "a boolean"); }
  bool number_integer(int64_t v) { return Integer(v); }
  bool number_unsigned(uint64_t v) {
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Number(static_cast<double>(v), /*integral=*/true);
    }
    return Integer(static_cast<int64_t>(v));
  }
  bool number_float(double v, const std::string&) { return Number(v, /*integral=*/false); }
  bool string(std::string& v) { return Text(v); }
  bool binary(Json::binary_t&) { return Scalar(nullptr, "bytes"); }
  bool start_object(size_t) { return Open(/*array=*/false); }
  bool end_object() { return Close(/*array=*/false); }
  bool start_array(size_t) { return Open(/*array=*/true); }
  bool end_array() { return Close(/*array=*/true); }
  bool key(std::string& k) {
    if (skip_ > 0) return true;
    key_ = k;
    field_ = where_ == Where::kStrip ? StripField(k) : WireField(k);
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex) {
    err_ = base::Error::Wrap("webcapture: ", base::Error::New(ex.what()));
    return false;
  }

  base::Result<Capture> Finish() {
    if (err_) return *err_;
    if (base::Result<void> v = internal::CheckVersion(wire_.v); !v.ok()) return v.error();
    if (strip_err_) return *strip_err_;
    base::Result<std::vector<pagerender::Char>> chars =
        internal::DecodeChars(wire_.text, wire_.boxes);
    if (!chars.ok()) return chars.error();
    Capture c = internal::Head(wire_);
    c.strips = std::move(strips_);
    c.chars = std::move(*chars);
    return c;
  }

 private:
  bool Wrong(std::string_view got) {
    const std::string what = where_ == Where::kTop || where_ == Where::kDone
                                 ? std::string("the capture")
                                 : where_ == Where::kStrips ? std::string("a strip")
                                                            : base::Quote(key_);
    err_ = base::Error::New(fmt::format("webcapture: json: {} cannot be {}", what, got));
    return false;
  }

  bool Open(bool array) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    switch (where_) {
      case Where::kTop:
        if (array) return Wrong("an array");
        where_ = Where::kWire;
        return true;
      case Where::kWire:
        if (field_ == Field::kOther) break;
        if (field_ != Field::kStrips || !array) return Wrong(array ? "an array" : "an object");
        strips_.clear();
        where_ = Where::kStrips;
        return true;
      case Where::kStrips:
        if (array) return Wrong("an array");
        strips_.emplace_back();
        where_ = Where::kStrip;
        return true;
      case Where::kStrip:
        if (field_ == Field::kOther) break;
        return Wrong(array ? "an array" : "an object");
      case Where::kDone:
        return Wrong("a second value");
    }
    skip_ = 1;
    return true;
  }

  bool Close(bool array) {
    if (skip_ > 0) {
      --skip_;
    } else if (array) {
      where_ = Where::kWire;  // the end of the strips
    } else {
      where_ = where_ == Where::kStrip ? Where::kStrips : Where::kDone;
    }
    return true;
  }

  // A value that is not a number or text: null leaves a field as it was, as if absent.
  bool Scalar(std::nullptr_t, std::string_view got) {
    if (skip_ > 0 || Ignored()) return true;
    if (where_ == Where::kTop) {
      if (got != "null") return Wrong(got);
      where_ = Where::kDone;
      return true;
    }
    if (where_ == Where::kStrips) {
      if (got != "null") return Wrong(got);
      strips_.emplace_back();
      return true;
    }
    if (got == "null") return true;
    return Wrong(got);
  }

  bool Integer(int64_t v) {
    if (skip_ > 0 || Ignored()) return true;
    if (field_ == Field::kV) {
      wire_.v = v;
      return true;
    }
    if (field_ == Field::kCapturedAt) {
      wire_.captured_at = v;
      return true;
    }
    return Number(static_cast<double>(v), /*integral=*/true);
  }

  bool Number(double v, bool integral) {
    if (skip_ > 0 || Ignored()) return true;
    if (where_ != Where::kWire && where_ != Where::kStrip) return Wrong("a number");
    switch (field_) {
      case Field::kWidth:
        wire_.width = v;
        return true;
      case Field::kScale:
        wire_.scale = v;
        return true;
      case Field::kH:
        strips_.back().h = v;
        return true;
      case Field::kV:
      case Field::kCapturedAt:
        return Wrong(integral ? "that large a number" : "a fraction");
      default:
        return Wrong("a number");
    }
  }

  bool Text(std::string& v) {
    if (skip_ > 0 || Ignored()) return true;
    switch (where_ == Where::kWire || where_ == Where::kStrip ? field_ : Field::kOther) {
      case Field::kUrl:
        wire_.url = std::move(v);
        return true;
      case Field::kTitle:
        wire_.title = std::move(v);
        return true;
      case Field::kText:
        wire_.text = std::move(v);
        return true;
      case Field::kBoxes:
        wire_.boxes = std::move(v);
        return true;
      case Field::kPng:
        return Png(v);
      default:
        return Wrong("a text");
    }
  }

  // The strip's bytes, decoded now; the text is the reader's own buffer and is reused.
  bool Png(std::string_view text) {
    if (strip_err_) return true;
    base::Result<std::string> png = internal::DecodeStrip(strips_.size() - 1, text);
    if (!png.ok()) {
      strip_err_ = png.error();
      return true;
    }
    strips_.back().png = std::move(*png);
    return true;
  }

  // A value of a key nobody reads, inside the wire object or a strip.
  bool Ignored() const {
    return (where_ == Where::kWire || where_ == Where::kStrip) && field_ == Field::kOther;
  }

  Where where_ = Where::kTop;
  Field field_ = Field::kOther;
  std::string key_;
  int skip_ = 0;  // containers open inside an ignored value
  Wire wire_;     // without strips
  std::vector<Strip> strips_;
  std::optional<base::Error> strip_err_;
  std::optional<base::Error> err_;
};

}  // namespace

base::Result<Capture> Decode(std::string_view body) {
  WireReader reader;
  Json::sax_parse(body.begin(), body.end(), &reader);
  return reader.Finish();
}

}  // namespace tavry::webcapture
