/*
 * Maps notes to shared task lists under a reader-writer lock. Get hands out a shared pointer, so a
 * reader's list outlives its replacement or removal here.
 */
#include "reconcile/engine/task_index.h"

#include <mutex>

namespace tavry::reconcile {

void TaskIndex::Set(std::shared_ptr<const TaskList> list, const vsync::NoteID& note) {
  base::WriterLock lock(mu_);
  // Erasing rather than storing an empty list keeps Notes and Len to notes that have tasks.
  if (!list || list->empty()) {
    m_.erase(note);
    return;
  }
  m_.insert_or_assign(note, std::move(list));
}

std::shared_ptr<const TaskList> TaskIndex::Get(const vsync::NoteID& note) const {
  {
    base::ReaderLock lock(mu_);
    if (auto it = m_.find(note); it != m_.end()) return it->second;
  }
  // One empty list shared by all misses, so callers can dereference the result unchecked.
  static const std::shared_ptr<const TaskList> kNone = std::make_shared<const TaskList>();
  return kNone;
}

void TaskIndex::Remove(const vsync::NoteID& note) {
  base::WriterLock lock(mu_);
  m_.erase(note);
}

std::vector<vsync::NoteID> TaskIndex::Notes() const {
  base::ReaderLock lock(mu_);
  std::vector<vsync::NoteID> out;
  out.reserve(m_.size());
  for (const auto& entry : m_) out.push_back(entry.first);
  return out;
}

size_t TaskIndex::Len() const {
  base::ReaderLock lock(mu_);
  return m_.size();
}

}  // namespace tavry::reconcile
