// Reading a Type 1 program: the two forms, the eexec portion, the clear text and the private
// dictionary. Both texts are PostScript read with the PDF tokenizer; the binary strings inside
// the private part are counted, so they are skipped by position rather than tokenized.
#include <algorithm>
#include <optional>

#include "pdfrender/font/encoding/encoding.h"
#include "pdfrender/font/type1/type1.h"
#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::font::type1 {
namespace {

constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharStringKey = 4330;
// The eexec portion begins with four filler bytes, dropped after decryption.
constexpr size_t kLeadIn = 4;
// Since an index must be below the declared count, this also bounds how far one entry can grow
// subrs_.
constexpr int64_t kMaxSubrs = 65536;
constexpr size_t kMaxGlyphs = 65536;

const base::Error kNotType1 = base::Error::New("type1: not a Type 1 font");
const base::Error kNoEncrypted = base::Error::New("type1: no encrypted portion");
const base::Error kNoCharStrings = base::Error::New("type1: no CharStrings");

bool IsHex(uint8_t b) { return lex::HexVal(b) >= 0; }

// The data of the text and binary segments, joined in order; a length past the end takes what
// remains.
std::string UnPFB(std::string_view d) {
  std::string out;
  size_t p = 0;
  // A segment header is 0x80, a type and a four-byte length; type 3 marks the end of the file.
  // Because take is clamped, p stays within d and the subtraction cannot wrap.
  while (d.size() - p >= 6 && static_cast<uint8_t>(d[p]) == 0x80 && d[p + 1] != 3) {
    uint32_t n = 0;
    // The length is little-endian, so it is read from its last byte down: 10 02 00 00 in hex is
    // 0x210, or 528.
    for (int k = 3; k >= 0; --k) n = n << 8 | static_cast<uint8_t>(d[p + 2 + k]);
    size_t take = std::min<size_t>(n, d.size() - p - 6);
    out.append(d.substr(p + 6, take));
    p += 6 + take;
  }
  return out;
}

// clear is a view into the text given to Split, which must outlive it; encrypted is a copy, since
// the hexadecimal form has to be converted.
struct Parts {
  std::string_view clear;
  std::string encrypted;
};

std::optional<Parts> Split(std::string_view d) {
  size_t at = d.find("eexec");
  if (at == d.npos) return std::nullopt;
  Parts parts{d.substr(0, at), {}};
  size_t p = at + 5;
  while (p < d.size() && lex::IsSpace(static_cast<uint8_t>(d[p]))) p++;
  // The portion counts as hexadecimal when its first four characters other than white space are
  // all hex digits. Fewer than four characters means binary.
  bool hex = true;
  int digits = 0;
  for (size_t q = p; digits < 4; q++) {
    if (q >= d.size()) {
      hex = false;
      break;
    }
    auto b = static_cast<uint8_t>(d[q]);
    if (lex::IsSpace(b)) continue;
    if (!IsHex(b)) {
      hex = false;
      break;
    }
    digits++;
  }
  if (!hex) {
    parts.encrypted.assign(d.substr(p));
    return parts;
  }
  int high = -1;
  // Runs to the end of the data, so digits in any trailer are converted too. Characters that are
  // not hex digits are passed over, line breaks among them.
  for (size_t q = p; q < d.size(); q++) {
    int v = lex::HexVal(static_cast<uint8_t>(d[q]));
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      parts.encrypted.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  // An odd last digit is the high half of its byte: a final A gives 0xA0.
  if (high >= 0) parts.encrypted.push_back(static_cast<char>(high << 4));
  return parts;
}

bool IsKeyword(const lex::Token& t, std::string_view word) {
  return t.kind == lex::Kind::kKeyword && t.raw == word;
}

bool IsNumber(const lex::Token& t) {
  return t.kind == lex::Kind::kInteger || t.kind == lex::Kind::kReal;
}

// A counted binary string: "n RD " and n bytes. The byte after the RD token is the separator,
// whatever it is. On success the scanner is left after the bytes.
std::optional<std::string_view> ReadBinary(lex::Scanner& s) {
  lex::Token count = s.Next();
  if (count.kind != lex::Kind::kInteger) return std::nullopt;
  int64_t n = lex::ParseInt(count.raw);
  // The token's spelling is not checked, because fonts name this operator differently, RD and -|
  // being the usual choices.
  lex::Token rd = s.Next();
  if (rd.kind == lex::Kind::kEOF || n < 0) return std::nullopt;
  const std::string_view text = s.Bytes();
  const auto start = static_cast<uint64_t>(s.Pos()) + 1;
  // Comparing n with what remains, rather than adding it to start, keeps a huge count from
  // overflowing; the first test keeps the subtraction from wrapping.
  if (start > text.size() || static_cast<uint64_t>(n) > text.size() - start) return std::nullopt;
  // In "5 RD " at position 0 the token ends at 4, the data starts at 5 and the scanner goes on at
  // 10.
  s.SetPos(static_cast<int64_t>(start + static_cast<uint64_t>(n)));
  return text.substr(start, static_cast<size_t>(n));
}

}  // namespace

// The output is as long as the input: the filler bytes at the front are left for the caller to
// drop.
std::string Decrypt(std::string_view cipher, uint16_t r) {
  std::string out(cipher.size(), '\0');
  for (size_t i = 0; i < cipher.size(); i++) {
    auto c = static_cast<uint8_t>(cipher[i]);
    out[i] = static_cast<char>(c ^ (r >> 8));
    // The key follows the cipher byte, not the plain one, so bytes must be taken in order from the
    // first. The unsigned factor matters: (255 + 65535) * 52845 is about 3.48 billion, which fits
    // 32 unsigned bits but not a signed int.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

// A negative lenIV is the convention for charstrings stored without encryption: decrypting them
// would turn every glyph into noise.
std::string Font::Trim(std::string_view encrypted) const {
  if (len_iv_ < 0) return std::string(encrypted);
  // A string no longer than its filler becomes empty; the glyph or subroutine still exists and
  // draws nothing.
  if (static_cast<uint64_t>(len_iv_) >= encrypted.size()) return {};
  // The filler is decrypted before it is dropped, since the key for the first real byte depends on
  // it.
  return Decrypt(encrypted, kCharStringKey).substr(static_cast<size_t>(len_iv_));
}

void Font::ParseClear(std::string_view text) {
  lex::Scanner s(text);
  for (lex::Token t = s.Next(); t.kind != lex::Kind::kEOF; t = s.Next()) {
    if (t.kind != lex::Kind::kName) continue;
    if (t.raw == "Encoding") {
      lex::Token v = s.Next();
      if (IsKeyword(v, "StandardEncoding")) {
        for (size_t c = 0; c < 256; c++) encoding[c] = encoding::kStandardEncoding[c];
        continue;
      }
      // Reads entries such as "dup 65 /A put" up to def. The customary loop that fills the array
      // with .notdef has no dup and is passed over, leaving those codes empty.
      for (; v.kind != lex::Kind::kEOF && !IsKeyword(v, "def"); v = s.Next()) {
        if (!IsKeyword(v, "dup")) continue;
        lex::Token code = s.Next(), name = s.Next();
        if (code.kind != lex::Kind::kInteger || name.kind != lex::Kind::kName) continue;
        int64_t c = lex::ParseInt(code.raw);
        if (c < 0 || c > 255) continue;
        std::string& entry = encoding[static_cast<size_t>(c)];
        // AppendName adds to the string, so it is cleared first; a later entry for the same code
        // then replaces the earlier one.
        entry.clear();
        lex::AppendName(entry, name.raw);
      }
    } else if (t.raw == "FontMatrix") {
      lex::Token open = s.Next();
      // The matrix may be written with brackets or with braces.
      if (open.kind != lex::Kind::kArrayOpen && open.kind != lex::Kind::kProcOpen) continue;
      double m[6] = {};
      int n = 0;
      while (n < 6) {
        lex::Token v = s.Next();
        if (!IsNumber(v)) break;
        m[n++] = lex::ParseNumber(v.raw);
      }
      geom::Matrix fm{m[0], m[1], m[2], m[3], m[4], m[5]};
      if (n == 6 && geom::Det(fm) != 0) font_matrix = fm;
    }
  }
}

// Each key is searched for in the raw text, so their order there does not matter. The order here
// does: Trim needs len_iv_ while the subroutines and charstrings are being read.
void Font::ParsePrivate(std::string_view text) {
  lex::Scanner s(text);
  if (size_t at = text.find("/lenIV"); at != text.npos) {
    s.SetPos(static_cast<int64_t>(at + 6));
    lex::Token v = s.Next();
    if (v.kind == lex::Kind::kInteger) len_iv_ = lex::ParseInt(v.raw);
  }
  if (size_t at = text.find("/Subrs"); at != text.npos) ReadSubrs(text, at + 6);
  if (size_t at = text.find("/CharStrings"); at != text.npos) ReadCharStrings(text, at + 12);
}

void Font::ReadSubrs(std::string_view text, size_t from) {
  lex::Scanner s(text);
  s.SetPos(static_cast<int64_t>(from));
  lex::Token count = s.Next();
  if (count.kind != lex::Kind::kInteger) return;
  const int64_t n = lex::ParseInt(count.raw);
  if (n < 0 || n > kMaxSubrs) return;
  for (lex::Token t = s.Next(); t.kind != lex::Kind::kEOF; t = s.Next()) {
    // The subroutine array is over at either name, and a dup further on would belong to something
    // else. Charstring bytes cannot trigger this, because ReadBinary steps over them.
    if (t.kind == lex::Kind::kName && (t.raw == "CharStrings" || t.raw == "OtherSubrs")) return;
    if (!IsKeyword(t, "dup")) continue;
    lex::Token index = s.Next();
    if (index.kind != lex::Kind::kInteger) continue;
    std::optional<std::string_view> bytes = ReadBinary(s);
    // Once a count cannot be followed the scanner may stand inside binary data, so reading stops
    // and keeps the earlier entries.
    if (!bytes) return;
    int64_t i = lex::ParseInt(index.raw);
    // Checked only after ReadBinary, so that the bytes of a rejected entry are skipped and the
    // next one is found.
    if (i < 0 || i >= n) continue;
    const auto at = static_cast<size_t>(i);
    // Defining index 5 first leaves 0 to 4 as nullopt, which CallSubr tells apart from an empty
    // subroutine.
    if (at >= subrs_.size()) subrs_.resize(at + 1);
    subrs_[at] = Trim(*bytes);
  }
}

void Font::ReadCharStrings(std::string_view text, size_t from) {
  lex::Scanner s(text);
  s.SetPos(static_cast<int64_t>(from));
  // Skips the dictionary size and the words up to begin; the glyph entries follow it.
  for (lex::Token t = s.Next(); !IsKeyword(t, "begin"); t = s.Next()) {
    if (t.kind == lex::Kind::kEOF) return;
  }
  for (lex::Token t = s.Next(); t.kind != lex::Kind::kEOF && !IsKeyword(t, "end"); t = s.Next()) {
    if (t.kind != lex::Kind::kName) continue;
    std::optional<std::string_view> bytes = ReadBinary(s);
    if (!bytes) return;
    // The new index is the size of names_ before it grows, which keeps names_, char_strings_ and
    // index_ in step. A repeated name keeps its first position but takes the bytes of the last
    // definition.
    auto [it, added] = index_.try_emplace(std::string(t.raw), static_cast<int>(names_.size()));
    if (added) {
      names_.emplace_back(t.raw);
      char_strings_.emplace_back();
    }
    char_strings_[static_cast<size_t>(it->second)] = Trim(*bytes);
    if (names_.size() > kMaxGlyphs) return;
  }
}

base::Result<Font> Parse(std::span<const uint8_t> data) {
  std::string_view d(reinterpret_cast<const char*>(data.data()), data.size());
  // Declared outside the branch because d, and later parts->clear, view into it.
  std::string joined;
  if (d.size() > 6 && static_cast<uint8_t>(d[0]) == 0x80) {
    joined = UnPFB(d);
    d = joined;
  }
  std::optional<Parts> parts = Split(d);
  if (!parts) return kNotType1;
  Font f;
  f.ParseClear(parts->clear);
  // Has to come before the substr below, which throws when the start lies past the end.
  if (parts->encrypted.size() < kLeadIn) return kNoEncrypted;
  std::string priv = Decrypt(parts->encrypted, kEexecKey);
  f.ParsePrivate(std::string_view(priv).substr(kLeadIn));
  if (f.names_.empty()) return kNoCharStrings;
  return f;
}

}  // namespace tavry::pdfrender::font::type1
