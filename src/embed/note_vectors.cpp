/*
 * Turns a note's vectors into one binary record and back. Encode writes a version, a
 * length-prefixed JSON header, a chunk count and then the chunks; Decode reads the same sequence
 * through a reader that only moves forward, so the two must change together. The header goes first
 * to a strict reader of the form Encode writes and, when that declines, to a general SAX parse.
 * Decode checks the widths and the chunk count against the bytes left before it allocates chunks.
 */
#include "embed/note_vectors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/hex_digit.h"
#include "base/json_writer.h"
#include "base/uvarint.h"
#include "embed/record_format.h"

namespace tavry::embed {
namespace {

// AppendFloat and VectorOf copy floats byte for byte without swapping, so a big-endian build would
// write records that other machines misread.
static_assert(std::endian::native == std::endian::little, "the record's floats are little-endian");

void AppendFloat(std::vector<uint8_t>& out, float v) {
  uint8_t bytes[4];
  std::memcpy(bytes, &v, 4);
  out.insert(out.end(), bytes, bytes + 4);
}

void AppendValues(std::vector<uint8_t>& out, const std::vector<int8_t>& q) {
  const auto* p = reinterpret_cast<const uint8_t*>(q.data());
  out.insert(out.end(), p, p + q.size());
}

std::string HexOf(const ChunkHash& h) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (size_t i = 0; i < h.size(); ++i) {
    // High nibble first, the order HashOfHex expects: byte 0xab becomes 'a' at 2 * i and 'b' at 2
    // * i + 1.
    out[2 * i] = kDigits[h[i] >> 4];
    out[2 * i + 1] = kDigits[h[i] & 15];
  }
  return out;
}

// Exactly 64 hex digits (either case), else nothing.
std::optional<ChunkHash> HashOfHex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  ChunkHash h{};
  for (size_t i = 0; i < h.size(); ++i) {
    int hi = base::HexDigitValue(hex[2 * i]);
    int lo = base::HexDigitValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    h[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return h;
}

// Reads the record front to back; every method returns false at the first defect.
class RecordReader {
 public:
  explicit RecordReader(std::span<const uint8_t> in) : p_(in.data()), end_(in.data() + in.size()) {}

  size_t Left() const { return static_cast<size_t>(end_ - p_); }

  // The position moves only after a successful decode.
  bool Uvarint(uint64_t* v) {
    size_t size = 0;
    if (base::DecodeUvarint<base::UvarintForms::kAny>(p_, end_, v, &size) !=
        base::UvarintStatus::kOk) {
      return false;
    }
    p_ += size;
    return true;
  }

  // Hands out a pointer into the input, not a copy, so it is valid only as long as the caller's
  // bytes are.
  bool Bytes(size_t n, const uint8_t** out) {
    // Comparing lengths first means no pointer past end_ is ever formed, however large n is.
    if (Left() < n) return false;
    *out = p_;
    p_ += n;
    return true;
  }

  // A scale and `dims` values; the caller has checked that dims + 4 bytes remain.
  void VectorOf(size_t dims, Vector* v) {
    // The header and the varints before a vector vary in length, so p_ may not be aligned for a
    // float; memcpy does not need it to be.
    std::memcpy(&v->scale, p_, 4);
    v->q.assign(reinterpret_cast<const int8_t*>(p_ + 4),
                reinterpret_cast<const int8_t*>(p_ + 4 + dims));
    p_ += dims + 4;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// The defaults stand for absent keys: a missing key is no parse error, and Decode judges the
// resulting 0 or empty text itself.
struct StoreMeta {
  std::string model;
  int64_t dims = 0;
  std::string body;
  std::string static_id;
  int64_t sdims = 0;
};

// Reads the header's five keys straight from the parser's events, without building a document:
// the header is parsed once per record and records are read by the thousand. Other keys (at any
// depth) are skipped; null leaves a key's default; a value of the wrong type fails the parse.
class HeaderReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit HeaderReader(StoreMeta* meta) : meta_(meta) {}

  bool null() override { return Value(Kind::kNull); }
  bool boolean(bool) override { return Value(Kind::kOther); }
  bool number_integer(number_integer_t v) override { return Value(Kind::kInt, v); }
  bool number_unsigned(number_unsigned_t v) override {
    // A number above the int64_t maximum cannot be stored. As kOther it fails the parse under an
    // integer key but is still skipped under an unknown one.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Value(Kind::kOther);
    return Value(Kind::kInt, static_cast<int64_t>(v));
  }
  bool number_float(number_float_t, const string_t&) override { return Value(Kind::kOther); }
  bool string(string_t& v) override { return Value(Kind::kText, 0, &v); }
  bool binary(binary_t&) override { return Value(Kind::kOther); }
  bool start_object(std::size_t) override {
    // The outermost object has no key before it, so it bypasses Value, which refuses everything at
    // depth 0.
    if (depth_ > 0 && !Value(Kind::kOther)) return false;
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0 || !Value(Kind::kOther)) return false;
    ++depth_;
    return true;
  }
  bool end_object() override { return --depth_ >= 0; }
  bool end_array() override { return --depth_ >= 0; }
  bool key(string_t& k) override {
    // Only keys of the outermost object count: in {"other":{"dims":"x"}} the inner dims arrives at
    // depth 2 and sets no target.
    if (depth_ != 1) return true;
    if (k == record::kKeyModel)
      key_ = &meta_->model;
    else if (k == record::kKeyBody)
      key_ = &meta_->body;
    else if (k == record::kKeyStatic)
      key_ = &meta_->static_id;
    else if (k == record::kKeyDims)
      int_key_ = &meta_->dims;
    else if (k == record::kKeyStaticDims)
      int_key_ = &meta_->sdims;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { kNull, kInt, kText, kOther };

  // A value (or the start of a nested one) for the key before it; false when it cannot be that
  // key's type, or when the header is not an object.
  bool Value(Kind kind, int64_t n = 0, string_t* text = nullptr) {
    // Nested starts call this before depth_ is raised, so an object under a top-level key is
    // judged at depth 1, while its contents, at depth 2 or more, pass unchecked.
    if (depth_ == 0) return false;
    if (depth_ > 1) return true;
    // Both targets are taken and cleared before any return below, so a value can never land in the
    // field of an earlier key; after an unknown key both are null and the value is skipped.
    std::string* text_key = std::exchange(key_, nullptr);
    int64_t* int_key = std::exchange(int_key_, nullptr);
    if (kind == Kind::kNull) return true;
    if (text_key != nullptr) {
      if (kind != Kind::kText) return false;
      *text_key = std::move(*text);
    }
    if (int_key != nullptr) {
      if (kind != Kind::kInt) return false;
      *int_key = n;
    }
    return true;
  }

  StoreMeta* meta_;
  int depth_ = 0;
  std::string* key_ = nullptr;  // the text key whose value comes next
  int64_t* int_key_ = nullptr;  // the integer key whose value comes next
};

// The header exactly as Encode writes it (keys in order, compact, texts of printable ASCII
// without escapes, integers of at most 18 digits): read without the general parser, which takes
// longer than the rest of a record. Nothing when the header has any other form.
class WrittenHeader {
 public:
  WrittenHeader(const uint8_t* p, size_t n) : p_(reinterpret_cast<const char*>(p)), end_(p_ + n) {}

  // Nothing here does not mean a defect: valid JSON with a space after a colon also ends up so,
  // and ParseHeader then starts again from the first byte. The fields are collected in a local, so
  // a partial read leaves no trace.
  std::optional<StoreMeta> Read() {
    StoreMeta m;
    if (!Lit(R"({"model":)") || !Text(&m.model) || !Lit(R"(,"dims":)") || !Int(&m.dims) ||
        !Lit(R"(,"body":)") || !Text(&m.body)) {
      return std::nullopt;
    }
    // Lit consumes nothing unless it matches, so without static keys p_ still stands at the
    // closing brace. Once "static" has matched, its value and sdims must follow.
    if (Lit(R"(,"static":)") && (!Text(&m.static_id) || !Lit(R"(,"sdims":)") || !Int(&m.sdims)))
      return std::nullopt;
    if (!Lit("}") || p_ != end_) return std::nullopt;
    return m;
  }

 private:
  bool Lit(std::string_view lit) {
    if (static_cast<size_t>(end_ - p_) < lit.size() || std::string_view(p_, lit.size()) != lit)
      return false;
    p_ += lit.size();
    return true;
  }
  bool Text(std::string* out) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* start = ++p_;
    for (; p_ < end_ && *p_ != '"'; ++p_) {
      auto c = static_cast<unsigned char>(*p_);
      // A backslash would need unescaping and bytes above 0x7e a UTF-8 check; both are left to the
      // general parser.
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    if (p_ == end_) return false;
    out->assign(start, p_);
    ++p_;
    return true;
  }
  bool Int(int64_t* out) {
    bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    const char* start = p_;
    int64_t v = 0;
    for (; p_ < end_ && *p_ >= '0' && *p_ <= '9'; ++p_) {
      // Eighteen digits stay below 10^18, which int64_t holds, so the line below cannot overflow.
      if (p_ - start == 18) return false;  // longer numbers go to the general parser
      v = v * 10 + (*p_ - '0');
    }
    size_t digits = static_cast<size_t>(p_ - start);
    // JSON allows no leading zeros: 0 passes, 07 does not.
    if (digits == 0 || (digits > 1 && *start == '0')) return false;
    *out = negative ? -v : v;
    return true;
  }

  const char* p_;
  const char* end_;
};

std::optional<StoreMeta> ParseHeader(const uint8_t* p, size_t n) {
  if (auto written = WrittenHeader(p, n).Read()) return written;
  // The header must be an object: anything else at the top is refused by the first event.
  if (n == 0) return std::nullopt;
  StoreMeta m;
  HeaderReader reader(&m);
  // sax_parse is strict by default, so bytes after the closing brace fail the header too.
  if (!nlohmann::json::sax_parse(p, p + n, &reader)) return std::nullopt;
  return m;
}

}  // namespace

std::string_view ChunkVector::SliceOf(std::string_view body) const {
  uint64_t size = body.size();
  // Limiting start first keeps the bounds of the clamp in order and substr within range. For a
  // body of 11 bytes, 6..400 becomes 6..11, and 40..400 becomes the empty slice at 11.
  uint64_t from = std::min(start, size);
  uint64_t to = std::clamp(end, from, size);
  return body.substr(from, to - from);
}

const Vector* NoteVectors::Lookup(const ChunkHash& hash) const {
  for (const ChunkVector& c : chunks) {
    if (c.hash == hash) return &c.vec;
  }
  return nullptr;
}

base::Result<std::vector<uint8_t>> Encode(const NoteVectors& nv) {
  bool with_static = !nv.static_id.empty() && nv.static_dims > 0;
  base::JsonWriter w;
  w.BeginObject();
  w.Field(record::kKeyModel, nv.model_id).Field(record::kKeyDims, nv.dims);
  w.Field(record::kKeyBody, HexOf(nv.body_hash));
  if (with_static) {
    w.Field(record::kKeyStatic, nv.static_id).Field(record::kKeyStaticDims, nv.static_dims);
  }
  w.EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string header, w.Finish());

  size_t sdims = with_static ? static_cast<size_t>(nv.static_dims) : 0;
  // Serves only to reserve space. A negative dims counts as 0, because the cast to size_t would
  // turn it into an enormous size.
  size_t per_chunk =
      static_cast<size_t>(std::max<int64_t>(nv.dims, 0)) + sdims + record::kEncodeChunkOverhead;
  std::vector<uint8_t> out;
  out.reserve(header.size() + nv.chunks.size() * per_chunk + record::kEncodeSlack);
  out.push_back(
      static_cast<uint8_t>(with_static ? record::kVersionWithStatic : record::kVersionModelOnly));
  base::AppendUvarint(out, header.size());
  out.insert(out.end(), header.begin(), header.end());
  base::AppendUvarint(out, nv.chunks.size());
  for (const ChunkVector& c : nv.chunks) {
    out.insert(out.end(), c.hash.begin(), c.hash.end());
    base::AppendUvarint(out, c.start);
    base::AppendUvarint(out, c.end);
    AppendFloat(out, c.vec.scale);
    // The values carry no length of their own. Decode takes the width from the header, so q must
    // hold exactly dims values or all that follows is read at the wrong place.
    AppendValues(out, c.vec.q);
    if (!with_static) continue;
    if (c.svec.q.size() == sdims) {
      AppendFloat(out, c.svec.scale);
      AppendValues(out, c.svec.q);
    } else {
      // The static block keeps its full width even without values, so the next chunk starts where
      // Decode expects it.
      out.insert(out.end(), record::kScaleSize + sdims, 0);
    }
  }
  return out;
}

base::Result<NoteVectors> Decode(std::span<const uint8_t> bytes) {
  RecordReader r(bytes);
  uint64_t version = 0;
  if (!r.Uvarint(&version) ||
      (version != record::kVersionModelOnly && version != record::kVersionWithStatic)) {
    return ErrMalformedRecord;
  }
  uint64_t header_size = 0;
  const uint8_t* header = nullptr;
  // The size is compared as a 64-bit number before the cast to size_t, so the cast cannot lose
  // bits.
  if (!r.Uvarint(&header_size) || header_size > r.Left() ||
      !r.Bytes(static_cast<size_t>(header_size), &header)) {
    return ErrMalformedRecord;
  }
  std::optional<StoreMeta> meta = ParseHeader(header, static_cast<size_t>(header_size));
  uint64_t count = 0;
  if (!meta || !r.Uvarint(&count)) return ErrMalformedRecord;

  // The version, not the header, decides the chunk layout: in version 1 sdims stays 0 even when
  // the header names a static model, whose id and width are still kept in nv.
  int64_t sdims = 0;
  if (version == record::kVersionWithStatic) {
    if (meta->static_id.empty() || meta->sdims < 1 || meta->sdims > record::kMaxDims)
      return ErrMalformedRecord;
    sdims = meta->sdims;
  }
  NoteVectors nv;
  nv.model_id = std::move(meta->model);
  nv.dims = meta->dims;
  nv.static_id = std::move(meta->static_id);
  nv.static_dims = meta->sdims;
  if (auto h = HashOfHex(meta->body)) nv.body_hash = *h;

  if (nv.dims < 0 || nv.dims > record::kMaxDims || (nv.dims == 0 && sdims == 0))
    return ErrMalformedRecord;
  size_t dims = static_cast<size_t>(nv.dims);
  size_t swidth = static_cast<size_t>(sdims);
  // Besides its values a chunk takes at least 38 bytes: a 32-byte hash, two offsets of one byte or
  // more and a 4-byte scale. With dims 2 and 40 bytes left, 40 / 40 is 1, so a count of 2 is
  // refused. Dividing avoids the overflow that count times size could cause.
  if (r.Left() / (dims + swidth + 38) < count) return ErrMalformedRecord;
  nv.chunks.resize(static_cast<size_t>(count));

  for (ChunkVector& c : nv.chunks) {
    const uint8_t* hash = nullptr;
    if (!r.Bytes(record::kHashSize, &hash)) return ErrMalformedRecord;
    std::memcpy(c.hash.data(), hash, record::kHashSize);
    if (!r.Uvarint(&c.start) || !r.Uvarint(&c.end) || c.end < c.start) return ErrMalformedRecord;
    // VectorOf does not check lengths itself. The count check above assumed the shortest offsets,
    // so longer ones can still leave too few bytes here.
    if (r.Left() < dims + record::kScaleSize) return ErrMalformedRecord;
    r.VectorOf(dims, &c.vec);
    if (version == record::kVersionWithStatic) {
      if (r.Left() < swidth + record::kScaleSize) return ErrMalformedRecord;
      r.VectorOf(swidth, &c.svec);
    }
  }
  return nv;
}

}  // namespace tavry::embed
