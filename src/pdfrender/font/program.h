// The glyph programs a PDF font draws from: embedded TrueType, CFF and Type 1 programs behind one
// interface, and the sniffer that recognises an embedded program by its first bytes.
//
// Thread safety: a Program is immutable once made and may be read by many threads.
#ifndef TAVRY_PDFRENDER_FONT_PROGRAM_H_
#define TAVRY_PDFRENDER_FONT_PROGRAM_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "pdfrender/font/cff/cff.h"
#include "pdfrender/font/truetype/truetype.h"
#include "pdfrender/font/type1/type1.h"
#include "pdfrender/geom/geom.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::font {

class Program {
 public:
  virtual ~Program();
  virtual int NumGlyphs() const = 0;
  // One em is 1.0, y up; an id outside the program gives an empty path.
  virtual geom::Path Outline(int64_t gid) const = 0;
  // Units per em of the program's own outlines, and whether they come from a TrueType glyph
  // table.
  virtual std::pair<int, bool> Units() const = 0;
  // The glyph's advance in the program's units per em (the first of Units).
  virtual double Advance(int64_t gid) const = 0;
  // The box of every point, control points included, in the program's units; nothing for a
  // glyph without points.
  virtual std::optional<geom::Rect> ControlBox(int64_t gid) const = 0;
};

// Each adapter owns the decoded bytes its parsed font views.
class TrueTypeProgram final : public Program {
 public:
  static base::Result<std::unique_ptr<TrueTypeProgram>> Parse(std::string bytes);
  int NumGlyphs() const override { return font_.num_glyphs; }
  geom::Path Outline(int64_t gid) const override;
  std::pair<int, bool> Units() const override { return {font_.units_per_em, true}; }
  double Advance(int64_t gid) const override;
  std::optional<geom::Rect> ControlBox(int64_t gid) const override;
  const truetype::Font& font() const { return font_; }

 private:
  TrueTypeProgram(std::unique_ptr<std::string> bytes, truetype::Font font)
      : bytes_(std::move(bytes)), font_(std::move(font)) {}
  std::unique_ptr<std::string> bytes_;
  truetype::Font font_;
};

class CffProgram final : public Program {
 public:
  static base::Result<std::unique_ptr<CffProgram>> Parse(std::string bytes);
  int NumGlyphs() const override { return font_.NumGlyphs(); }
  geom::Path Outline(int64_t gid) const override;
  std::pair<int, bool> Units() const override;
  double Advance(int64_t gid) const override;
  std::optional<geom::Rect> ControlBox(int64_t gid) const override;
  const cff::Font& font() const { return font_; }

 private:
  CffProgram(std::unique_ptr<std::string> bytes, cff::Font font)
      : bytes_(std::move(bytes)), font_(std::move(font)) {}
  std::unique_ptr<std::string> bytes_;
  cff::Font font_;
};

// Glyph ids are the positions of the glyph names in the program, stable for the font's life.
class Type1Program final : public Program {
 public:
  static base::Result<std::unique_ptr<Type1Program>> Parse(std::string bytes);
  int NumGlyphs() const override { return static_cast<int>(font_.GlyphNames().size()); }
  geom::Path Outline(int64_t gid) const override;
  std::pair<int, bool> Units() const override;
  double Advance(int64_t gid) const override;
  std::optional<geom::Rect> ControlBox(int64_t gid) const override;
  const type1::Font& font() const { return font_; }
  // The glyph's position, or nothing.
  std::optional<int> Index(std::string_view name) const;

 private:
  Type1Program(std::unique_ptr<std::string> bytes, type1::Font font);
  std::unique_ptr<std::string> bytes_;
  type1::Font font_;
  absl::flat_hash_map<std::string, int> index_;
};

// Units per em implied by a font matrix: 1/a when the matrix is an unskewed square scale whose
// inverse is an integer from 16 to 16,384, else 1000.
int ScaleUnits(const geom::Matrix& m);

// The program in a font-file stream, recognised by its first bytes; `key` is the descriptor key
// the stream came from ("FontFile", "FontFile2" or "FontFile3"). Fails with the parser's error or
// "font: unrecognized program in <key>".
base::Result<std::shared_ptr<const Program>> LoadProgram(const xref::File& file,
                                                         std::string_view key,
                                                         const obj::Stream& stream);

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_PROGRAM_H_
