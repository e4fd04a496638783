// PDF shadings of types 1 to 7 loaded from a document and evaluated: colours along the parameter
// of axial and radial shadings, gradient stops for them, the colour of a function-based shading
// at a point, and the packed vertex and patch data of meshes.
//
//   base::Result<ShadingPtr> sh = shading::Load(file, dict.Get("Sh"), resources);
//   if (sh.ok() && (*sh)->Type() == 2) for (Stop s : (*sh)->Stops()) AddStop(s);
//   if (sh.ok() && (*sh)->IsMesh()) raster::Mesh(ctx, img, **sh, reader, (*sh)->Type());
//
// A Shading is immutable after Load and safe to use from several threads; each walk of a mesh
// takes a MeshReader of its own.
#ifndef TAVRY_PDFRENDER_SHADING_SHADING_H_
#define TAVRY_PDFRENDER_SHADING_SHADING_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "pdfrender/color/space.h"
#include "pdfrender/function/function.h"
#include "pdfrender/geom/geom.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::shading {

// Every malformed shading.
inline const base::Error ErrInvalidShading = base::Error::New("shading: invalid");
// Wraps the colour package's error when the shading's space is of a kind it refuses.
inline const base::Error ErrUnsupportedShading = base::Error::New("shading: unsupported");

// The bytes of mesh data kept; the rest of a longer stream is ignored.
inline constexpr size_t kMaxMeshData = size_t{64} << 20;
// Caps on the walks of one mesh.
inline constexpr int kMaxMeshVertices = 4194304;  // type 4 vertices, type 5 rows
inline constexpr int kMaxPatches = 1048576;
inline constexpr int kMaxRowVertices = 1048576;

// A colour stop of a gradient: offset 0 to 1, colour 0 to 1.
struct Stop {
  double offset = 0, r = 0, g = 0, b = 0;
  friend bool operator==(const Stop&, const Stop&) = default;
};

// A mesh vertex in the reader's pixel space. Without functions its colour is in 0..1; with
// functions r is the colour-table index (0 to 255, not clamped) and g and b are 0.
struct Vertex {
  float x = 0, y = 0, r = 0, g = 0, b = 0;
};

using ColorTable = std::array<std::array<uint8_t, 3>, 256>;

// The layout of a mesh's packed data.
struct MeshData {
  std::string data;
  uint32_t coord_bits = 0, comp_bits = 0, flag_bits = 0;
  int components = 0;  // values per vertex colour: N, or 1 (the parameter) with functions
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  std::array<float, 8> cmin{}, cmax{};
  uint32_t coord_max = 0, component_max = 0;
  int row_verts = 0;  // type 5
};

class Shading;

// A cursor over one mesh's bits, each coordinate pair mapped through a transform as it is read.
// Reading never fails: a value that cannot be read whole reads as 0 without moving. Belongs to
// one thread; the Shading must outlive it.
class MeshReader {
 public:
  bool AtEnd() const { return pos_ >= end_; }
  bool CanReadFlag() const { return Remaining() >= m_->flag_bits; }
  bool CanReadCoords() const { return Remaining() / 2 >= m_->coord_bits; }
  bool CanReadColor() const;
  void ByteAlign() { pos_ = (pos_ + 7) & ~uint64_t{7}; }
  uint64_t Position() const { return pos_; }

  int ReadFlag();
  std::pair<float, float> ReadCoords();
  // The colour as described at Vertex.
  std::array<float, 3> ReadColor();
  // Moves past one colour without converting it.
  void SkipColor();
  // (flag, vertex), or nothing when the vertex is incomplete (bits read so far stay read).
  std::optional<std::pair<int, Vertex>> ReadVertex();
  // n vertices without flags, each byte-aligned; empty when any of them is incomplete.
  std::vector<Vertex> ReadVertexRow(int n);

 private:
  friend class Shading;
  MeshReader(const Shading& s, const geom::Matrix& m);
  uint64_t Remaining() const { return pos_ >= end_ ? 0 : end_ - pos_; }
  // The next n bits (at most 32), or 0 without moving when fewer are left. Inline: every field
  // of every vertex comes through here.
  uint32_t Bits(uint32_t n) {
    if (n == 0 || Remaining() < n) return 0;
    const uint64_t byte = pos_ >> 3;
    // Away from the end, eight bytes are read at once: the wanted bits (after at most 7
    // skipped) lie within them.
    if (byte + 8 > m_->data.size()) return BitsNearEnd(n);
    uint64_t word;
    std::memcpy(&word, m_->data.data() + byte, 8);
    word = __builtin_bswap64(word);
    const unsigned skip = unsigned(pos_ & 7);
    pos_ += n;
    return static_cast<uint32_t>((word << skip) >> (64 - n));
  }
  uint32_t BitsNearEnd(uint32_t n);
  // Whether `bits` more lie before the end with eight bytes to spare, so that every field among
  // them can be read whole: most of a mesh is read without a check per field.
  bool Ahead(uint64_t bits) const { return pos_ + bits + 64 <= end_; }
  // A vertex's position and colour, read without checks; REQUIRES: Ahead(vertex_bits_).
  Vertex VertexAhead();
  // A coordinate pair as read, mapped to the reader's pixel space.
  std::pair<float, float> Map(uint32_t u, uint32_t v) const;
  // Component i of a colour as read, in its decode range.
  float Component(size_t i, uint32_t w) const {
    return m_->cmin[i] + (m_->cmax[i] - m_->cmin[i]) * float(w) / float(m_->component_max);
  }
  // The colour of components in their decode ranges, as described at Vertex.
  std::array<float, 3> ToColor(const std::array<float, 8>& v) const;

