/*
 * Gives a font its text side: LoadTextInfo reads widths, the ToUnicode map and the character
 * collection from the font dictionary, and the Font methods answer from them for one character
 * code at a time. Type 3, composite and simple fonts take separate paths in most methods, and the
 * order of those checks matters. Widths and boxes measured from the font program are computed on
 * first use and cached, under mu_ or through atomics, because const methods may run on several
 * threads.
 */
#include <cmath>

#include "base/mutex.h"
#include "base/utf8.h"
#include "pdfrender/font/agl/agl.h"
#include "pdfrender/font/loaders.h"

namespace tavry::pdfrender::font {

namespace {

// trunc((1000·v + trunc(u / 2)) / u), or trunc(v) without units.
int64_t ToThousandths(double v, int units) {
  if (units == 0) return static_cast<int64_t>(std::trunc(v));
  // The half is an integer division, and truncation goes toward zero: 1229 at 2048 units gives
  // 600.6 and so 600, -10 gives -4.38 and so -4.
  return static_cast<int64_t>(std::trunc((1000 * v + units / 2) / units));
}

std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    base::DecodedRune r = base::DecodeRune(utf8, i);
    out.push_back(r.rune);
    i += r.width;
  }
  return out;
}

// The map keeps UTF-16 units; a character beyond the basic plane must still be one character.
std::u32string CodePoints(const ToUnicode::Units& units) {
  std::u32string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    auto u = static_cast<char32_t>(units[i]);
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    // A high and a low surrogate join into one character, and ++i consumes the second unit: D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner becomes
    // U+FFFD.
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(units[++i]) - 0xDC00);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    out.push_back(u);
  }
  return out;
}

}  // namespace

// No value means that there is no Widths array and the font program is to be measured. An array,
// even an empty one, counts as declared, and codes it does not cover hold MissingWidth or
// kNoWidth.
std::optional<std::array<int64_t, 256>> DeclaredWidths(const xref::File& file,
                                                       const obj::Dict& dict) {
  auto [widths, is_array] = file.Resolve(dict.Get("Widths")).Array();
  if (!is_array) return std::nullopt;
  std::array<int64_t, 256> out;
  out.fill(kNoWidth);
  const obj::Dict* desc = file.Resolve(dict.Get("FontDescriptor")).Dict().first;
  if (obj::Has(desc, "MissingWidth")) {
    out.fill(static_cast<int64_t>(std::trunc(NumberOf(file, desc->Get("MissingWidth")))));
  }
  int64_t first = IntOf(file, dict.Get("FirstChar"));
  int64_t last = IntOf(file, dict.Get("LastChar"));
  // With nothing usable to place, all codes keep the fill value.
  if (first < 0 || first > 255 || widths.empty()) return out;
  auto length = static_cast<int64_t>(widths.size());
  // A LastChar of 0 or one past the array is cut to the array's end: FirstChar 32 with one width
  // gives last = 32 even if LastChar says 126. The index c - first below relies on this.
  if (last == 0 || last >= first + length) last = first + length - 1;
  last = std::min<int64_t>(last, 255);
  for (int64_t c = first; c <= last; ++c) {
    double w = file.Resolve(widths[c - first]).Number().first;
    out[c] = static_cast<int64_t>(std::trunc(w));
  }
  return out;
}

TextInfo::TextInfo() {
  // The marker tells CharWidth that a code has no width yet. Relaxed order is enough, as no other
  // thread can see the object during construction.
  for (auto& w : widths) w.store(kNoWidth, std::memory_order_relaxed);
}

// Expects composite, vertical, t3 and names to be set on the font already, since they select what
// is read here.
void LoadTextInfo(Font& font, const xref::File& file, const obj::Dict& dict) {
  obj::Object to_uni = file.Resolve(dict.Get("ToUnicode"));
  if (auto [stream, is_stream] = to_uni.Stream(); is_stream) {
    filter::Decoded decoded = file.Decode(*stream);
    // An empty stream leaves the map null, so Unicode goes straight to its fallbacks.
    if (!decoded.bytes.empty()) {
      font.ti.to_uni = std::make_shared<const ToUnicode>(ToUnicode::Parse(decoded.bytes));
    }
  }
  if (font.composite) {
    auto [fonts, is_array] = file.Resolve(dict.Get("DescendantFonts")).Array();
    obj::Object first = is_array && !fonts.empty() ? file.Resolve(fonts[0]) : obj::Object();
    const obj::Dict* d = first.Dict().first;
    if (d != nullptr) {
      if (auto [dw, ok] = file.Resolve(d->Get("DW")).Int(); ok) font.ti.dw = dw;
    }
    // Comes after DW is read because it takes that width, and before the null check because it
    // runs without a descendant font too.
    if (font.vertical) LoadVertical(font, file, d, font.ti.dw);
    if (d == nullptr) return;
    obj::Object info = file.Resolve(d->Get("CIDSystemInfo"));
    if (const obj::Dict* si = info.Dict().first) {
      obj::Object ord = file.Resolve(si->Get("Ordering"));
      // The ordering is accepted both as a string and as a name.
      if (ord.kind() == obj::Kind::kString || ord.kind() == obj::Kind::kName) {
        font.ordering = std::string(ord.Name().first);
      }
    }
    return;
  }
  std::optional<std::array<int64_t, 256>> declared = DeclaredWidths(file, dict);
  // With declared widths the font program is not consulted, so a code left at kNoWidth has width
  // 0.
  font.ti.use_font_w = !declared;
  if (declared) {
    for (int c = 0; c < 256; ++c)
      font.ti.widths[c].store((*declared)[c], std::memory_order_relaxed);
  }
  if (font.t3) return;
  for (int c = 0; c < 256; ++c) {
    if (!font.names[c].empty()) font.ti.simple_uni[c] = CodePoints(agl::ToUnicode(font.names[c]));
  }
}

