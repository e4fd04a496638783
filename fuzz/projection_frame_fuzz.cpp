// Projection frames as a note's slot holds them: a frame that decodes encodes to one that decodes
// to the same projection, its content alone reads as the same body or board, and one that does
// not decode is refused without reading past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reconcile/projection/projection.h"

namespace {

bool SameContent(const tavry::reconcile::Projection& a, const tavry::reconcile::Projection& b) {
  if (a.body != b.body || a.board.has_value() != b.board.has_value()) return false;
  return !a.board || (a.board->elements == b.board->elements && a.board->header == b.board->header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavry::reconcile;
  const std::string_view frame(reinterpret_cast<const char*>(data), size);
  auto content = ProjectionContent(frame);
  auto decoded = DecodeProjection(frame);
  if (!decoded.ok()) return 0;
  // Read twice, a board from SVG may get fresh order keys for elements without one.
  if (!content.ok() || content->body != decoded->body ||
      content->board.has_value() != decoded->board.has_value() ||
      (content->board && content->board->elements.size() != decoded->board->elements.size())) {
    abort();
  }
  auto encoded = EncodeProjection(*decoded);
  if (!encoded.ok()) abort();
  auto again = DecodeProjection(*encoded);
  if (!again.ok()) abort();
  // What the writer clears never comes back.
  decoded->record.projected = false;
  decoded->record.stamp = {};
  if (!(again->record == decoded->record)) abort();
  if (!SameContent(*again, *decoded)) abort();
  return 0;
}