  const Shading* s_;
  const MeshData* m_;
  uint64_t pos_ = 0, end_ = 0;
  float a_, b_, c_, d_, e_, f_;
  uint64_t vertex_bits_ = 0;  // the position and colour of one vertex
  // How components become a vertex colour: through the functions' table index, by clamping
  // (the device spaces, gray or RGB), or through the space's conversion.
  enum class Paint : uint8_t { kIndex, kGray, kRGB, kSpace } paint_;
};

class Shading {
 public:
  int Type() const { return type_; }
  const color::Space& Space() const { return *space_; }
  // Type 2: x0 y0 x1 y1 0 0; type 3: x0 y0 r0 x1 y1 r1; each a float rounded to single precision.
  const std::array<double, 6>& Coords() const { return coords_; }
  float T0() const { return t0_; }
  float T1() const { return t1_; }
  std::array<bool, 2> Extend() const { return extend_; }
  // Normalised; absent when missing or malformed.
  const std::optional<geom::Rect>& BBox() const { return bbox_; }
  // N values, or empty.
  const std::vector<double>& Background() const { return background_; }
  // Type 1: x0 x1 y0 y1 of the domain and the matrix from it to shading space.
  const std::array<float, 4>& Domain() const { return domain_; }
  const geom::Matrix& Matrix() const { return matrix_; }

  bool HasFunction() const { return !funcs_.empty(); }
  bool IsMesh() const { return mesh_.has_value(); }
  int RowVerts() const { return mesh_ ? mesh_->row_verts : 0; }
  // The space's approximation note; empty when it is exact.
  std::string_view Approx() const { return space_->Approx(); }

  // The colour at parameter t, 0..1 per channel. Functions that fail contribute nothing and
  // their place goes to the next one's outputs.
  color::RGB Color(float t) const;
  // A type 1 shading's colour at a point of its domain, in bytes.
  std::array<uint8_t, 3> ColorAt(float x, float y) const;
  // Type 3: whether one end disc lies inside the other.
  bool Nested() const;
  // Gradient stops for types 2 and 3: at least two, offsets non-decreasing from 0.
  std::vector<Stop> Stops() const;

  // Meshes. REQUIRES: IsMesh() for Reader and Steps.
  MeshReader Reader(const geom::Matrix& m) const { return MeshReader(*this, m); }
  // The colours of 256 parameters across the mesh's colour range, for meshes with functions.
  ColorTable Steps() const;
  // The box of every point of the mesh mapped through m, or nothing when no point could be read.
  // Reads positions only; colours are skipped unconverted.
  std::optional<geom::Rect> Bounds(const geom::Matrix& m) const;

 private:
  friend class Loader;
  friend class MeshReader;

  bool ValidFunctions(size_t count, int outputs) const;
  // Calls the functions as Color does, with `in` as every function's input, into buf.
  void Evaluate(std::span<const float> in, std::span<float> buf) const;
  color::RGB ToRGB(std::span<const float> values) const;

  int type_ = 0;
  color::SpacePtr space_;
  std::array<double, 6> coords_{};
  float t0_ = 0, t1_ = 1;
  std::array<bool, 2> extend_{};
  std::optional<geom::Rect> bbox_;
  std::vector<double> background_;
  std::array<float, 4> domain_{};
  geom::Matrix matrix_{};
  std::vector<function::FunctionPtr> funcs_;  // a null entry failed to load
  int outputs_ = 0;
  std::optional<MeshData> mesh_;
};

using ShadingPtr = std::shared_ptr<const Shading>;

// Reads the shading `obj` (a reference, dictionary or stream); `resources` resolves named
// colour spaces and may be null. Errors: ErrInvalidShading, or ErrUnsupportedShading wrapping
// the colour package's message as "shading: unsupported: <message>".
base::Result<ShadingPtr> Load(const xref::File& file, const obj::Object& obj,
                              const obj::Dict* resources);

}  // namespace tavry::pdfrender::shading

#endif  // TAVRY_PDFRENDER_SHADING_SHADING_H_
