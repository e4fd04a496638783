/*
 * Reads a ToUnicode CMap into a map from character codes to UTF-16 units, with a reverse map for
 * single units. The parser looks only for bfchar and bfrange blocks and passes over everything
 * else. A block is first collected in full and reaches the map only if it is well formed and holds
 * exactly the announced number of entries. Set then applies the limit on stored units, which the
 * parser also tracks while it reads so that a block cannot pile up more than that.
 */
#include "pdfrender/font/tounicode.h"

#include <utility>

#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::font {

namespace {

using Units = ToUnicode::Units;

bool IsSpace(char c) { return lex::IsSpace(static_cast<uint8_t>(c)); }

// The flag is false for a token that is no integer or lies outside 0 to kMaxBlockEntries; the
// block is then read past without effect.
std::pair<int64_t, bool> HeaderCount(const lex::Token& t) {
  if (t.kind != lex::Kind::kInteger) return {0, false};
  int64_t n = lex::ParseInt(t.raw);
  return {n, n >= 0 && n <= kMaxBlockEntries};
}

std::pair<uint32_t, bool> Code(const lex::Token& t) {
  if (t.kind != lex::Kind::kHexString) return {0, false};
  uint64_t v = 0;
  bool any = false;
  for (char c : t.raw) {
    // White space inside a hex string does not count, and a string without digits is refused.
    if (IsSpace(c)) continue;
    int d = lex::HexVal(static_cast<uint8_t>(c));
    if (d < 0) return {0, false};
    v = v << 4 | static_cast<uint64_t>(d);
    // Checked after each digit, so v cannot overflow its 64 bits; leading zeros do no harm.
    if (v > 0xFFFFFFFF) return {0, false};
    any = true;
  }
  return {static_cast<uint32_t>(v), any};
}

// At most `room` units are kept (and never more than one destination may hold), so pending
// blocks cannot grow past what the map would accept.
Units UnitsOf(const lex::Token& t, size_t room) {
  Units out;
  if (t.kind != lex::Kind::kHexString) return out;
  size_t limit = std::min(room, kMaxDestinationUnits);
  int32_t unit = 0;
  int digits = 0;
  for (char c : t.raw) {
    if (IsSpace(c)) continue;
    int d = lex::HexVal(static_cast<uint8_t>(c));
    // A bad digit ends the text but keeps the units read so far. Digits that do not fill a group
    // of four are dropped: <00420> gives 0042 alone.
    if (d < 0) break;
    unit = unit << 4 | d;
    if (++digits == 4) {
      if (out.size() == limit) break;
      out.push_back(unit);
      unit = 0;
      digits = 0;
    }
  }
  return out;
}

bool IsKeyword(const lex::Token& t, std::string_view word) {
  return t.kind == lex::Kind::kKeyword && t.raw == word;
}

bool Ends(const lex::Token& t, std::string_view end) {
  // The end of the data closes a block as well, so the reading loops stop when the end keyword is
  // absent.
  return t.kind == lex::Kind::kEOF || IsKeyword(t, end);
}

// The text after `text` as a big-endian number of 16-bit units.
void Increment(Units& text) {
  // The carry runs from the last unit to the first: 0041 FFFF becomes 0042 0000, and FFFF FFFF
  // grows to 0001 0000 0000.
  for (size_t i = text.size(); i-- > 0;) {
    text[i] = (text[i] + 1) & 0xFFFF;
    if (text[i] != 0) return;
  }
  text.insert(text.begin(), 1);
}

}  // namespace

class ToUnicodeParser {
 public:
  ToUnicodeParser(std::string_view data, ToUnicode& out) : s_(data), out_(out) {}

  void Run() {
    lex::Token prev;
    for (lex::Token t = s_.Next(); t.kind != lex::Kind::kEOF; t = s_.Next()) {
      if (IsKeyword(t, "beginbfchar")) {
        BfChar(prev);
      } else if (IsKeyword(t, "beginbfrange")) {
        BfRange(prev);
      }
      // Keeps the token just before a keyword, which is where a block's count stands.
      prev = t;
    }
  }

 private:
  struct Triple {
    uint32_t lo = 0, end = 0;
    bool array = false;
    std::vector<Units> dst;  // one per code in the array form, else the single destination
  };

  // Compares before subtracting, as the difference is unsigned.
  size_t Room() const { return pending_ >= kMaxMapUnits ? 0 : kMaxMapUnits - pending_; }
  Units Take(const lex::Token& t) {
    Units u = UnitsOf(t, Room());
    pending_ += u.size();
    return u;
  }

