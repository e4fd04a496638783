/*
 * Maps a page's crop box to a y-down space with its origin at the top-left corner of the rotated
 * page, gives the box's size after rotation, and joins the page's content streams into one string.
 */
#include <algorithm>

#include "pdfrender/pdf/doc/doc.h"

namespace tavry::pdfrender::doc {

geom::Matrix Page::Matrix() const {
  const geom::Rect& c = crop_box;
  switch (rotate) {
    case 90:
      // A quarter turn swaps the axes: x' = y - y0 and y' = x - x0, so the corner (10, 20) of a
      // crop box starting there lands on the origin.
      return {0, 1, 1, 0, -c.y0, -c.x0};
    case 180:
      return {-1, 0, 0, 1, c.x1, -c.y0};
    case 270:
      return {0, -1, -1, 0, c.y1, c.x1};
    default:
      return {1, 0, 0, -1, -c.x0, c.y1};
  }
}

std::pair<double, double> Page::Size() const {
  if (rotate == 90 || rotate == 270) return {crop_box.Height(), crop_box.Width()};
  return {crop_box.Width(), crop_box.Height()};
}

std::string Doc::Content(const Page& page, std::vector<std::string>* unsupported) const {
  obj::Object contents = file_->Resolve(page.dict->Get("Contents"));
  std::vector<obj::Object> parts;
  if (auto [elems, ok] = contents.Array(); ok) {
    parts.assign(elems.begin(), elems.end());
  } else {
    parts.push_back(contents);
  }
  // One stream named many times could otherwise join into far more than any one stream may hold.
  const auto cap = static_cast<size_t>(file_->MaxStream());
  std::string out;
  for (const obj::Object& part : parts) {
    if (out.size() >= cap) break;
    const obj::Object resolved = file_->Resolve(part);
    auto [stream, is_stream] = resolved.Stream();
    // A missing /Contents ends up here as a null part, so such a page yields an empty string.
    if (!is_stream) continue;
    filter::Decoded d = file_->Decode(*stream);
    // Still encoded, its bytes would be read as operators.
    if (d.error && base::Is(*d.error, filter::ErrUnknownFilter)) {
      if (unsupported != nullptr) unsupported->push_back(d.error->Text());
      continue;
    }
    out.append(d.bytes, 0, cap - out.size());
    // Keeps the last token of one stream from fusing with the first of the next.
    if (out.size() < cap) out.push_back('\n');
  }
  return out;
}

}  // namespace tavry::pdfrender::doc
