// What the vault's note providers read from the note records, without a document.
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

std::optional<std::string> Coordinator::NoteTitle(const std::string& rel) const {
  auto note = index_.IDForPath(rel);
  if (!note) return std::nullopt;
  auto rec = states_.Get(*note);
  if (!rec) return std::nullopt;
  return rec->title;
}

absl::flat_hash_map<std::string, std::string> Coordinator::KnownTitles() const {
  absl::flat_hash_map<std::string, std::string> titles;
  for (const auto& [note, rec] : states_.All()) {
    if (auto rel = index_.PathForID(note)) titles.emplace(*rel, rec.title);
  }
  return titles;
}

std::optional<std::vector<tasks::Task>> Coordinator::NoteTaskList(const std::string& rel) const {
  auto note = index_.IDForPath(rel);
  if (!note) return std::nullopt;
  auto rec = states_.Get(*note);
  if (!rec) return std::nullopt;
  return rec->tasks;
}

absl::flat_hash_map<std::string, std::vector<tasks::Task>> Coordinator::AllNoteTasks() const {
  absl::flat_hash_map<std::string, std::vector<tasks::Task>> all;
  for (auto& [note, rec] : states_.All()) {
    if (rec.tasks.empty()) continue;
    if (auto rel = index_.PathForID(note)) all.emplace(*rel, std::move(rec.tasks));
  }
  return all;
}

std::vector<LiveNote> Coordinator::LiveNotes() const {
  const RecordMap records = states_.All();
  std::vector<LiveNote> notes;
  auto add = [&](const vsync::NoteID& note, const std::string& rel) {
    LiveNote live{note, rel, "", 0, 0};
    if (auto it = records.find(note); it != records.end()) {
      live.title = it->second.title;
      live.updated_at = it->second.updated_at;
      live.size = it->second.body_len;
    }
    notes.push_back(std::move(live));
  };
  for (const vsync::NoteID& note : index_.IDs()) {
    if (auto rel = index_.PathForID(note)) add(note, *rel);
  }
  for (const auto& [rel, note] : engine_->QuarantinedPaths()) add(note, rel);
  return notes;
}

}  // namespace tavry::reconcile
