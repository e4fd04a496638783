/*
 * Turns a font's /Encoding into a CMap, then uses it to cut shown strings into codes and to map
 * those codes to CIDs. LoadCMap picks one of three kinds: a shared identity instance, a predefined
 * CMap described by kMeta and a packed table, or one parsed from an embedded stream. Text then
 * goes through Next for a code and its length, and through CID for the number. Both branch on
 * predefined_, since a predefined CMap keeps no codespaces or ranges of its own. For a parsed
 * CMap, Index must run after the last range is added, because CID finds ranges only through
 * index_.
 */
#include "pdfrender/font/cmap.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "pdfrender/font/loaders.h"
#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::font {

namespace {

// The big-endian value of a hex string token of 1 to 4 bytes, with its length; length 0 for
// anything else.
std::pair<uint32_t, int> HexCode(const lex::Token& t) {
  if (t.kind != lex::Kind::kHexString) return {0, 0};
  std::string bytes;
  lex::AppendHex(bytes, t.raw);
  // Four bytes are the most a uint32_t holds. Length is returned beside the value because <41> and
  // <0041> are equal as numbers but differ as codes.
  if (bytes.empty() || bytes.size() > 4) return {0, 0};
  uint32_t v = 0;
  for (char c : bytes) v = v << 8 | static_cast<uint8_t>(c);
  return {v, static_cast<int>(bytes.size())};
}

// REQUIRES: bytes holds at least n bytes and n is at most 4; nothing here checks either.
uint32_t BigEndian(std::string_view bytes, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(bytes[i]);
  return v;
}

bool IsInteger(const lex::Token& t) { return t.kind == lex::Kind::kInteger; }

// The CID an entry starts at; nothing for one no CID can be (negative, or so large that the
// codes after it would run past any integer), which makes the entry malformed.
std::optional<int64_t> StartCID(const lex::Token& t) {
  if (!IsInteger(t)) return std::nullopt;
  const int64_t cid = lex::ParseInt(t.raw);
  // With both the CID and the code offset below 2^32, their sum in CMap::CID stays far inside
  // int64_t.
  if (cid < 0 || cid > int64_t{UINT32_MAX}) return std::nullopt;
  return cid;
}

// One row serves both writing directions. The stem selects the collection and the way codes split,
// while the full name selects the packed table entry.
struct Meta {
  std::string_view stem;
  std::string_view ordering;
  int coding;
  std::array<std::pair<uint8_t, uint8_t>, 2> lead;  // inclusive; {0, 0} for none
};

// The predefined CMaps of Adobe's four CJK collections by name stem (the name less "-H" or
// "-V"). An empty lead list means two-byte codes.
constexpr Meta kMeta[] = {
    {"UniGB-UCS2", "GB1", 2, {}},
    {"UniGB-UTF16", "GB1", 3, {}},
    {"UniCNS-UCS2", "CNS1", 2, {}},
    {"UniCNS-UTF16", "CNS1", 3, {}},
    {"UniJIS-UCS2", "Japan1", 2, {}},
    {"UniJIS-UCS2-HW", "Japan1", 2, {}},
    {"UniJIS-UTF16", "Japan1", 3, {}},
    {"UniKS-UCS2", "Korea1", 2, {}},
    {"UniKS-UTF16", "Korea1", 3, {}},
    {"GB-EUC", "GB1", 4, {{{0xA1, 0xFE}}}},
    {"GBpc-EUC", "GB1", 4, {{{0xA1, 0xFC}}}},
    {"GBK-EUC", "GB1", 4, {{{0x81, 0xFE}}}},
    {"GBKp-EUC", "GB1", 4, {{{0x81, 0xFE}}}},
    {"GBK2K-EUC", "GB1", 4, {{{0x81, 0xFE}}}},
    {"GBK2K", "GB1", 4, {{{0x81, 0xFE}}}},
    {"B5pc", "CNS1", 4, {{{0xA1, 0xFC}}}},
    {"HKscs-B5", "CNS1", 4, {{{0x88, 0xFE}}}},
    {"ETen-B5", "CNS1", 4, {{{0xA1, 0xFE}}}},
    {"ETenms-B5", "CNS1", 4, {{{0xA1, 0xFE}}}},
    {"83pv-RKSJ", "Japan1", 4, {{{0x81, 0x9F}, {0xE0, 0xFC}}}},
    {"90ms-RKSJ", "Japan1", 4, {{{0x81, 0x9F}, {0xE0, 0xFC}}}},
    {"90msp-RKSJ", "Japan1", 4, {{{0x81, 0x9F}, {0xE0, 0xFC}}}},
    {"90pv-RKSJ", "Japan1", 4, {{{0x81, 0x9F}, {0xE0, 0xFC}}}},
    {"Add-RKSJ", "Japan1", 4, {{{0x81, 0x9F}, {0xE0, 0xFC}}}},
    {"Ext-RKSJ", "Japan1", 4, {{{0x81, 0x9F}, {0xE0, 0xFC}}}},
    {"EUC", "Japan1", 4, {{{0x8E, 0x8E}, {0xA1, 0xFE}}}},
    {"H", "Japan1", 4, {}},
    {"V", "Japan1", 4, {}},
    {"KSC-EUC", "Korea1", 4, {{{0xA1, 0xFE}}}},
    {"KSCms-UHC", "Korea1", 4, {{{0x81, 0xFE}}}},
    {"KSCms-UHC-HW", "Korea1", 4, {{{0x81, 0xFE}}}},
    {"KSCpc-EUC", "Korea1", 4, {{{0xA1, 0xFD}}}},
};

}  // namespace

