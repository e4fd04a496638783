// Decode: one pass of nlohmann-json's SAX reader over the body. The reader keeps only the scalar
// fields, the text and the boxes; each strip's base64 is decoded when its string arrives.
#include <fmt/format.h>

#include <cstddef>
#include <iterator>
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
enum class Field {
  kOther,
  kV,
  kUrl,
  kTitle,
  kCapturedAt,
  kWidth,
  kScale,
  kStrips,
  kText,
  kBoxes,
  kH,
  kPng
};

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

// The body as nlohmann-json reads it, character by character, except for long strings that are
// base64 through and through (the strips, the boxes): those are decoded in one go the moment the
// reader reaches their opening quote, and the reader is handed their closing quote at once, so it
// sees an empty string. Such a string holds no escape and no character the reader would check,
// so the reader's view of the document is unchanged; the handler takes the string from here.
class Skimmer {
 public:
  // Strings shorter than this are left to the reader.
  static constexpr size_t kLong = 256;

  explicit Skimmer(std::string_view body) : body_(body) {}

  bool AtEnd() const { return pos_ >= body_.size(); }
  char Peek() const { return body_[pos_]; }
  void Advance() {
    const char c = body_[pos_++];
    skipped_ = skipping_ && c == '"';
    skipping_ = false;
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      return;
    }
    if (c == '"') {
      in_string_ = true;
      TrySkip();
    }
  }

  // Whether the string the reader just finished was skipped; then its text and its bytes.
  bool Skipped() const { return skipped_; }
  std::string_view Raw() const { return raw_; }
  std::string TakeBytes() { return std::move(bytes_); }

 private:
  void TrySkip() {
    const size_t end = body_.find('"', pos_);
    if (end == std::string_view::npos || end - pos_ < kLong || (end - pos_) % 4 != 0) return;
    std::string_view text = body_.substr(pos_, end - pos_);
    // A page text or an address fails here at once, before room for the bytes is made.
    if (!DecodeBase64(text.substr(0, 64)).ok()) return;
    base::Result<std::string> bytes = DecodeBase64(text);
    if (!bytes.ok()) return;
    raw_ = text;
    bytes_ = std::move(*bytes);
    pos_ = end;  // the closing quote is next
    skipping_ = true;
  }

  std::string_view body_;
  size_t pos_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool skipping_ = false;  // the next character is the closing quote of a skipped string
  bool skipped_ = false;   // the last character was that closing quote
  std::string_view raw_;
  std::string bytes_;
};

// What nlohmann-json's iterator input takes: the skimmer's characters, and the end.
class SkimIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  SkimIterator() = default;  // the end
  explicit SkimIterator(Skimmer* s) : s_(s) {}
  char operator*() const { return s_->Peek(); }
  SkimIterator& operator++() {
    s_->Advance();
    return *this;
  }
  bool operator==(const SkimIterator& o) const { return Done() == o.Done(); }

 private:
  bool Done() const { return s_ == nullptr || s_->AtEnd(); }
  Skimmer* s_ = nullptr;
};

// The reader's state. Every callback returns false to stop at the first fault; a strip whose
// base64 does not decode is remembered instead, since the version, read later maybe, comes first.
class WireReader {
 public:
  explicit WireReader(Skimmer& skim) : skim_(skim) {}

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
    if (skim_.Skipped()) {
      if (field_ == Field::kPng && where_ == Where::kStrip) {
        strips_.back().png = skim_.TakeBytes();
        return true;
      }
      v.assign(skim_.Raw());
    }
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

  Skimmer& skim_;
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
  Skimmer skim(body);
  WireReader reader(skim);
  Json::sax_parse(SkimIterator(&skim), SkimIterator(), &reader);
  return reader.Finish();
}

}  // namespace tavry::webcapture
