// Type 1 font programs in either published form: segmented binary (PFB) or plain (PFA, with the
// encrypted portion in binary or in hexadecimal), such as a PDF font file stream after its
// filters. Keeps the font matrix, the built-in encoding, the subroutines and the charstrings, and
// draws a glyph by interpreting its Type 1 charstring; hints are read past and never applied.
//
//   base::Result<Font> font = Parse(bytes);
//   Font::GlyphOutline a = font->Outline("A");  // character-space units; apply font_matrix
//
// A Font owns copies of what it needs (charstrings are decrypted once, while parsing) and is
// never changed after Parse, so any number of threads may call Outline at once.
#ifndef TAVRY_PDFRENDER_FONT_TYPE1_TYPE1_H_
#define TAVRY_PDFRENDER_FONT_TYPE1_TYPE1_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "pdfrender/geom/geom.h"

namespace tavry::pdfrender::font::type1 {

class Font {
 public:
  // The program's /FontMatrix; [0.001 0 0 0.001 0 0] when absent, short or singular.
  geom::Matrix font_matrix{0.001, 0, 0, 0.001, 0, 0};
  // Glyph name per code, "" for no entry; all empty unless the clear text sets /Encoding.
  std::array<std::string, 256> encoding;

  int NumGlyphs() const { return static_cast<int>(names_.size()); }
  // In the order in which each name first appears under /CharStrings, each listed once.
  const std::vector<std::string>& GlyphNames() const { return names_; }
  bool Has(std::string_view name) const { return index_.contains(name); }

  struct GlyphOutline {
    geom::Path path;   // character-space units; every subpath closed
    double width = 0;  // from hsbw or sbw, 0 when neither ran
    bool found = false;
  };
  // Never fails: a damaged or over-long charstring gives what was drawn up to that point, and
  // found stays true. An unknown name gives an empty path, width 0 and found false.
  GlyphOutline Outline(std::string_view name) const;

 private:
  friend base::Result<Font> Parse(std::span<const uint8_t> data);
  friend class Runner;

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  void ParseClear(std::string_view text);
  void ParsePrivate(std::string_view text);
  void ReadSubrs(std::string_view text, size_t from);
  void ReadCharStrings(std::string_view text, size_t from);
  std::string Trim(std::string_view encrypted) const;
  const std::string* CharString(std::string_view name) const;

  int64_t len_iv_ = 4;
  std::vector<std::string> names_;
  std::vector<std::string> char_strings_;  // decrypted and trimmed, parallel to names_
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> index_;
  // By index, grown only as far as the highest index defined; nullopt for one never defined.
  std::vector<std::optional<std::string>> subrs_;
};

// Errors: "type1: not a Type 1 font" (no eexec keyword), "type1: no encrypted portion" (fewer
// than 4 bytes after it), "type1: no CharStrings" (none readable). Every other damage is
// skipped: the defaults stay and reading stops with what was read so far.
base::Result<Font> Parse(std::span<const uint8_t> data);

// The published Type 1 decryption, starting from key r: 55665 for the eexec portion, 4330 for
// charstrings and subroutines.
std::string Decrypt(std::string_view cipher, uint16_t r);

}  // namespace tavry::pdfrender::font::type1

#endif  // TAVRY_PDFRENDER_FONT_TYPE1_TYPE1_H_
