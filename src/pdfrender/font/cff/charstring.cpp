// The Type 2 charstring interpreter. Hints are counted only to skip hint masks.
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "pdfrender/font/cff/cff.h"
#include "pdfrender/font/encoding/encoding.h"

namespace tavry::pdfrender::font::cff {

namespace {

// Caps the work of one Runner: numbers and operators add one apiece, and a roll also adds the
// number of values it moves.
constexpr int kMaxItems = 65536;
constexpr int kMaxDepth = 10;
// Every push obeys this bound, results of arithmetic included: otherwise dup could grow the stack
// without end and a roll over it would cost each glyph about 10^9 moves.
constexpr size_t kMaxStack = 513;
constexpr size_t kMaxPoints = 32768;

// Subroutine numbers are stored minus this bias, which depends on how many subroutines there are.
// With 1240 of them the bias is 1131, so operand -1131 calls entry 0.
int Bias(size_t n) { return n < 1240 ? 107 : n < 33900 ? 1131 : 32768; }

}  // namespace

// Executes a glyph's charstring and builds its path and width. Run pushes numbers on stack_ and
// passes operators to Operator, which draws, computes, or enters Run again through CallSubr, so
// subroutines share the stack, position and stem count with their caller. Setting done_ unwinds
// all levels and keeps what was drawn so far. CloseOpen must be called before the path is taken,
// because a stopped glyph can leave a subpath open.
class Runner {
 public:
  Runner(const Font& f, const PrivateDict& priv, int seac)
      : f_(f), priv_(priv), width_(priv.default_width), seac_(seac) {}

  void Run(const Bytes& code, int depth);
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
  // An empty stack yields 0, so an operator short of operands computes with zeros instead of
  // failing.
  double Pop() {
    if (stack_.empty()) return 0;
    double v = stack_.back();
    stack_.pop_back();
    return v;
  }
  // Only the first call counts, even when its condition is false, so a later odd operand is not
  // mistaken for a width. With nominal width 108, hstem on 10 1 2 3 4 gives width 118 and leaves 1
  // 2 3 4 as the stems.
  void TakeWidth(bool condition) {
    if (saw_width_) return;
    saw_width_ = true;
    if (condition && !stack_.empty()) {
      width_ = priv_.nominal_width + stack_[0];
      stack_.erase(stack_.begin());
    }
  }
  void Truncated() { done_ = true; }
  // Tested before points are added, so the last curve can pass the bound slightly.
  bool Full() {
    if (p_.pts.size() < kMaxPoints) return false;
    done_ = true;
    return true;
  }
  void MoveBy(double dx, double dy) {
    if (Full()) return;
    CloseOpen();
    x_ += dx;
    y_ += dy;
    p_.MoveTo({x_, y_});
    open_ = true;
  }
  // A line or curve with no preceding move starts its subpath at the current point, which is (0,
  // 0) at first.
  void StartIfClosed() {
    if (!open_) {
      p_.MoveTo({x_, y_});
      open_ = true;
    }
  }
  void LineTo(double dx, double dy) {
    if (Full()) return;
    StartIfClosed();
    x_ += dx;
    y_ += dy;
    p_.LineTo({x_, y_});
  }
  // The three deltas are chained: each counts from the point before it, not from the start of the
  // curve.
  void CurveTo(double dxa, double dya, double dxb, double dyb, double dxc, double dyc) {
    if (Full()) return;
    StartIfClosed();
    geom::Point a{x_ + dxa, y_ + dya};
    geom::Point b{a.x + dxb, a.y + dyb};
    x_ = b.x + dxc;
    y_ = b.y + dyc;
    p_.CubicTo(a, b, {x_, y_});
  }
  // An odd count means a width sits below the pairs. Operands waiting before a hint mask are stems
  // too, so the mask operators also come here.
  void Stems() {
    TakeWidth(stack_.size() % 2 == 1);
    stems_ += static_cast<int>(stack_.size() / 2);
  }
  // Returns false when the operator ended this level (return) or the glyph.
  bool Operator(int key, uint64_t& pos, int depth);
  void Curves(int key);
  void Flex(int key);
  void Arith(int key);
  void CallSubr(const IndexItems& subrs, int depth);
  void Seac(int bchar, int achar, double adx, double ady);

