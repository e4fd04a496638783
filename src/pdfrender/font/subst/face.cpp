/*
 * Serves the built-in faces from a fixed table and a process-wide array that is filled on demand.
 * FaceData, TrueTypeFace and CffFace go through Load, whose once_flag guards one LoadFace per
 * face; LoadFace fetches the compressed data, checks and inflates it with InflateZlib, and parses
 * it as CFF or TrueType by the file name's ending. Installed, IsBold and IsItalic read the table
 * alone. Failures surface as base::Panic, so a caller gets a complete face or an exception.
 */
#include "pdfrender/font/subst/face.h"

#include <zlib.h>

#include <array>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/inflate.h"
#include "base/panic.h"
#include "pdfrender/data/data.h"

namespace tavry::pdfrender::font::subst {

namespace {

// A row's position is its Face number, so rows can't be reordered without the header's constants.
// Faces 0 to 11 come in fours: regular, bold, bold italic, italic.
const std::array<FaceInfo, kNumFaces> kFaces = {{
    {"Arial", "Arial", "Regular", "sans-regular.ttf"},
    {"Arial Bold", "Arial", "Bold", "sans-bold.ttf"},
    {"Arial Bold Italic", "Arial", "Bold Italic", "sans-bolditalic.ttf"},
    {"Arial Italic", "Arial", "Italic", "sans-italic.ttf"},
    {"Courier New", "Courier New", "Regular", "mono-regular.ttf"},
    {"Courier New Bold", "Courier New", "Bold", "mono-bold.ttf"},
    {"Courier New Bold Italic", "Courier New", "Bold Italic", "mono-bolditalic.ttf"},
    {"Courier New Italic", "Courier New", "Italic", "mono-italic.ttf"},
    {"Times New Roman", "Times New Roman", "Regular", "serif-regular.ttf"},
    {"Times New Roman Bold", "Times New Roman", "Bold", "serif-bold.ttf"},
    {"Times New Roman Bold Italic", "Times New Roman", "Bold Italic", "serif-bolditalic.ttf"},
    {"Times New Roman Italic", "Times New Roman", "Italic", "serif-italic.ttf"},
    {"", "QUIRNALT Symbol", "Regular", "symbol.cff"},
    {"", "QUIRNALT Dingbats", "Regular", "dingbats.cff"},
}};

// Far above the largest face; the data is the program's own, so this only guards mistakes.
constexpr size_t kMaxFaceBytes = size_t{16} << 20;

struct Loaded {
  std::once_flag once;
  std::unique_ptr<LoadedFace> face;
};

// Allocated once and never freed, so pointers into the faces stay valid even while other statics
// are destroyed at exit.
std::array<Loaded, kNumFaces>& Faces() {
  static auto* faces = new std::array<Loaded, kNumFaces>();
  return *faces;
}

// The body of a zlib stream: a two-byte header (deflate, no preset dictionary), the raw DEFLATE
// data and the Adler-32 of what it inflates to.
std::optional<std::vector<uint8_t>> InflateZlib(std::string_view z) {
  // Two header bytes and four checksum bytes are the minimum; the test also keeps z.size() - 6
  // below from wrapping.
  if (z.size() < 6) return std::nullopt;
  auto cmf = static_cast<uint8_t>(z[0]), flg = static_cast<uint8_t>(z[1]);
  // The two header bytes, read high byte first, must be a multiple of 31: 0x78 0x9C gives 30876 =
  // 31 × 996.
  if ((cmf & 0x0F) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return std::nullopt;
  std::span<const uint8_t> body(reinterpret_cast<const uint8_t*>(z.data()) + 2, z.size() - 6);
  base::Result<std::vector<uint8_t>> out = base::InflateRaw(body, kMaxFaceBytes);
  if (!out.ok()) return std::nullopt;
  uint32_t want = 0;
  // The checksum is stored high byte first, whatever the byte order of the machine.
  for (size_t i = z.size() - 4; i < z.size(); ++i) want = want << 8 | static_cast<uint8_t>(z[i]);
  uLong got = adler32(adler32(0, nullptr, 0), out->data(), static_cast<uInt>(out->size()));
  if (got != want) return std::nullopt;
  return std::move(out).value();
}

}  // namespace

std::unique_ptr<LoadedFace> LoadFace(Face face) {
  auto l = std::make_unique<LoadedFace>();
  const std::string file(kFaces.at(face).file);
  std::optional<std::string_view> z = data::File("data/" + file + ".z");
  if (!z) throw base::Panic("subst: missing face " + file);
  std::optional<std::vector<uint8_t>> bytes = InflateZlib(*z);
  if (!bytes) throw base::Panic("subst: corrupt face " + file);
  l->bytes = std::move(*bytes);
  if (file.ends_with(".cff")) {
    // The parsed font views l->bytes, so the bytes must be in their final place before this and
    // stay unmodified afterwards.
    base::Result<cff::Font> f = cff::Parse(l->bytes);
    if (!f.ok()) throw base::Panic("subst: unparsable face " + file + ": " + f.error().Text());
    l->cff.emplace(std::move(f).value());
  } else {
    base::Result<truetype::Font> f = truetype::Parse(l->bytes);
    if (!f.ok()) throw base::Panic("subst: unparsable face " + file + ": " + f.error().Text());
    l->tt.emplace(std::move(f).value());
  }
  return l;
}

namespace {

const LoadedFace& Load(Face face) {
  Loaded& l = Faces().at(face);
  // If LoadFace throws, call_once leaves the flag unset, so the next use tries the load again.
  std::call_once(l.once, [&] { l.face = LoadFace(face); });
  return *l.face;
}

}  // namespace

const FaceInfo& Installed(Face face) { return kFaces.at(face); }

bool IsBold(Face face) {
  std::string_view s = Installed(face).style;
  return s == "Bold" || s == "Bold Italic";
}

bool IsItalic(Face face) {
  std::string_view s = Installed(face).style;
  return s == "Italic" || s == "Bold Italic";
}

std::string_view FaceData(Face face) {
  const LoadedFace& l = Load(face);
  return {reinterpret_cast<const char*>(l.bytes.data()), l.bytes.size()};
}

const truetype::Font* TrueTypeFace(Face face) {
  const LoadedFace& l = Load(face);
  return l.tt ? &*l.tt : nullptr;
}

const cff::Font* CffFace(Face face) {
  const LoadedFace& l = Load(face);
  return l.cff ? &*l.cff : nullptr;
}

}  // namespace tavry::pdfrender::font::subst
