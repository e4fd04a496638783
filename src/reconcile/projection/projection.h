// A note's projection: its record and its content (the body of a text note, or the board of a
// whiteboard) as of the engine's last write of its document, stored as one sealed chunk in the
// note's projection slot so that a reader of what a note says now opens one small chunk instead
// of loading and replaying its document.
//
//   TAVRY_ASSIGN_OR_RETURN(Projection p, ProjectionFor(doc, "Projects/Plan.md", {}));
//   TAVRY_RETURN_IF_ERROR(WriteProjection(store, p, note));
//   TAVRY_ASSIGN_OR_RETURN(ContentOf now, ProjectionContent(*store.Projection(note)));
//
// The frame (all numbers unsigned LEB128, at most 10 bytes, the 10th at most 1):
//   kind        1 = text note, 2 = whiteboard; written as one byte
//   N           the length of the record
//   record      N bytes: the note record's JSON form, with "projected" false and a zero stamp
//   content     the rest. Kind 1: the body as UTF-8, no length, no terminator (may be empty).
//               Kind 2: the board's binary form, version 1 (canvas/binary.h).
// The kind is the frame's only discriminator: any other kind reads as a version this build does
// not know.
//
// Every frame read back is untrusted: no count or length it claims sizes an allocation before the
// bytes are known to be there. Thread safety: pure functions, but for WriteProjection, which is
// as safe as the store.
#ifndef TAVRY_RECONCILE_PROJECTION_PROJECTION_H_
#define TAVRY_RECONCILE_PROJECTION_PROJECTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "notedoc/board.h"
#include "reconcile/notestate/note_record.h"
#include "vsync/docstore/docstore.h"

namespace tavry::reconcile {

inline const base::Error ErrMalformedProjection =
    base::Error::New("reconcile: malformed projection");

inline constexpr uint64_t kProjectionText = 1;
inline constexpr uint64_t kProjectionBoard = 2;

// What a note says: a board for a whiteboard (the body then empty), else the body.
struct ContentOf {
  std::string body;
  std::optional<notedoc::Board> board;
  std::string svg;  // the board's SVG text (canvas::Marshal) when made already; "" when not
};

struct Projection {
  NoteRecord record;
  std::string body;                     // empty when `board` is present
  std::optional<notedoc::Board> board;  // present exactly for a whiteboard
};

// The frame of `p`, its record's projected flag and stamp cleared. Fails only when the record
// cannot be written as JSON.
base::Result<std::string> EncodeProjection(const Projection& p);

// A frame split at its record: `rest` starts with the record's `record_len` bytes, the content
// follows them. Errors: ErrMalformedProjection for an empty frame, a number that runs off the end
// or past 64 bits, or a length beyond the bytes after it; "%w: version %d" over it for a kind
// other than 1 and 2.
struct FrameParts {
  std::string_view rest;
  uint64_t record_len = 0;
  uint64_t kind = 0;
};
base::Result<FrameParts> ProjectionFrame(std::string_view frame);

// The content bytes of a frame of `kind`: kind 2 parses as the board's binary form ("%w: %v"
// over ErrMalformedProjection with the parser's error when it does not); kind 1 is the body, or
// the board when it is whiteboard SVG that parses (SVG that does not parse stays the body).
base::Result<ContentOf> ContentFrom(uint64_t kind, std::string_view content);

// The content of a frame without reading its record. ProjectionFrame's and ContentFrom's errors.
base::Result<ContentOf> ProjectionContent(std::string_view frame);

// The whole projection. ProjectionFrame's and ContentFrom's errors, and "%w: %v" over
// ErrMalformedProjection with the reader's error for a record that does not read.
base::Result<Projection> DecodeProjection(std::string_view frame);

// The content of a note document now: the canvas map's board, else its body, which is the board
// when it is whiteboard SVG that parses. The body's read error.
base::Result<ContentOf> ContentOfDoc(const crdt::Doc& doc);
// The content as it was at `heads`: the board of then (from the canvas map, or the body's SVG),
// else the body of then. The body's read error at those heads.
base::Result<ContentOf> ContentAt(const crdt::Doc& doc, const std::vector<crdt::ChangeHash>& heads);

// The projection of a note document at `path`: its content and its record, whose update time is
// the newest of `versions` (the newest change of the document when none are given) and whose
// stamp is zero. ContentOfDoc's error.
base::Result<Projection> ProjectionFor(const crdt::Doc& doc, const std::string& path,
                                       const std::vector<vsync::Version>& versions);
// The record of `doc` at `path` for content already read from it, with a zero stamp; the update
// time as RecordWith takes it.
NoteRecord RecordOfContent(const crdt::Doc& doc, const std::string& path, const ContentOf& content,
                           std::optional<int64_t> updated_at);

// Encodes `p` and stores the frame in the note's projection slot; the encoder's and the store's
// errors. A failed write leaves the projection stored before in place.
base::Result<void> WriteProjection(vsync::DocStore& store, const Projection& p,
                                   const vsync::NoteID& note);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_PROJECTION_PROJECTION_H_