  const Font& f_;
  const PrivateDict& priv_;
  geom::Path p_;
  std::vector<double> stack_;
  double x_ = 0, y_ = 0;
  bool open_ = false;
  int stems_ = 0;
  bool saw_width_ = false;
  double width_;
  int ops_ = 0;
  bool done_ = false;
  // Above 0 inside an accented glyph's component, where endchar must not compose again; this
  // bounds the recursion.
  int seac_;
  std::array<double, 32> trans_{};
};

void Runner::Run(const Bytes& code, int depth) {
  // Outline starts at depth 0, so ten nested calls run and the eleventh ends the glyph.
  if (depth > kMaxDepth) {
    done_ = true;
    return;
  }
  for (uint64_t pos = 0; pos < code.size() && !done_;) {
    if (++ops_ > kMaxItems) {
      done_ = true;
      return;
    }
    uint32_t b0 = code.U8(pos);
    if (b0 >= 32 && b0 <= 246) {
      Push(static_cast<double>(b0) - 139);
      pos += 1;
    } else if (b0 >= 247 && b0 <= 254) {
      if (!code.Has(pos + 1, 1)) return Truncated();
      double b1 = code.U8(pos + 1);
      // The two-byte forms continue where one byte stops, at 108 and -108. Bytes 0xf8 0x88 give 1
      // * 256 + 136 + 108 = 500.
      Push(b0 <= 250 ? (b0 - 247.0) * 256 + b1 + 108 : -(b0 - 251.0) * 256 - b1 - 108);
      pos += 2;
    } else if (b0 == 28) {
      if (!code.Has(pos + 1, 2)) return Truncated();
      Push(code.I16(pos + 1));
      pos += 3;
    } else if (b0 == 255) {
      if (!code.Has(pos + 1, 4)) return Truncated();
      // A 16.16 fixed-point number: 0x00018000 is 1.5.
      Push(static_cast<int32_t>(code.U32(pos + 1)) / 65536.0);
      pos += 5;
    } else {
      int key = static_cast<int>(b0);
      if (b0 == 12) {
        if (!code.Has(pos + 1, 1)) return Truncated();
        // Two-byte operators get keys from 1200 up, clear of the one-byte ones: 12 35 becomes
        // 1235.
        key = 1200 + static_cast<int>(code.U8(pos + 1));
        ++pos;
      }
      // The position must be past the operator before the call, since hint masks skip their data
      // bytes from there.
      ++pos;
      if (!Operator(key, pos, depth)) return;
    }
  }
}

bool Runner::Operator(int key, uint64_t& pos, int depth) {
  // Taken before TakeWidth can remove a value, so the width tests below count the width as well.
  size_t n = stack_.size();
  switch (key) {
    case 1:
    case 3:
    case 18:
    case 23:
      Stems();
      break;
    case 19:
    case 20:
      Stems();
      // One bit per stem, rounded up to whole bytes: 4 stems take 1 byte, 18 take 3. A wrong stem
      // count would make mask data run as operators.
      pos += static_cast<uint64_t>(stems_ + 7) / 8;
      break;
    case 21:
      TakeWidth(n > 2);
      // Operands are read from the top, so surplus values below them are ignored.
      if (stack_.size() >= 2) MoveBy(stack_[stack_.size() - 2], stack_.back());
      break;
    case 22:
      TakeWidth(n > 1);
      if (!stack_.empty()) MoveBy(stack_.back(), 0);
      break;
    case 4:
      TakeWidth(n > 1);
      if (!stack_.empty()) MoveBy(0, stack_.back());
      break;
    case 10:
      CallSubr(priv_.subrs, depth);
      // Returns without clearing the stack, because a subroutine may leave operands for its
      // caller.
      return !done_;
    case 29:
      CallSubr(f_.gsubrs_, depth);
      return !done_;
    case 11:
      return false;
    case 14: {
      // The operands are none or the four of an accented glyph; one more is the width.
      TakeWidth(n == 1 || n == 5);
      size_t m = stack_.size();
      if (m >= 4 && seac_ == 0) {
        Seac(static_cast<int>(stack_[m - 2]), static_cast<int>(stack_[m - 1]), stack_[m - 4],
             stack_[m - 3]);
      }
      CloseOpen();
      done_ = true;
      return false;
    }
    case 5:
    case 6:
    case 7:
    case 8:
    case 24:
    case 25:
    case 26:
    case 27:
    case 30:
    case 31:
      Curves(key);
      break;
    case 1234:
    case 1235:
    case 1236:
    case 1237:
      Flex(key);
      break;
    default:
      Arith(key);
      // Skips the clear below, as results must stay on the stack for the next operator.
      return true;
  }
  stack_.clear();
  return true;
}

void Runner::Curves(int key) {
  const std::vector<double>& s = stack_;
  size_t n = s.size(), i = 0;
  switch (key) {
    case 5:
      for (; i + 2 <= n; i += 2) LineTo(s[i], s[i + 1]);
      return;
    case 6:
    case 7: {
      bool horizontal = key == 6;
      for (; i < n; ++i, horizontal = !horizontal) {
        horizontal ? LineTo(s[i], 0) : LineTo(0, s[i]);
      }
      return;
    }
    case 8:
      for (; i + 6 <= n; i += 6) CurveTo(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      return;
    case 24:
      // Holds back two values for the closing line: 14 values make two curves and then a line.
      for (; i + 8 <= n; i += 6) CurveTo(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      if (i + 2 <= n) LineTo(s[i], s[i + 1]);
      return;
    case 25:
      // Holds back six values for the closing curve: 10 values make two lines and then a curve.
      for (; i + 8 <= n; i += 2) LineTo(s[i], s[i + 1]);
      if (i + 6 <= n) CurveTo(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
      return;
    case 26:
    case 27: {
      double extra = 0;
      // A leftover first value bends only the first curve's start off its axis; the loop step then
      // resets it to 0.
      if (n % 4 == 1) extra = s[i++];
      for (; i + 4 <= n; i += 4, extra = 0) {
        if (key == 26) {
          CurveTo(extra, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
        } else {
          CurveTo(s[i], extra, s[i + 1], s[i + 2], s[i + 3], 0);
        }
      }
      return;
    }
    default: {  // 30 vhcurveto, 31 hvcurveto
      bool horizontal = key == 31;
      for (; i + 4 <= n; i += 4, horizontal = !horizontal) {
        // A fifth value left at the last curve is its end's offset on the other axis. With 9
        // values, the second curve takes it.
        double e = n - i == 5 ? s[i + 4] : 0;
        if (horizontal) {
          CurveTo(s[i], 0, s[i + 1], s[i + 2], e, s[i + 3]);
        } else {
          CurveTo(0, s[i], s[i + 1], s[i + 2], s[i + 3], e);
        }
      }
    }
  }
}

void Runner::Flex(int key) {
  const std::vector<double> s = stack_;
  size_t n = s.size();
  // Saved before the first curve moves the position, since three of the forms return to a starting
  // coordinate.
  double y0 = y_, x0 = x_;
  switch (key) {
    case 1234:
      if (n < 7) return;
      CurveTo(s[0], 0, s[1], s[2], s[3], 0);
      // By now y_ includes the first curve's rise, so y0 - y_ undoes it and the flex ends at its
      // starting y.
      CurveTo(s[4], 0, s[5], y0 - y_, s[6], 0);
      return;
    case 1235:
      // The thirteenth value, the flex depth, is required but not used.
      if (n < 13) return;
      CurveTo(s[0], s[1], s[2], s[3], s[4], s[5]);
      CurveTo(s[6], s[7], s[8], s[9], s[10], s[11]);
      return;
    case 1236:
      if (n < 9) return;
      CurveTo(s[0], s[1], s[2], s[3], s[4], 0);
      CurveTo(s[5], 0, s[6], s[7], s[8], y0 - (y_ + s[7]));
      return;
    default: {
      if (n < 11) return;
      double dx = s[0] + s[2] + s[4] + s[6] + s[8], dy = s[1] + s[3] + s[5] + s[7] + s[9];
      CurveTo(s[0], s[1], s[2], s[3], s[4], s[5]);
      double bx = x_ + s[6] + s[8], by = y_ + s[7] + s[9];
      // The last operand runs along the axis with the larger total movement; the other coordinate
      // returns to its start. A tie counts as vertical.
      if (std::abs(dx) > std::abs(dy)) {
        CurveTo(s[6], s[7], s[8], s[9], s[10], y0 - by);
      } else {
        CurveTo(s[6], s[7], s[8], s[9], x0 - bx, s[10]);
      }
    }
  }
}

void Runner::Arith(int key) {
  auto truth = [](bool b) { return b ? 1.0 : 0.0; };
  switch (key) {
    case 1203: {
      // The second operand is on top, so it is popped first, here and in the other two-operand
      // cases.
      double b = Pop(), a = Pop();
      Push(truth(a != 0 && b != 0));
      return;
    }
    case 1204: {
      double b = Pop(), a = Pop();
      Push(truth(a != 0 || b != 0));
      return;
    }
    case 1205:
      Push(truth(Pop() == 0));
      return;
    case 1209:
      Push(std::abs(Pop()));
      return;
    case 1210: {
      double b = Pop(), a = Pop();
      Push(a + b);
      return;
    }
    case 1211: {
      double b = Pop(), a = Pop();
      Push(a - b);
      return;
    }
    case 1212: {
      double b = Pop(), a = Pop();
      Push(b == 0 ? 0 : a / b);
      return;
    }
    case 1214:
      Push(-Pop());
      return;
    case 1215: {
      double b = Pop(), a = Pop();
      Push(truth(a == b));
      return;
    }
    case 1218:
      Pop();
      return;
    case 1220: {
      double i = Pop(), v = Pop();
      if (i >= 0 && i < 32) trans_[static_cast<size_t>(i)] = v;
      return;
    }
    case 1221: {
      double i = Pop();
      Push(i >= 0 && i < 32 ? trans_[static_cast<size_t>(i)] : 0);
      return;
    }
    case 1222: {
      double d = Pop(), c = Pop(), b = Pop(), a = Pop();
      Push(c <= d ? a : b);
      return;
    }
    case 1223:
      Push(0.5);
      return;
    case 1224: {
      double b = Pop(), a = Pop();
      Push(a * b);
      return;
    }
    case 1226: {
      double a = Pop();
      if (a < 0) {
        Push(0);
        return;
      }
      double x = a;
      // Newton's method from a itself: for 2 it goes 2, 1.5, 1.4167. The x > 0 test avoids
      // dividing by zero when a is 0.
      for (int k = 0; k < 32 && x > 0; ++k) x = (x + a / x) / 2;
      Push(x);
      return;
    }
    case 1227: {
      double a = Pop();
      Push(a);
      Push(a);
      return;
    }
    case 1228: {
      double b = Pop(), a = Pop();
      Push(b);
      Push(a);
      return;
    }
    case 1229: {
      double i = std::trunc(Pop());
      // A negative index means the top value. The cap keeps the conversion to size_t in range.
      size_t k = i < 0 ? 0 : static_cast<size_t>(std::min(i, 1e9));
      Push(k < stack_.size() ? stack_[stack_.size() - 1 - k] : 0);
      return;
    }
    case 1230: {
      double j = std::trunc(Pop()), big_n = std::trunc(Pop());
      if (!(big_n >= 1) || big_n > static_cast<double>(stack_.size())) return;
      size_t n = static_cast<size_t>(big_n);
      // A roll costs what it moves.
      ops_ += static_cast<int>(n);
      if (ops_ > kMaxItems) {
        done_ = true;
        return;
      }
      double r = std::fmod(j, big_n);
      // Brings the shift into 0 to n - 1, so a negative roll becomes the equal positive one: 1 2 3
      // rolled by 1 gives 3 1 2, and by -1 gives 2 3 1.
      if (r < 0) r += big_n;
      auto first = stack_.end() - static_cast<ptrdiff_t>(n);
      std::rotate(first, stack_.end() - static_cast<ptrdiff_t>(r), stack_.end());
      return;
    }
    default:
      stack_.clear();
      return;
  }
}

void Runner::CallSubr(const IndexItems& subrs, int depth) {
  if (stack_.empty()) {
    done_ = true;
    return;
  }
  double v = std::trunc(Pop()) + Bias(subrs.size());
  // Written so that a NaN fails too and ends the glyph before the cast.
  if (!(v >= 0 && v < static_cast<double>(subrs.size()))) {
    done_ = true;
    return;
  }
  Run(subrs[static_cast<size_t>(v)], depth + 1);
}

void Runner::Seac(int bchar, int achar, double adx, double ady) {
  // Components are found by glyph name through the standard encoding, which does not apply to CID
  // fonts.
  if (f_.cid || bchar < 0 || bchar > 255 || achar < 0 || achar > 255) return;
  std::string_view bname = encoding::kStandardEncoding[static_cast<size_t>(bchar)];
  std::string_view aname = encoding::kStandardEncoding[static_cast<size_t>(achar)];
  if (bname.empty() || aname.empty()) return;
  std::optional<int> base = f_.GlyphByName(bname), accent = f_.GlyphByName(aname);
  if (!base || !accent) return;
  CloseOpen();
  for (auto [glyph, dx, dy] : {std::tuple{*base, 0.0, 0.0}, std::tuple{*accent, adx, ady}}) {
    // A fresh Runner gives the component its own stack, position, stems and Private DICT. Its
    // width is not read, so the accented glyph keeps its own.
    Runner part(f_, f_.PrivateOf(glyph), seac_ + 1);
    part.Run(f_.char_strings_[static_cast<size_t>(glyph)], 0);
    part.CloseOpen();
    p_.verbs.insert(p_.verbs.end(), part.p_.verbs.begin(), part.p_.verbs.end());
    // Only points need shifting. An accent with points (0, 0) and (0, 10) moved by (0, 100) lands
    // on (0, 100) and (0, 110).
    for (geom::Point q : part.p_.pts) p_.pts.push_back({q.x + dx, q.y + dy});
  }
}

Font::GlyphOutline Font::Outline(int glyph) const {
  const PrivateDict& priv = PrivateOf(glyph);
  if (glyph < 0 || glyph >= NumGlyphs()) return {{}, private_[0].default_width};
  Runner r(*this, priv, 0);
  r.Run(char_strings_[static_cast<size_t>(glyph)], 0);
  // Covers charstrings that stop without endchar; after endchar it does nothing.
  r.CloseOpen();
  return {std::move(r.path()), r.width()};
}

}  // namespace tavry::pdfrender::font::cff
