// Cursors: making them, their text and byte forms, and resolving them against the current
// sequence.
#include "crdt/cursor.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/floats.h"
#include "base/hex_digit.h"
#include "base/quote.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/encoding/leb128.h"
#include "crdt/errors.h"

namespace tavry::crdt {
namespace {

// An unsigned decimal number, failing with the texts (and identities) of the number parsers.
base::Result<uint64_t> ParseUint(std::string_view text) {
  // from_chars takes no plus sign, minus sign or leading space and stops at the first character
  // that is not a digit. The end must be checked too: "12x" parses as 12 without an error code but
  // leaves the x unread.
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  // Empty text and trailing characters are syntax errors. A number above the 64-bit maximum is a
  // range error, even when other characters follow its digits.
  const base::Error& cause =
      ec == std::errc::result_out_of_range ? base::ErrRange : base::ErrSyntax;
  return base::Error::WrapText(
      fmt::format("strconv.ParseUint: parsing {}: {}", base::Quote(text), cause.Text()), cause);
}

}  // namespace

std::string Cursor::String() const {
  switch (kind) {
    case CursorKind::kStart:
      return "s";
    case CursorKind::kEnd:
      return "e";
    case CursorKind::kOp:
      // The counter and actor are written the same for both moves, so only the leading minus tells
      // them apart: "-42@0a1b" against "42@0a1b".
      return fmt::format("{}{}@{}", move == MoveCursor::kBefore ? "-" : "", counter, actor.Hex());
  }
  return "";
}

std::vector<uint8_t> Cursor::ToBytes() const {
  std::vector<uint8_t> out;
  switch (kind) {
    case CursorKind::kStart:
      return {0x01, 0x01};
    case CursorKind::kEnd:
      return {0x01, 0x02};
    case CursorKind::kOp:
      out = {0x01, 0x03};
      // The length comes first because actor ids vary in size and the counter follows with no
      // separator. Actor 0a1b with counter 300 and kAfter gives 01 03 02 0a 1b ac 02 02.
      encoding::AppendULEB128(out, actor.Bytes().size());
      out.insert(out.end(), actor.Bytes().begin(), actor.Bytes().end());
      encoding::AppendULEB128(out, counter);
      out.push_back(move == MoveCursor::kBefore ? 0x01 : 0x02);
      return out;
  }
  return out;
}

base::Result<ActorId> ActorIdFromHex(std::string_view text) {
  // Rejecting odd lengths first keeps the read of text[i + 1] below inside the text.
  if (text.size() % 2 != 0) return base::Error::New("odd-length hex string");
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = base::HexDigitValue(text[i]), low = base::HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) {
      return base::Error::New(fmt::format("invalid hex character at position {}", i));
    }
    bytes[i / 2] = static_cast<uint8_t>(high << 4 | low);
  }
  return ActorId(std::move(bytes));
}

base::Result<Cursor> CursorFromString(std::string_view text) {
  // The text of a start or end cursor carries no move, so one read back has the default kBefore
  // whatever it had before.
  if (text == "s") return Cursor{.kind = CursorKind::kStart};
  if (text == "e") return Cursor{.kind = CursorKind::kEnd};
  std::string_view rest = text;
  MoveCursor move = MoveCursor::kAfter;
  // The sign has to come off before the counter is parsed, since ParseUint refuses it. A second
  // minus is therefore an invalid counter.
  if (rest.starts_with('-')) {
    move = MoveCursor::kBefore;
    rest.remove_prefix(1);
  }
  // Splits at the first at sign; another one later falls into the actor part and fails there as a
  // non-hex character.
  size_t at = rest.find('@');
  if (at == std::string_view::npos) {
    return base::Error::New(fmt::format("invalid cursor format: {}", base::Quote(text)));
  }
  base::Result<uint64_t> counter = ParseUint(rest.substr(0, at));
  if (!counter.ok()) return base::Error::Wrap("invalid cursor counter: ", counter.error());
  base::Result<ActorId> actor = ActorIdFromHex(rest.substr(at + 1));
  if (!actor.ok()) return base::Error::Wrap("invalid cursor actor: ", actor.error());
  return Cursor{.kind = CursorKind::kOp, .counter = *counter, .actor = *actor, .move = move};
}

