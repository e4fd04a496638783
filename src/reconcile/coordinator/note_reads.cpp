// What the vault's note providers read from the note records, without a document.
#include "base/crypto.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

// Gives nullopt for a path without a note and for an indexed note without a record. A record with
// an empty title gives an empty string, so callers can tell the two apart.
std::optional<std::string> Coordinator::NoteTitle(const std::string& rel) const {
  auto note = cx_->index.IDForPath(rel);
  if (!note) return std::nullopt;
  auto rec = cx_->states.Get(*note);
  if (!rec) return std::nullopt;
  return rec->title;
}

absl::flat_hash_map<std::string, std::string> Coordinator::KnownTitles() const {
  absl::flat_hash_map<std::string, std::string> titles;
  for (const auto& [note, rec] : cx_->states.All()) {
    // A record whose note has no path in the index is left out, as there is nothing to key it by.
    if (auto rel = cx_->index.PathForID(note)) titles.emplace(*rel, rec.title);
  }
  return titles;
}

std::optional<std::vector<tasks::Task>> Coordinator::NoteTaskList(const std::string& rel) const {
  auto note = cx_->index.IDForPath(rel);
  if (!note) return std::nullopt;
  // Copies the list out. The pointer is used unchecked, so Get must return a list even for a note
  // without tasks; nullopt here means only that the path is unknown.
  return *cx_->tasks.Get(*note);
}

absl::flat_hash_map<std::string, std::vector<tasks::Task>> Coordinator::AllNoteTasks() const {
  absl::flat_hash_map<std::string, std::vector<tasks::Task>> all;
  for (const vsync::NoteID& note : cx_->tasks.Notes()) {
    std::shared_ptr<const TaskList> list = cx_->tasks.Get(note);
    // A path missing from the result therefore means that the note has no tasks or isn't in the
    // index.
    if (list->empty()) continue;
    if (auto rel = cx_->index.PathForID(note)) all.emplace(*rel, *list);
  }
  return all;
}

void Coordinator::SeedTasks(const RecordMap& records) {
  for (const auto& [note, rec] : records) {
    // Notes without tasks are set to null rather than to an allocated empty list.
    cx_->tasks.Set(rec.tasks.empty() ? nullptr : std::make_shared<const TaskList>(rec.tasks), note);
  }
}

base::Result<Projection> Coordinator::ReadProjection(const vsync::NoteID& note) {
  // DecodeProjection gets a view into `frame`, which dies on return, so the decoded Projection
  // must own whatever it keeps.
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> frame, cx_->docs->slots().Projection(note));
  return DecodeProjection(
      std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
}

// Returns a cached list while both generations and the quarantined paths match those it was built
// from. For example, if the records go from generation 7 to 8 during a build, the list is stored
// under 7 and the next call, reading 8, builds again.
std::shared_ptr<const std::vector<vault::NoteEntry>> Coordinator::NoteList() const {
  // Read before the build: a change during it leaves a stale key, so the next call builds again.
  const uint64_t states_gen = cx_->states.Gen(), index_gen = cx_->index.Gen();
  std::map<std::string, vsync::NoteID> quarantined = cx_->engine->QuarantinedPaths();
  // Held through the build, so callers that arrive together wait and can then share one result.
  std::lock_guard guard(note_list_.mu);
  if (note_list_.list && note_list_.states_gen == states_gen && note_list_.index_gen == index_gen &&
      note_list_.quarantined == quarantined) {
    return note_list_.list;
  }
  // Each build fills a new vector, so a list handed out earlier doesn't change under its reader.
  auto notes = std::make_shared<std::vector<vault::NoteEntry>>();
  auto fill = [](vault::NoteEntry& entry, const NoteRecord& rec) {
    entry.title = rec.title;
    entry.updated = rec.updated_at;
    entry.size = rec.body_len;
  };
  absl::flat_hash_map<vsync::NoteID, size_t> at;
  notes->reserve(cx_->index.Len() + quarantined.size());
  // Every indexed note gets an entry with an empty title and zeros first, so one without a record
  // is still listed. `at` remembers its position for the pass over the records.
  cx_->index.Visit([&](const vsync::NoteID& note, const std::string& rel) {
    at.emplace(note, notes->size());
    notes->push_back({rel, base::Hex(note), "", 0, 0});
  });
  cx_->states.Visit([&](const vsync::NoteID& note, const NoteRecord& rec) {
    if (auto it = at.find(note); it != at.end()) fill((*notes)[it->second], rec);
  });
  // Quarantined notes are appended under their own paths and look up their records one by one,
  // because the pass above fills only entries made from the index.
  for (const auto& [rel, note] : quarantined) {
    vault::NoteEntry entry{rel, base::Hex(note), "", 0, 0};
    if (auto rec = cx_->states.Get(note)) fill(entry, *rec);
    notes->push_back(std::move(entry));
  }
  note_list_.states_gen = states_gen;
  note_list_.index_gen = index_gen;
  note_list_.quarantined = std::move(quarantined);
  note_list_.list = std::move(notes);
  return note_list_.list;
}

std::vector<PropertyKey> Coordinator::PropertyKeys() const {
  return props_.Keys(cx_->states, cx_->index);
}

std::shared_ptr<const PropertyCache::PropsMap> Coordinator::AllNoteProps() const {
  return props_.All(cx_->states, cx_->index);
}

}  // namespace tavry::reconcile
