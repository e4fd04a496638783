// The projection frame's writer and readers.
#include <fmt/format.h>

#include "base/uvarint.h"
#include "canvas/binary.h"
#include "canvas/board_text.h"
#include "reconcile/notestate/record_json.h"
#include "reconcile/projection/projection.h"

namespace tavry::reconcile {
namespace {

// The number at the start of `in`, with the bytes it took; ErrMalformedProjection when it runs
// off the end or past 64 bits.
base::Result<base::Uvarint> ReadNumber(std::string_view in) {
  // kAny also admits padded numbers: 0x81 0x00 reads as 1. Frames with different bytes can
  // therefore mean the same projection.
  auto n = base::ReadUvarint<base::UvarintForms::kAny>(
      std::span(reinterpret_cast<const uint8_t*>(in.data()), in.size()));
  if (!n) return ErrMalformedProjection;
  return *n;
}

// The text carries the inner reader's reason, while the wrapped error keeps base::Is matching
// ErrMalformedProjection.
base::Error Malformed(const base::Error& why) {
  return base::Error::WrapText(ErrMalformedProjection.Text() + ": " + why.Text(),
                               ErrMalformedProjection);
}

}  // namespace

base::Result<std::string> EncodeProjection(const Projection& p) {
  NoteRecord rec = p.record;
  rec.projected = false;
  rec.stamp = vsync::StoreStamp{};
  const std::string json = RecordJSON(rec);
  std::string out;
  // The 16 spare bytes cover the kind byte and a length of at most 10 bytes. A board's binary size
  // is not included, so such a frame may still grow.
  out.reserve(json.size() + p.body.size() + 16);
  // Kinds 1 and 2 are below 128, so this single byte is also a complete varint, which is how
  // ProjectionFrame reads it.
  out.push_back(static_cast<char>(p.board ? kProjectionBoard : kProjectionText));
  base::AppendUvarint(out, json.size());
  out += json;
  // A present board decides the kind and the content together; any text in `body` is then left out
  // of the frame.
  if (p.board) {
    canvas::AppendBinary(out, p.board->elements, p.board->header);
  } else {
    out += p.body;
  }
  return out;
}

base::Result<FrameParts> ProjectionFrame(std::string_view frame) {
  TAVRY_ASSIGN_OR_RETURN(base::Uvarint kind, ReadNumber(frame));
  if (kind.value != kProjectionText && kind.value != kProjectionBoard) {
    return base::Error::WrapText(
        fmt::format("{}: version {}", ErrMalformedProjection.Text(), kind.value),
        ErrMalformedProjection);
  }
  frame.remove_prefix(kind.size);
  TAVRY_ASSIGN_OR_RETURN(base::Uvarint len, ReadNumber(frame));
  frame.remove_prefix(len.size);
  // Equality is allowed and means empty content. The readers' substr(record_len) relies on this
  // check, since a start beyond the end throws. With 15 bytes left, a length of 15 passes and 16
  // fails.
  if (len.value > frame.size()) return ErrMalformedProjection;
  // `rest` is a view into the caller's buffer, which must outlive the parts.
  return FrameParts{frame, len.value, kind.value};
}

base::Result<ContentOf> ContentFrom(uint64_t kind, std::string_view content) {
  if (kind == kProjectionBoard) {
    auto parsed = canvas::ParseBinary(content);
    if (!parsed.ok()) return Malformed(parsed.error());
    return ContentOf{"", notedoc::Board{std::move(parsed->doc), std::move(parsed->elements)}, ""};
  }
  // A kind 1 frame can thus yield a board; encoding that projection again writes kind 2.
  if (canvas::IsWhiteboard(content)) {
    if (auto board = notedoc::ParseBoard(content); board.ok()) {
      return ContentOf{"", *std::move(board), ""};
    }
  }
  return ContentOf{std::string(content), std::nullopt, ""};
}

base::Result<ContentOf> ProjectionContent(std::string_view frame) {
  TAVRY_ASSIGN_OR_RETURN(FrameParts parts, ProjectionFrame(frame));
  return ContentFrom(parts.kind, parts.rest.substr(parts.record_len));
}

base::Result<Projection> DecodeProjection(std::string_view frame) {
  TAVRY_ASSIGN_OR_RETURN(FrameParts parts, ProjectionFrame(frame));
  // The record is read before the content, so when both are bad the record's error is the one
  // reported.
  auto rec = RecordFromJSON(parts.rest.substr(0, parts.record_len));
  if (!rec.ok()) return Malformed(rec.error());
  TAVRY_ASSIGN_OR_RETURN(ContentOf content,
                         ContentFrom(parts.kind, parts.rest.substr(parts.record_len)));
  return Projection{*std::move(rec), std::move(content.body), std::move(content.board)};
}

}  // namespace tavry::reconcile