int64_t Font::CharWidth(uint32_t code) const {
  if (t3) return Type3Width(code);
  if (composite) {
    const double* w = cid_w.Find(cmap->CID(code));
    return w ? static_cast<int64_t>(std::trunc(*w)) : ti.dw;
  }
  // A simple font has 256 codes; larger ones are measured as code 0.
  if (code > 255) code = 0;
  // Fast path without the lock. The acquire pairs with the release store below.
  int64_t w = ti.widths[code].load(std::memory_order_acquire);
  if (w != kNoWidth) return w;
  if (!ti.use_font_w || !prog) return 0;
  base::MutexLock lock(mu_);
  // Another thread may have stored the width while this one waited for the lock, so it is read
  // again before measuring.
  w = ti.widths[code].load(std::memory_order_relaxed);
  if (w == kNoWidth) {
    w = ToThousandths(prog->Advance(gids[code]), prog->Units().first);
    ti.widths[code].store(w, std::memory_order_release);
  }
  return w;
}

Box Font::ComputeBBox(int64_t gid) const {
  std::optional<geom::Rect> r = prog->ControlBox(gid);
  if (!r) return {};
  int units = prog->Units().first;
  // Edges are rounded outward in font units before they are scaled; the scaling itself truncates.
  Box b{ToThousandths(std::floor(r->x0), units), ToThousandths(std::ceil(r->y1), units),
        ToThousandths(std::ceil(r->x1), units), ToThousandths(std::floor(r->y0), units)};
  // Composite fonts get a top higher by a 64th, in whole numbers: 342 becomes 342 + 5 = 347. Tops
  // above the limit stay as they are.
  if (composite && b.top <= 0x1FFFFFF) b.top += b.top / 64;
  return b;
}

Box Font::CharBBox(uint32_t code) const {
  if (t3) {
    std::shared_ptr<const Type3Glyph> g = Type3GlyphOf(code);
    return g ? Box{g->left, g->top, g->right, g->bottom} : Box{};
  }
  if (!prog) return {};
  // Must come before the cache, which is keyed by the glyph index from GID.
  if (cid_sub) return CidSubstBBox(code);
  int64_t gid = GID(code);
  {
    // The lock is not held during ComputeBBox, so two threads may compute the same box; both store
    // an equal value.
    base::MutexLock lock(mu_);
    if (auto it = boxes_.find(gid); it != boxes_.end()) return it->second;
  }
  Box b = ComputeBBox(gid);
  base::MutexLock lock(mu_);
  boxes_.insert_or_assign(gid, b);
  return b;
}

std::u32string Font::PredefinedUnicode(uint32_t code) const {
  if (!composite || !cmap) return {};
  uint32_t value = 0;
  if (cmap == CMap::IdentityH() || cmap == CMap::IdentityV()) {
    value = CidUnicode(code & 0xFFFF, ordering);
  } else {
    value = cmap->PredefinedUnicode(code, ordering);
  }
  // Zero is the tables' answer for no character, hence the empty string.
  if (value == 0) return {};
  return std::u32string(1, static_cast<char32_t>(value));
}

std::u32string Font::Unicode(uint32_t code) const {
  if (ti.to_uni) {
    if (const ToUnicode::Units* u = ti.to_uni->Lookup(code)) return CodePoints(*u);
  }
  // Reached when the map has no entry for the code. The range check also protects the array index
  // below; for a simple font the call returns an empty string.
  if (composite || code > 255) return PredefinedUnicode(code);
  return ti.simple_uni[code];
}

// A failed search gives 0 for a composite font and 0xFFFFFFFF for a simple one. The predefined
// tables are not searched.
uint32_t Font::CharCodeFromUnicode(uint32_t value) const {
  uint32_t r = 0;
  // The bound keeps the cast to int32_t from changing the value.
  if (ti.to_uni && value <= 0x7FFFFFFF) r = ti.to_uni->Reverse(static_cast<int32_t>(value));
  if (r != 0 || composite) return r;
  for (uint32_t c = 0; c < 256; ++c) {
    // Texts of several characters cannot match, and the lowest matching code wins.
    if (ti.simple_uni[c].size() == 1 && ti.simple_uni[c][0] == value) return c;
  }
  return 0xFFFFFFFF;
}

}  // namespace tavry::pdfrender::font
