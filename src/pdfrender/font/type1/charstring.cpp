// The Type 1 charstring interpreter, with the conventional other subroutines for flex and hint
// replacement, and seac. Hints are ignored.
#include <cmath>
#include <tuple>

#include "pdfrender/font/encoding/encoding.h"
#include "pdfrender/font/type1/type1.h"

namespace tavry::pdfrender::font::type1 {
namespace {

// Counts numbers and operators together, over all nested subroutines of one Runner, so subroutines
// that call each other repeatedly cannot multiply the work.
constexpr int kMaxItems = 65536;
constexpr int kMaxDepth = 10;
constexpr size_t kMaxStack = 64;
// Tested before a segment is added, so a path can end a little above it: a curve that also opens a
// subpath adds four points.
constexpr size_t kMaxPoints = 32768;
// A flex collects the reference point and six more.
constexpr size_t kFlexPoints = 7;

// Two-byte operators are numbered 1200 plus their second byte, so 12 6 becomes 1206 and cannot
// collide with a one-byte operator.
enum Op {
  kCallSubr = 10,
  kReturn = 11,
  kEscape = 12,
  kSeac = 1206,
  kDiv = 1212,
  kCallOtherSubr = 1216,
  kPop = 1217,
};

// Truncated toward zero; NaN and values past the int range read as -1, which no caller accepts.
int64_t Trunc(double v) { return v > -1e18 && v < 1e18 ? static_cast<int64_t>(v) : -1; }

}  // namespace

// Interprets one charstring. Nested Run calls for subroutines share both stacks, the current point
// and the counters, and done_ unwinds all of them at once.
class Runner {
 public:
  Runner(const Font& f, bool seac) : f_(f), seac_(seac) {}

  void Run(std::string_view code, int depth);
  // Does nothing when no subpath is open, so it can be called again at the end of a glyph that has
  // already closed its path.
  void CloseOpen() {
    if (open_) {
      p_.Close();
      open_ = false;
    }
  }
  geom::Path& path() { return p_; }
  double width() const { return width_; }

