/*
 * Keeps each note's vectors in a slot of the document store and mirrors them in the shared cache.
 * Load, Save and Delete parse the id first, so a malformed one touches neither side. Load prefers
 * the cache, while IDs asks the store.
 */
#include "reconcile/coordinator/vectors/vector_slots.h"

#include "base/crypto.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

std::optional<embed::NoteVectors> VectorSlots::Load(const std::string& id) {
  std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(id);
  if (!note) return std::nullopt;
  vecrank::VectorCache::Found found = cache_.Lookup(*note);
  // A loaded cache holds every record there is; only one that could not load sends us to disk.
  if (found.record || found.loaded) return std::move(found.record);
  base::Result<std::vector<uint8_t>> bytes = cx_.docs->slots().Vectors(*note);
  if (!bytes.ok()) return std::nullopt;
  // A slot that cannot be read and bytes that do not decode both look like a note without a
  // record.
  base::Result<embed::NoteVectors> record = embed::Decode(*bytes);
  if (!record.ok()) return std::nullopt;
  return *std::move(record);
}

base::Result<void> VectorSlots::Save(const std::string& id, const embed::NoteVectors& record) {
  std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(id);
  if (!note) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, embed::Encode(record));
  TAVRY_RETURN_IF_ERROR(cx_.docs->slots().PutVectors(bytes, *note));
  cache_.Put(*note, record);
  return base::Ok();
}

base::Result<void> VectorSlots::Delete(const std::string& id) {
  std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(id);
  if (!note) return base::Ok();
  // If the drop then fails, a loaded cache no longer gives the record, but IDs still lists the
  // slot, so Delete can be called again.
  cache_.Remove(*note);
  return cx_.docs->slots().DropVectors(*note);
}

std::vector<std::string> VectorSlots::IDs() {
  base::Result<std::vector<vsync::NoteID>> ids = cx_.docs->slots().VectorIDs();
  if (!ids.ok()) return {};
  std::vector<std::string> out;
  out.reserve(ids->size());
  for (const vsync::NoteID& note : *ids) out.push_back(base::Hex(note));
  return out;
}

}  // namespace tavry::reconcile