  void BfChar(const lex::Token& count_token) {
    auto [count, open] = HeaderCount(count_token);
    std::vector<std::pair<uint32_t, Units>> pairs;
    // Starts from what the map already holds, so units of an earlier rejected block no longer
    // count.
    pending_ = out_.units_;
    for (lex::Token t = s_.Next(); !Ends(t, "endbfchar"); t = s_.Next()) {
      // A rejected block is still read to its end keyword, so that the main loop does not take its
      // contents for something else.
      if (!open) continue;
      auto [code, ok] = Code(t);
      if (!ok || code > 0xFFFF) {
        open = false;
        continue;
      }
      pairs.emplace_back(code, Take(s_.Next()));
      // One entry more than announced rejects the block at once; too few are noticed after the
      // loop.
      open = static_cast<int64_t>(pairs.size()) <= count;
    }
    if (!open || static_cast<int64_t>(pairs.size()) != count) return;
    for (auto& [code, text] : pairs) out_.Set(code, std::move(text), true);
  }

  void BfRange(const lex::Token& count_token) {
    auto [count, open] = HeaderCount(count_token);
    std::vector<Triple> triples;
    pending_ = out_.units_;
    for (lex::Token t = s_.Next(); !Ends(t, "endbfrange"); t = s_.Next()) {
      if (!open) continue;
      open = ReadTriple(t, triples) && static_cast<int64_t>(triples.size()) <= count;
    }
    if (!open || static_cast<int64_t>(triples.size()) != count) return;
    for (Triple& tr : triples) Apply(tr);
  }

  bool ReadTriple(const lex::Token& first, std::vector<Triple>& triples) {
    auto [lo, lo_ok] = Code(first);
    if (!lo_ok) return false;
    auto [hi, hi_ok] = Code(s_.Next());
    if (!hi_ok) return false;
    // Only the low byte of the upper bound is used, the rest comes from lo: 0041 to 0143 ends at
    // 0043. A range therefore spans at most 256 codes.
    uint32_t end = (lo & ~uint32_t{0xFF}) | (hi & 0xFF);
    if (lo > 0xFFFF || end > 0xFFFF || lo > end) return false;
    Triple tr{lo, end, false, {}};
    lex::Token d = s_.Next();
    if (d.kind == lex::Kind::kArrayOpen) {
      tr.array = true;
      // The array must hold one destination per code, followed directly by the closing bracket.
      for (uint32_t k = 0; k <= end - lo; ++k) tr.dst.push_back(Take(s_.Next()));
      if (s_.Next().kind != lex::Kind::kArrayClose) return false;
    } else {
      tr.dst.push_back(Take(d));
    }
    triples.push_back(std::move(tr));
    return true;
  }

  void Apply(Triple& tr) {
    if (tr.array) {
      for (size_t j = 0; j < tr.dst.size(); ++j) {
        out_.Set(tr.lo + static_cast<uint32_t>(j), std::move(tr.dst[j]), true);
      }
      return;
    }
    Units text = std::move(tr.dst[0]);
    if (text.empty()) return;
    if (text.size() == 1) {
      // A single unit counts up by plain addition, and each result enters the reverse map: 41 to
      // 43 with 0061 gives 0061, 0062, 0063.
      for (uint32_t k = 0; k <= tr.end - tr.lo; ++k) {
        out_.Set(tr.lo + k, Units{text[0] + static_cast<int32_t>(k)}, true);
      }
      return;
    }
    // Longer texts are stored first and then incremented with carry, so the first code gets the
    // text as written. They are left out of the reverse map.
    for (uint32_t code = tr.lo; code <= tr.end; ++code) {
      out_.Set(code, text, false);
      Increment(text);
    }
  }

  lex::Scanner s_;
  ToUnicode& out_;
  size_t pending_ = 0;  // units held by the map and the block being read
};

ToUnicode ToUnicode::Parse(std::string_view data) {
  ToUnicode out;
  ToUnicodeParser(data, out).Run();
  return out;
}

void ToUnicode::Set(uint32_t code, Units text, bool reverse) {
  if (text.empty()) return;
  size_t old = 0;
  if (auto it = m_.find(code); it != m_.end()) old = it->second.size();
  // The text being replaced is subtracted first, as its units become free. Over the limit the call
  // changes nothing and an older entry stays.
  if (units_ - old + text.size() > kMaxMapUnits) return;
  units_ = units_ - old + text.size();
  // If several codes map to the same unit, the one set last is returned by Reverse.
  if (reverse && text.size() == 1) reverse_[text[0]] = code;
  m_[code] = std::move(text);
}

const ToUnicode::Units* ToUnicode::Lookup(uint32_t code) const {
  auto it = m_.find(code);
  return it == m_.end() ? nullptr : &it->second;
}

// Returns 0 when the unit is unknown, so a caller cannot tell that from a mapping of code 0.
uint32_t ToUnicode::Reverse(int32_t unit) const {
  auto it = reverse_.find(unit);
  return it == reverse_.end() ? 0 : it->second;
}

}  // namespace tavry::pdfrender::font
