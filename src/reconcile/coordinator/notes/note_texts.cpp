// What a note says now, for the vault's readers (search, views, embeds, agents): read from the
// note's stored projection, one small chunk, so that no history is replayed; from the document
// only where the projection cannot serve.
#include <algorithm>

#include "base/log.h"
#include "base/os_error.h"
#include "notedoc/board.h"
#include "notedoc/props.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry::reconcile {

std::optional<Projected> NoteReads::ServingProjection(const vsync::NoteID& note) {
  auto read = ReadProjection(note);
  if (!read.ok()) {
    // None stored, or none that opens here, is an answer; a damaged one is worth a line, since
    // the note is read the slow way until its next write replaces the slot.
    if (base::Is(read.error(), ErrMalformedProjection) ||
        base::Is(read.error(), vsync::ErrMalformedProjection)) {
      base::Logf("[notes] the projection of {} does not serve: {}", vsync::ShortHex(note),
                 read.error().Text());
    }
    return std::nullopt;
  }
  if (read->record.deleted) return std::nullopt;
  std::optional<vsync::Heads> stored = cx_.docs->GraphHeads(note);
  if (!stored || stored->empty()) return std::nullopt;
  std::sort(stored->begin(), stored->end());
  vsync::Heads projected = read->record.heads;
  std::sort(projected.begin(), projected.end());
  if (projected != *stored) return std::nullopt;
  return ProjectedOf(*read, "");
}

bool NoteReads::SealedHere(const vsync::NoteID& note) {
  auto counts = cx_.docs->unopenable().NoKeyChunks(note);
  return counts.ok() && counts->listed > 0 && counts->without_key == counts->listed;
}

base::Result<crdt::Doc> NoteReads::LoadReadable(const std::string& rel, const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(note));
  // Chunks that no key here opens are left out of a load, so such a note loads as nothing at all;
  // it must not read as an empty note, which an editor would then write over.
  if (doc.Heads().empty() && SealedHere(note)) return base::Error::Wrap(rel + ": ", ErrSealedHere);
  return doc;
}

base::Result<std::string> NoteReads::NoteText(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return base::Error::Wrap(rel + ": ", base::ErrNotExist);
  return NoteTextOf(rel, *note);
}

base::Result<std::string> NoteReads::NoteTextByID(const vsync::NoteID& note) {
  return NoteTextOf(vsync::ShortHex(note), note);
}

base::Result<std::string> NoteReads::NoteTextOf(const std::string& rel, const vsync::NoteID& note) {
  if (auto projected = ServingProjection(note)) return projected->head + projected->text;
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, LoadReadable(rel, note));
  TAVRY_ASSIGN_OR_RETURN(std::string text, notedoc::FileText(doc));
  return notedoc::FileHead(doc) + text;
}

std::optional<std::string> NoteReads::NoteBody(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return std::nullopt;
  if (auto projected = ServingProjection(*note)) return std::move(projected->text);
  // With plain files the caller reads the file instead.
  if (cx_.engine->PlainFiles()) return std::nullopt;
  auto doc = LoadReadable(rel, *note);
  if (!doc.ok()) return std::nullopt;
  auto text = notedoc::FileText(*doc);
  if (!text.ok()) return std::nullopt;
  return *std::move(text);
}

bool NoteReads::NoteSealedHere(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  return note && SealedHere(*note);
}

}  // namespace tavry::reconcile
