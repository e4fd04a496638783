// The state of one extraction run and its steps: line grouping (extract.cpp), the characters
// of one object and the closing of a line (chars.cpp), what goes between two objects
// (breaks.cpp), the page's line direction and each object's (flow.cpp).
#ifndef TAVRY_PDFRENDER_TEXT_TEXT_PAGE_H_
#define TAVRY_PDFRENDER_TEXT_TEXT_PAGE_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "pdfrender/text/extract.h"

namespace tavry::pdfrender::text {

enum class Flow : uint8_t { kUnknown = 0, kHorizontal = 1, kVertical = 2 };
enum class Join : uint8_t { kNone = 0, kSpace = 1, kLineBreak = 2, kHyphen = 3 };

// The page's line direction from the boxes of page-level objects.
Flow FindFlow(const Page& page);

// Space thresholds for word gaps, in glyph units, before scaling by the size.
double NormalizeThreshold(double t);
bool GenerateSpace(geom::Point pos, double last_pos, double this_width, double last_width,
                   double threshold);

// The first (last) value the font gives the code; the code itself (0) when it gives none.
int32_t FirstUnicode(const font::Font& f, uint32_t code);
int32_t LastUnicode(const font::Font& f, uint32_t code);

class TextPage {
 public:
  explicit TextPage(const Page& page);
  std::vector<Char> Run();

 private:
  struct Transformed {
    const Object* obj;
    geom::Matrix form;
  };
  enum class MarkKind : uint8_t { kPass, kSkip, kReplace };

  // Line grouping.
  void ProcessTextObject(size_t index);
  bool IsSameAsPreTextObject(size_t index) const;
  bool IsSameTextObject(const Object& q, const Object& o) const;
  void ProcessPending();
  geom::Point DisplayPos(const Object& o, const geom::Matrix& f) const;

  // One object's characters, and ActualText.
  bool ProcessTextObjectItems(const Object& o, const geom::Matrix& f);
  double CalcSpaceThreshold(const font::Font& f, uint32_t code, double h);
  MarkKind PreMarkedContent(const Object& o) const;
  bool ProcessMarkedContent(const Object& o, const geom::Matrix& f);
  void AddToLine(const Char& c, int32_t u);
  void CloseTempLine();
  void AddCharInfo(Char c, int32_t u, bool rtl);

  // Between objects.
  Join ProcessInsertObject(const Object& o, const geom::Matrix& f);
  bool NewLineByPosition(const Object& p, const Object& o, geom::Point pos, double threshold) const;
  bool ProcessGenerateCharacter(Join k, const Object& o, const geom::Matrix& f);
  bool IsHyphen(int32_t u) const;
  void AppendGenerated(int32_t u, bool to_line, const geom::Matrix& f);
  std::optional<Char> PrevChar() const;

  // Direction.
  bool IsRightToLeft(const Object& o) const;
  void ReverseTemp(size_t a, size_t b);
  Flow WritingMode(const Object* o) const;

  const Page& page_;
  Flow flow_ = Flow::kUnknown;
  // The current line group by display x; equal keys keep their arrival order.
  std::multimap<double, Transformed> pending_;
  std::vector<Char> chars_;
  std::vector<int32_t> text_;
  std::vector<Char> line_chars_;
  std::vector<int32_t> line_text_;
  const Object* prev_obj_ = nullptr;
  geom::Matrix prev_form_;
  geom::Rect line_rect_;
  // Objects by holder, so the duplicate test skips other holders' objects without walking them.
  absl::flat_hash_map<int, std::vector<size_t>> by_holder_;
  std::vector<size_t> holder_pos_;  // each object's place in its holder's list
  absl::flat_hash_map<const font::Font*, uint32_t> space_codes_;
};

}  // namespace tavry::pdfrender::text

#endif  // TAVRY_PDFRENDER_TEXT_TEXT_PAGE_H_