std::shared_ptr<CMap> CMap::Identity(std::string name, bool vertical) {
  auto m = std::make_shared<CMap>();
  m->name_ = std::move(name);
  m->vertical_ = vertical;
  m->spaces_.push_back({2, 0, 0xFFFF});
  m->identity_ = true;
  return m;
}

const std::shared_ptr<const CMap>& CMap::IdentityH() {
  static const std::shared_ptr<const CMap> kH = Identity("Identity-H", false);
  return kH;
}

const std::shared_ptr<const CMap>& CMap::IdentityV() {
  static const std::shared_ptr<const CMap> kV = Identity("Identity-V", true);
  return kV;
}

std::shared_ptr<const CMap> CMap::Predefined(std::string_view name) {
  auto m = std::make_shared<CMap>();
  m->name_ = std::string(name);
  m->vertical_ = !name.empty() && name.back() == 'V';
  m->predefined_ = true;
  // The names "H" and "V" have no suffix to cut, so names under three characters are their own
  // stem. "90ms-RKSJ-V" gives "90ms-RKSJ".
  std::string_view stem = name.size() < 3 ? name : name.substr(0, name.size() - 2);
  for (const Meta& meta : kMeta) {
    if (meta.stem != stem) continue;
    m->coding_ = meta.coding;
    m->ordering_ = std::string(meta.ordering);
    m->table_ = &PackedCMaps(meta.ordering);
    for (size_t i = 0; i < m->table_->size(); ++i) {
      // Matched by full name, as horizontal and vertical CMaps have separate entries. Without a
      // match start_ stays -1, which PredefinedUnicode tests.
      if ((*m->table_)[i].name == name) {
        m->start_ = static_cast<int>(i);
        break;
      }
    }
    for (auto [first, last] : meta.lead) {
      // Unfilled slots of the lead array are {0, 0}. Skipping them keeps byte 0 from becoming a
      // lead byte, and leaves mixed_ false for rows with an empty list, whose codes are then two
      // bytes.
      if (first == 0) continue;
      m->mixed_ = true;
      for (int b = first; b <= last; ++b) m->lead_[b] = true;
    }
  }
  return m;
}

// Works like a small PostScript reader without a stack: operands collect in buf until a keyword
// arrives, and the three "end" keywords consume what was collected.
std::shared_ptr<CMap> CMap::Parse(std::string_view data) {
  auto m = std::make_shared<CMap>();
  lex::Scanner s(data);
  std::vector<lex::Token> buf;
  for (lex::Token t = s.Next(); t.kind != lex::Kind::kEOF; t = s.Next()) {
    if (t.kind == lex::Kind::kName && t.raw == "WMode") {
      lex::Token v = s.Next();
      if (IsInteger(v) && lex::ParseInt(v.raw) == 1) m->vertical_ = true;
      continue;
    }
    if (t.kind != lex::Kind::kKeyword) {
      // Bounds memory on input with endless operands. The token that finds the buffer full is
      // dropped along with the buffer.
      if (buf.size() == kMaxCMapTokens) {
        buf.clear();
      } else {
        buf.push_back(t);
      }
      continue;
    }
    if (t.raw == "endcodespacerange") {
      for (size_t i = 0; i + 1 < buf.size(); i += 2) {
        auto [lo, n] = HexCode(buf[i]);
        auto [hi, hn] = HexCode(buf[i + 1]);
        // Both ends must have the same byte length, since a codespace describes codes of a single
        // length. Ranges past the limit are ignored while parsing goes on.
        if (n != 0 && n == hn && m->spaces_.size() < kMaxCodespaces) {
          m->spaces_.push_back({n, lo, hi});
        }
      }
    } else if (t.raw == "endcidrange") {
      for (size_t i = 0; i + 2 < buf.size(); i += 3) {
        auto [lo, n] = HexCode(buf[i]);
        auto [hi, hn] = HexCode(buf[i + 1]);
        std::optional<int64_t> cid = StartCID(buf[i + 2]);
        if (n != 0 && n == hn && cid) m->ranges_.push_back({lo, hi, n, *cid});
      }
    } else if (t.raw == "endcidchar") {
      for (size_t i = 0; i + 1 < buf.size(); i += 2) {
        auto [code, n] = HexCode(buf[i]);
        std::optional<int64_t> cid = StartCID(buf[i + 1]);
        if (n != 0 && cid) m->ranges_.push_back({code, code, n, *cid});
      }
    }
    // Clearing on every keyword, "begincidrange" included, discards the entry count written before
    // it, so groups of two or three start at the first real operand.
    buf.clear();
  }
  if (m->spaces_.empty()) m->spaces_.push_back({2, 0, 0xFFFF});
  m->Index();
  return m;
}