// The shared gate of the cursor methods that take an object. A failed lookup keeps its own cause
// under a prefix, while an object that is not a sequence gives ErrTypeMismatch, which callers can
// test for.
base::Result<ObjType> Doc::SequenceType(ObjId obj) const {
  base::Result<ObjType> type = s_->op_set.GetObjType(obj);
  if (!type.ok()) return base::Error::Wrap("getting object type: ", type.error());
  if (!types::IsSequence(*type)) {
    return base::Error::WrapText(ErrTypeMismatch.Text() + ": cursor requires sequence object",
                                 ErrTypeMismatch);
  }
  return type;
}

base::Result<Cursor> Doc::GetCursor(ObjId obj, uint64_t index, MoveCursor move) const {
  TAVRY_RETURN_IF_ERROR(SequenceType(obj));
  std::optional<opset::ListElement> element = s_->op_set.ListElementAt(obj, index);
  if (!element) {
    // An op cursor needs an element to name, so the place after the last one can't be had here; a
    // kEnd cursor stands for it.
    return base::Error::New(
        fmt::format("index {} out of range (len={})", index, s_->op_set.ListLen(obj)));
  }
  OpId id = element->elem_id;
  Cursor cursor{.kind = CursorKind::kOp, .counter = id.counter, .move = move};
  // The cursor carries the actor's bytes because an index means something only in this document's
  // table. An index beyond the table leaves the actor empty.
  if (id.actor_idx < s_->actors.size()) cursor.actor = s_->actors[id.actor_idx];
  return cursor;
}

namespace {

// The element id a cursor names in a document: an actor missing from the table ranks above
// every actor index.
struct CursorId {
  uint64_t counter;
  uint64_t actor_rank;
  bool known_actor;

  // Counters decide first and actor indexes only break ties, so counter 5 with actor 2 is below
  // counter 6 with actor 0.
  bool Less(OpId id) const {  // this < id
    return counter != id.counter ? counter < id.counter : actor_rank < id.actor_idx;
  }
  bool Greater(OpId id) const {
    return counter != id.counter ? counter > id.counter : actor_rank > id.actor_idx;
  }
};

CursorId CursorIdIn(const std::vector<ActorId>& actors, const Cursor& cursor) {
  for (size_t i = 0; i < actors.size(); i++) {
    if (actors[i] == cursor.actor) return {cursor.counter, i, true};
  }
  // 2^32 is one more than the largest 32-bit index, which is why the rank has 64 bits. With equal
  // counters, such a cursor is greater than any id in the document.
  return {cursor.counter, uint64_t{1} << 32, false};
}

}  // namespace

base::Result<CursorPosition> Doc::GetCursorPosition(ObjId obj, const Cursor& cursor) const {
  TAVRY_RETURN_IF_ERROR(SequenceType(obj));
  uint64_t len = s_->op_set.ListLen(obj);
  switch (cursor.kind) {
    case CursorKind::kStart:
      return CursorPosition{.is_start = true};
    case CursorKind::kEnd:
      return CursorPosition{.is_end = true, .index = len};
    case CursorKind::kOp:
      break;
    default:
      return base::Error::New("unknown cursor kind");
  }
  CursorId id = CursorIdIn(s_->actors, cursor);
  // Only a known actor's rank fits the 32-bit index; casting the rank of an unknown one would turn
  // it into 0, another actor's index.
  if (id.known_actor) {
    OpId elem{cursor.counter, static_cast<uint32_t>(id.actor_rank)};
    if (std::optional<uint64_t> index = s_->op_set.VisibleIndexOf(obj, elem)) {
      return CursorPosition{.index = *index};
    }
  }
  // The element is gone: the last visible element below it, or the first above it.
  uint64_t index = cursor.move == MoveCursor::kBefore ? 0 : len;
  uint64_t i = 0;
  // Ids don't ascend along the sequence, so kBefore must walk to the end to find the last smaller
  // id, while kAfter stops at the first larger one. With counters 5, 2, 9 and a cursor at a
  // missing 4, kBefore gives index 1 and kAfter gives 0. Without a match the starting values
  // stand: 0 or the length.
  s_->op_set.ForEachListElement(obj, 0, [&](const opset::ListElement& e) {
    if (cursor.move == MoveCursor::kBefore) {
      if (id.Greater(e.elem_id)) index = i;
    } else if (id.Less(e.elem_id)) {
      index = i;
      return false;
    }
    i++;
    return true;
  });
  return CursorPosition{.index = index};
}