 private:
  void Push(double v) {
    if (stack_.size() < kMaxStack) stack_.push_back(v);
  }
  // Operands are read from the bottom of the stack; a missing one counts as 0, so a short operand
  // list still draws.
  double Arg(size_t i) const { return i < stack_.size() ? stack_[i] : 0; }
  // Also ends the glyph when the limit is reached, not just the segment being added.
  bool Full() {
    if (p_.pts.size() < kMaxPoints) return false;
    done_ = true;
    return true;
  }
  // Opens a subpath at the current point, so it has to run before the caller moves x_ and y_.
  void StartIfClosed() {
    if (!open_) {
      p_.MoveTo({x_, y_});
      open_ = true;
    }
  }
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void CurveTo(geom::Point a, geom::Point b, geom::Point c);
  void CurveRel(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
  // Returns false when the operator ends this level.
  bool Operator(int op, int depth);
  void CallSubr(int depth);
  void OtherSubr();
  void EndFlex();
  void SeacCompose();

  const Font& f_;
  geom::Path p_;
  std::vector<double> stack_;
  // Stands in for the PostScript stack: OtherSubr and EndFlex leave values here and the pop
  // operator takes them back.
  std::vector<double> ps_;
  double x_ = 0, y_ = 0;
  // Kept because seac needs the side bearing of the composite to place its accent.
  double sbx_ = 0;
  double width_ = 0;
  bool open_ = false;
  // While set, moves collect points in flex_pts_ and leave the path alone.
  bool flex_ = false;
  std::vector<geom::Point> flex_pts_;
  int ops_ = 0;
  bool done_ = false;
  // True for a base or accent drawn by a seac; such a part may not compose again.
  bool seac_;
};

void Runner::Run(std::string_view code, int depth) {
  if (depth > kMaxDepth) {
    done_ = true;
    return;
  }
  const auto* c = reinterpret_cast<const uint8_t*>(code.data());
  const size_t n = code.size();
  for (size_t pos = 0; pos < n && !done_;) {
    if (++ops_ > kMaxItems) {
      done_ = true;
      return;
    }
    const uint32_t v = c[pos];
    if (v >= 32 && v <= 246) {
      // One byte covers -107 to 107.
      Push(static_cast<double>(v) - 139);
      pos += 1;
    } else if (v >= 247 && v <= 254) {
      // A number cut off by the end of the data ends the glyph; what is drawn so far is kept.
      if (n - pos < 2) {
        done_ = true;
        return;
      }
      double w = c[pos + 1];
      // The two-byte ranges continue where one byte stops: 247 0 is 108, 250 255 is 3 * 256 + 255
      // + 108 = 1131, and 251 0 is -108.
      Push(v <= 250 ? (v - 247.0) * 256 + w + 108 : -(v - 251.0) * 256 - w - 108);
      pos += 2;
    } else if (v == 255) {
      if (n - pos < 5) {
        done_ = true;
        return;
      }
      uint32_t u = uint32_t{c[pos + 1]} << 24 | uint32_t{c[pos + 2]} << 16 |
                   uint32_t{c[pos + 3]} << 8 | c[pos + 4];
      // The four bytes are a plain signed integer: FF FF FF FE pushes -2. Fractions are made with
      // div.
      Push(static_cast<int32_t>(u));
      pos += 5;
    } else {
      int op = static_cast<int>(v);
      if (v == kEscape) {
        if (n - pos < 2) {
          done_ = true;
          return;
        }
        op = 1200 + c[pos + 1];
        pos++;
      }
      pos++;
      if (!Operator(op, depth)) return;
    }
  }
}

// Cases that break have consumed their operands and clear the stack below. Those that return true
// leave it, since callsubr, div, pop and callothersubr work on values that later operators still
// need.
bool Runner::Operator(int op, int depth) {
  switch (op) {
    case 4:  // vmoveto
      MoveTo(x_, y_ + Arg(0));
      break;
    case 5:  // rlineto
      LineTo(x_ + Arg(0), y_ + Arg(1));
      break;
    case 6:  // hlineto
      LineTo(x_ + Arg(0), y_);
      break;
    case 7:  // vlineto
      LineTo(x_, y_ + Arg(0));
      break;
    case 8:  // rrcurveto
      CurveRel(Arg(0), Arg(1), Arg(2), Arg(3), Arg(4), Arg(5));
      break;
    case 9:  // closepath: the current point stays where the path ended
      CloseOpen();
      break;
    case kCallSubr:
      CallSubr(depth);
      // An endchar inside the subroutine must end this level too; a plain return lets it go on.
      return !done_;
    case kReturn:
      return false;
    case 13:  // hsbw
      sbx_ = Arg(0);
      width_ = Arg(1);
      // Sets the start for relative moves without opening a subpath.
      x_ = sbx_;
      y_ = 0;
      break;
    case 14:  // endchar
      CloseOpen();
      done_ = true;
      return false;
    case 21:  // rmoveto
      MoveTo(x_ + Arg(0), y_ + Arg(1));
      break;
    case 22:  // hmoveto
      MoveTo(x_ + Arg(0), y_);
      break;
    case 30:  // vhcurveto
      CurveRel(0, Arg(0), Arg(1), Arg(2), Arg(3), 0);
      break;
    case 31:  // hvcurveto
      CurveRel(Arg(0), 0, Arg(1), Arg(2), 0, Arg(3));
      break;
    case kSeac:
      SeacCompose();
      // The glyph ends here even when SeacCompose refuses its operands and adds nothing.
      done_ = true;
      return false;
    case 1207:  // sbw; the vertical advance is not used
      sbx_ = Arg(0);
      width_ = Arg(2);
      x_ = sbx_;
      y_ = Arg(1);
      break;
    case kDiv:
      if (stack_.size() >= 2) {
        double q = stack_.back();
        stack_.pop_back();
        stack_.back() = q == 0 ? 0 : stack_.back() / q;
      }
      return true;
    case kCallOtherSubr:
      OtherSubr();
      return true;
    case kPop:
      if (ps_.empty()) {
        // A 0 keeps the operand count right for the operator that follows.
        Push(0);
      } else {
        Push(ps_.back());
        ps_.pop_back();
      }
      return true;
    case 1233:  // setcurrentpoint
      x_ = Arg(0);
      y_ = Arg(1);
      break;
    default:  // hints, dotsection and unknown operators
      break;
  }
  stack_.clear();
  return true;
}

void Runner::MoveTo(double x, double y) {
  if (Full()) return;
  x_ = x;
  y_ = y;
  // The current point has already moved, because the next relative move of the flex starts from
  // it.
  if (flex_) {
    flex_pts_.push_back({x, y});
    return;
  }
  // Closes a subpath that the charstring left open before starting another.
  CloseOpen();
  p_.MoveTo({x, y});
  open_ = true;
}

void Runner::LineTo(double x, double y) {
  if (Full()) return;
  StartIfClosed();
  x_ = x;
  y_ = y;
  p_.LineTo({x, y});
}

void Runner::CurveTo(geom::Point a, geom::Point b, geom::Point c) {
  if (Full()) return;
  StartIfClosed();
  p_.CubicTo(a, b, c);
  x_ = c.x;
  y_ = c.y;
}

void Runner::CurveRel(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
  geom::Point a{x_ + dx1, y_ + dy1};
  geom::Point b{a.x + dx2, a.y + dy2};
  CurveTo(a, b, {b.x + dx3, b.y + dy3});
}

void Runner::CallSubr(int depth) {
  if (stack_.empty()) {
    done_ = true;
    return;
  }
  int64_t i = Trunc(stack_.back());
  stack_.pop_back();
  // The last test catches gaps: an index inside the table that was never defined ends the glyph
  // like one outside it.
  if (i < 0 || static_cast<uint64_t>(i) >= f_.subrs_.size() || !f_.subrs_[static_cast<size_t>(i)]) {
    done_ = true;
    return;
  }
  Run(*f_.subrs_[static_cast<size_t>(i)], depth + 1);
}

void Runner::OtherSubr() {
  if (stack_.size() < 2) {
    stack_.clear();
    return;
  }
  const int64_t number = Trunc(stack_.back());
  int64_t n = Trunc(stack_[stack_.size() - 2]);
  const auto below = static_cast<int64_t>(stack_.size() - 2);
  // The operands lie below the count and the number. A count that is negative or larger than what
  // is there takes them all.
  if (n < 0 || n > below) n = below;
  const auto first = stack_.end() - 2 - n;
  std::vector<double> args(first, stack_.end() - 2);
  stack_.erase(first, stack_.end());
  switch (number) {
    case 0:
      EndFlex();
      break;
    case 1:
      flex_ = true;
      flex_pts_.clear();
      break;
    case 2:  // the point came with the move before
      break;
    case 3:  // leads the pop and callsubr that follow to subroutine 3, which does nothing
      ps_.push_back(3);
      break;
    default:
      // Stored in reverse so that pops restore the order: for operands 7 8 the first pop gives 7
      // and the next 8.
      ps_.insert(ps_.end(), args.rbegin(), args.rend());
      break;
  }
}

// The flex height and end point passed along are not used: the two curves are always drawn.
void Runner::EndFlex() {
  flex_ = false;
  // With too few points no curve is drawn, but the two values below are still pushed for the pops
  // that follow.
  if (flex_pts_.size() >= kFlexPoints) {
    const std::vector<geom::Point>& q = flex_pts_;
    // q[0] is the reference point, which only positions the others; q[3] is where the two curves
    // meet.
    CurveTo(q[1], q[2], q[3]);
    CurveTo(q[4], q[5], q[6]);
    x_ = q[6].x;
    y_ = q[6].y;
  }
  flex_pts_.clear();
  // Popped as x then y by the setcurrentpoint that closes a flex sequence.
  ps_.push_back(y_);
  ps_.push_back(x_);
}

void Runner::SeacCompose() {
  // The seac_ test limits composition to one level, so a glyph that names itself as a part cannot
  // recurse.
  if (seac_ || stack_.size() < 5) return;
  const double asb = stack_[0], adx = stack_[1], ady = stack_[2];
  const int64_t bchar = Trunc(stack_[3]), achar = Trunc(stack_[4]);
  if (bchar < 0 || bchar > 255 || achar < 0 || achar > 255) return;
  CloseOpen();
  // The accent's own path already starts at its side bearing asb, so that is taken off. With sbx_
  // 50, asb 40 and adx 200 the shift is 210, and a point at 40 lands on 250, which is 50 + 200.
  const std::tuple<int64_t, double, double> parts[] = {{bchar, 0.0, 0.0},
                                                       {achar, adx - asb + sbx_, ady}};
  for (auto [code, dx, dy] : parts) {
    // A code StandardEncoding leaves empty names no glyph, not the glyph named "".
    std::string_view name = encoding::kStandardEncoding[static_cast<size_t>(code)];
    const std::string* cs = name.empty() ? nullptr : f_.CharString(name);
    if (cs == nullptr) continue;
    // A fresh Runner gives the part its own stacks, current point and limits. Its width is not
    // read, so the composite keeps the one it set itself.
    Runner part(f_, true);
    part.Run(*cs, 0);
    part.CloseOpen();
    p_.verbs.insert(p_.verbs.end(), part.p_.verbs.begin(), part.p_.verbs.end());
    for (geom::Point q : part.p_.pts) p_.pts.push_back({q.x + dx, q.y + dy});
  }
}

const std::string* Font::CharString(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &char_strings_[static_cast<size_t>(it->second)];
}

Font::GlyphOutline Font::Outline(std::string_view name) const {
  const std::string* cs = CharString(name);
  if (cs == nullptr) return {};
  Runner r(*this, false);
  r.Run(*cs, 0);
  // Covers charstrings that stop without endchar, through damage or a limit.
  r.CloseOpen();
  return {std::move(r.path()), r.width(), true};
}

}  // namespace tavry::pdfrender::font::type1
