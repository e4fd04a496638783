// Cursors: stable positions in a list or text. A cursor names the element at a position by the
// element's id, so it stays on that element while others insert and delete around it. Notes
// store cursors in their short text form.
//
//   Cursor c = doc.GetCursor(body, 10, MoveCursor::kAfter).value();
//   std::string stored = c.String();                      // e.g. "42@0a1b..."
//   Cursor back = CursorFromString(stored).value();
//   doc.GetCursorPosition(body, back).value().index;      // where that character is now
#ifndef TAVRY_CRDT_CURSOR_H_
#define TAVRY_CRDT_CURSOR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crdt/doc_types.h"

namespace tavry::crdt {

enum class CursorKind : int {
  kStart = 0,  // before the first element
  kEnd = 1,    // after the last element
  kOp = 2,     // at one element
};

// Where an op cursor goes once its element is no longer visible.
enum class MoveCursor : int {
  kBefore = 0,  // towards the start
  kAfter = 1,   // towards the end
};

struct Cursor {
  CursorKind kind = CursorKind::kStart;
  uint64_t counter = 0;  // kOp: the counter of the element's id
  ActorId actor{};       // kOp: the actor of the element's id, by its bytes
  MoveCursor move = MoveCursor::kBefore;

  // "s", "e", or "[-]<counter>@<actor hex>" with the minus sign for kBefore; "" for any other
  // kind.
  std::string String() const;
  // 0x01 then the kind: 0x01 start, 0x02 end, or 0x03 followed by the actor's ULEB128 length,
  // its bytes, the counter as ULEB128 and 0x01 for kBefore or 0x02 otherwise; empty for any
  // other kind.
  std::vector<uint8_t> ToBytes() const;
};

struct CursorPosition {
  bool is_start = false;
  bool is_end = false;
  uint64_t index = 0;
};

struct CursorPlace {
  uint64_t index = 0;    // the index among the visible elements
  bool present = false;  // the cursor's element itself is visible at that index
};

// Reads the text form. Errors: "invalid cursor format: <quoted input>" without an at sign,
// "invalid cursor counter: ..." when the counter is not an unsigned decimal, "invalid cursor
// actor: ..." when the actor is not hex.
base::Result<Cursor> CursorFromString(std::string_view text);

// Hex digits (either case) in pairs to bytes; "" gives an empty id. Errors: "odd-length hex
// string", "invalid hex character at position <n>" (n the position of the pair's first digit).
base::Result<ActorId> ActorIdFromHex(std::string_view text);

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_CURSOR_H_
