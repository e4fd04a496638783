#include "embed/note_vectors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/hex_digit.h"
#include "base/json_writer.h"
#include "base/uvarint.h"
#include "embed/record_format.h"

namespace tavry::embed {
namespace {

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

  bool Uvarint(uint64_t* v) {
    size_t size = 0;
    if (base::DecodeUvarint<base::UvarintForms::kAny>(p_, end_, v, &size) !=
        base::UvarintStatus::kOk) {
      return false;
    }
    p_ += size;
    return true;
  }

  bool Bytes(size_t n, const uint8_t** out) {
    if (Left() < n) return false;
    *out = p_;
    p_ += n;
    return true;
  }

  // A scale and `dims` values; the caller has checked that dims + 4 bytes remain.
  void VectorOf(size_t dims, Vector* v) {
    std::memcpy(&v->scale, p_, 4);
    v->q.assign(reinterpret_cast<const int8_t*>(p_ + 4),
                reinterpret_cast<const int8_t*>(p_ + 4 + dims));
    p_ += dims + 4;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

struct StoreMeta {
  std::string model;
  int64_t dims = 0;
  std::string body;
  std::string static_id;
  int64_t sdims = 0;
};

// A JSON integer that fits in 64 signed bits; null leaves `out` as it is.
bool ReadInt(const nlohmann::json& v, int64_t* out) {
  if (v.is_null()) return true;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t{std::numeric_limits<int64_t>::max()})
      return false;
    *out = v.get<int64_t>();
    return true;
  }
  return false;
}

bool ReadText(const nlohmann::json& v, std::string* out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  *out = v.get<std::string>();
  return true;
}

std::optional<StoreMeta> ParseHeader(const uint8_t* p, size_t n) {
  auto j = nlohmann::json::parse(p, p + n, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  StoreMeta m;
  for (const auto& [key, value] : j.items()) {
    bool ok = true;
    if (key == record::kKeyModel)
      ok = ReadText(value, &m.model);
    else if (key == record::kKeyDims)
      ok = ReadInt(value, &m.dims);
    else if (key == record::kKeyBody)
      ok = ReadText(value, &m.body);
    else if (key == record::kKeyStatic)
      ok = ReadText(value, &m.static_id);
    else if (key == record::kKeyStaticDims)
      ok = ReadInt(value, &m.sdims);
    if (!ok) return std::nullopt;
  }
  return m;
}

}  // namespace

std::string_view ChunkVector::SliceOf(std::string_view body) const {
  uint64_t size = body.size();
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
    AppendValues(out, c.vec.q);
    if (!with_static) continue;
    if (c.svec.q.size() == sdims) {
      AppendFloat(out, c.svec.scale);
      AppendValues(out, c.svec.q);
    } else {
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
  if (!r.Uvarint(&header_size) || header_size > r.Left() ||
      !r.Bytes(static_cast<size_t>(header_size), &header)) {
    return ErrMalformedRecord;
  }
  std::optional<StoreMeta> meta = ParseHeader(header, static_cast<size_t>(header_size));
  uint64_t count = 0;
  if (!meta || !r.Uvarint(&count)) return ErrMalformedRecord;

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
  if (r.Left() / (dims + swidth + 38) < count) return ErrMalformedRecord;
  nv.chunks.resize(static_cast<size_t>(count));

  for (ChunkVector& c : nv.chunks) {
    const uint8_t* hash = nullptr;
    if (!r.Bytes(record::kHashSize, &hash)) return ErrMalformedRecord;
    std::memcpy(c.hash.data(), hash, record::kHashSize);
    if (!r.Uvarint(&c.start) || !r.Uvarint(&c.end) || c.end < c.start) return ErrMalformedRecord;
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