// Resolves many cursors at once, with each result in the slot of its cursor. Unlike
// GetCursorPosition, it doesn't read the cursor's move, and it asks SeqPlaces about elements that
// aren't visible instead of comparing ids.
base::Result<std::vector<CursorPlace>> Doc::CursorPlaces(ObjId obj,
                                                         std::span<const Cursor> cursors) const {
  TAVRY_RETURN_IF_ERROR(SequenceType(obj));
  uint64_t len = s_->op_set.ListLen(obj);
  // Built once for the whole batch, so that each cursor costs a hash lookup rather than a scan of
  // the actors.
  absl::flat_hash_map<ActorId, uint32_t> actor_index;
  for (size_t i = 0; i < s_->actors.size(); i++) {
    actor_index.try_emplace(s_->actors[i], static_cast<uint32_t>(i));
  }
  std::vector<CursorPlace> out(cursors.size());
  // These two lists grow together: entry j of one is the output slot for the id at entry j of the
  // other. For a start, a hidden and a visible cursor, aside holds just 1.
  std::vector<size_t> aside;
  std::vector<OpId> aside_ids;
  for (size_t i = 0; i < cursors.size(); i++) {
    const Cursor& cursor = cursors[i];
    // The slot already holds the answer for a start cursor: index 0, not present.
    if (cursor.kind == CursorKind::kStart) continue;
    auto actor = actor_index.find(cursor.actor);
    if (cursor.kind == CursorKind::kEnd || actor == actor_index.end()) {
      out[i] = CursorPlace{.index = len};
      continue;
    }
    OpId elem{cursor.counter, actor->second};
    if (std::optional<uint64_t> index = s_->op_set.VisibleIndexOf(obj, elem)) {
      out[i] = CursorPlace{.index = *index, .present = true};
    } else {
      aside.push_back(i);
      aside_ids.push_back(elem);
    }
  }
  std::vector<opset::SeqPlace> places = s_->op_set.SeqPlaces(obj, aside_ids);
  for (size_t j = 0; j < aside.size(); j++) {
    const opset::SeqPlace& place = places[j];
    // An element the sequence doesn't know goes to the end, like a cursor whose actor is unknown.
    out[aside[j]] = place.found ? CursorPlace{place.before, place.visible} : CursorPlace{len};
  }
  return out;
}

// Finds the change that made each op. The result is parallel to the ids, and an id with a zero
// counter, an unknown actor or a counter past the actor's last change keeps a default hash.
std::vector<ChangeHash> Doc::ChangesOfOps(std::span<const ExId> ids) const {
  std::vector<ChangeHash> out(ids.size());
  absl::flat_hash_map<ActorId, std::vector<size_t>> by_actor;
  for (size_t i = 0; i < ids.size(); i++) {
    // Slots are stored rather than ids, so repeated ids are each answered.
    if (ids[i].counter != 0) by_actor[ids[i].actor].push_back(i);
  }
  if (by_actor.empty()) return out;
  // Each actor's changes by their last op: an op is made by the first of them that reaches it.
  // Searched, not scanned, so that tracing the ops of a long-discussed note stays linear-ish.
  absl::flat_hash_map<ActorId, std::vector<const opset::ChangeRecord*>> records;
  for (const opset::ChangeRecord& record : s_->change_records) {
    if (record.actor_idx >= s_->actors.size()) continue;
    const ActorId& actor = s_->actors[record.actor_idx];
    if (by_actor.contains(actor)) records[actor].push_back(&record);
  }
  for (auto& [actor, list] : records) {
    // The binary search below relies on this order. With last ops 3, 7 and 12, counter 5 finds the
    // change ending at 7, and counter 13 finds none.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto* a, const auto* b) { return a->max_op < b->max_op; });
    // Records were kept only for actors in by_actor, so this lookup finds an existing entry and
    // inserts nothing.
    for (size_t i : by_actor[actor]) {
      auto it =
          std::lower_bound(list.begin(), list.end(), ids[i].counter,
                           [](const auto* r, uint64_t counter) { return r->max_op < counter; });
      if (it != list.end()) out[i] = (*it)->hash;
    }
  }
  return out;
}

}  // namespace tavry::crdt
