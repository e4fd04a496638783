// Text extraction: a page's recorded text objects become its characters in reading order, each
// with its box, word spaces and line breaks put in where the layout shows them, text drawn
// twice in one place left out, hyphenated words joined, ActualText used where marked content
// gives it and right-to-left runs turned round.
//
//   text::Page page{.objects = result.text, .width = w, .height = h, .display = page_matrix};
//   for (const text::Char& c : text::Extract(page)) ...
//
// Extraction never fails and reports nothing. It runs in the calling thread; the characters
// point at the page's objects, which must outlive them.
#ifndef TAVRY_PDFRENDER_TEXT_EXTRACT_H_
#define TAVRY_PDFRENDER_TEXT_EXTRACT_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "pdfrender/geom/geom.h"
#include "pdfrender/text/object.h"

namespace tavry::pdfrender::text {

enum class CharType : uint8_t {
  kGlyph = 0,
  kGenerated = 1,  // a word space, a carriage return or a line feed
  kUnmapped = 2,   // a code without Unicode: the code stands for itself
  kHyphen = 3,     // a line-end hyphen joining a word: Unicode 2 (0xFFFE right to left)
  kLigaturePart = 4,
  kActualText = 5,  // origin and box in the object's form space
};

struct Char {
  CharType type = CharType::kGlyph;
  int32_t unicode = 0;
  uint32_t code = kNoCode;
  geom::Point origin;  // default user space
  geom::Rect box;      // likewise; a single point for generated characters
  geom::Matrix matrix;
  const Object* object = nullptr;  // null for characters put between objects
};

struct Page {
  std::vector<std::shared_ptr<const Object>> objects;  // in recording order
  double width = 0, height = 0;  // the crop box, turned by the page's rotation
  geom::Matrix display;          // default user space to the page picture, y down
};

// REQUIRES: every object as the recording leaves it: a font, and codes, code lengths, kernings
// and positions of one length. Objects without codes or without a finite place are left out.
std::vector<Char> Extract(const Page& page);

}  // namespace tavry::pdfrender::text

#endif  // TAVRY_PDFRENDER_TEXT_EXTRACT_H_