// Spans go in last range first, so that where ranges overlap the one read later is preferred. CID
// has to undo this reversal.
void CMap::Index() {
  std::vector<IntervalIndex::Span> spans;
  spans.reserve(ranges_.size());
  for (auto r = ranges_.rbegin(); r != ranges_.rend(); ++r) spans.push_back({r->lo, r->hi});
  index_ = IntervalIndex(spans);
}

std::pair<uint32_t, int> CMap::Next(std::string_view bytes) const {
  int avail = static_cast<int>(std::min<size_t>(bytes.size(), 4));
  if (predefined_) {
    auto b0 = static_cast<uint8_t>(bytes[0]);
    if (mixed_ && !lead_[b0]) return {b0, 1};
    if (bytes.size() >= 2) return {BigEndian(bytes, 2), 2};
    // A lead byte cut off by the end of the string becomes the high byte of a code with a zero low
    // byte: 0x81 alone gives 0x8100, length 1.
    return {static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 8, 1};
  }
  // Shorter codes are tried first, so a one-byte codespace takes precedence over a longer one that
  // begins with the same byte.
  for (int i = 1; i <= avail; ++i) {
    uint32_t code = BigEndian(bytes, i);
    for (const Codespace& s : spaces_) {
      if (s.n == i && s.lo <= code && code <= s.hi) return {code, i};
    }
  }
  // When no codespace matches, the shortest declared length is consumed, limited to the bytes
  // left. The floor of 1 guarantees progress for a caller looping over the string.
  int n = 4;
  for (const Codespace& s : spaces_) n = std::min(n, s.n);
  n = std::max(1, std::min(n, avail));
  return {BigEndian(bytes, n), n};
}

int64_t CMap::CID(uint32_t code) const {
  if (predefined_) return table_ ? PackedCID(*table_, start_, code) : code & 0xFFFF;
  if (std::optional<size_t> i = index_.Find(code)) {
    // Index 0 is the last range: with five ranges, *i == 0 reads ranges_[4]. For a range from 0x20
    // with CID 1, code 0x41 then gives 1 + 0x21 = 34.
    const Range& r = ranges_[ranges_.size() - 1 - *i];
    return r.cid + static_cast<int64_t>(code - r.lo);
  }
  return identity_ ? code : 0;
}

uint32_t CMap::PredefinedUnicode(uint32_t code, std::string_view font_ordering) const {
  if (!predefined_) return 0;
  if (coding_ == 2 || coding_ == 3) return code;
  if (start_ < 0) return 0;
  // The CMap's own collection comes before the font's, because the CID was produced by that
  // collection's table.
  return CidUnicode(CID(code) & 0xFFFF, ordering_.empty() ? font_ordering : ordering_);
}

base::Result<std::shared_ptr<const CMap>> LoadCMap(const xref::File& file,
                                                   const obj::Object& encoding) {
  if (auto [name, is_name] = encoding.Name(); is_name) {
    if (name == "Identity-H") return CMap::IdentityH();
    if (name == "Identity-V") return CMap::IdentityV();
    return CMap::Predefined(name);
  }
  auto [stream, is_stream] = encoding.Stream();
  if (!is_stream) return base::Error::New("font: bad Type0 /Encoding");
  filter::Decoded decoded = file.Decode(*stream);
  // A decoding error is fatal only if nothing was decoded; a damaged stream still contributes the
  // entries read before the damage.
  if (decoded.error && decoded.bytes.empty()) return *decoded.error;
  std::shared_ptr<CMap> m = CMap::Parse(decoded.bytes);
  const obj::Dict* d = stream->dict.get();
  // Either the stream's dictionary or its content can make the CMap vertical; neither can turn it
  // back to horizontal.
  if (IntOf(file, obj::Get(d, "WMode")) == 1) m->vertical_ = true;
  auto [use, use_is_name] = file.Resolve(obj::Get(d, "UseCMap")).Name();
  // Covers an embedded CMap that merely refers to an identity one: with no ranges of its own, CID
  // returns each code unchanged instead of 0.
  if (use_is_name && (use == "Identity-H" || use == "Identity-V") && m->ranges_.empty()) {
    m->identity_ = true;
  }
  return std::shared_ptr<const CMap>(std::move(m));
}

}  // namespace tavry::pdfrender::font
