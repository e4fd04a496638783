// The tasks (checklist items) of every note of an open vault that has any, by note id. The
// coordinator fills it from the note records while the vault settles; the engine keeps it current
// as note texts change; the task queries read it. It is never stored.
//
//   TaskIndex index;
//   index.Set(std::make_shared<const TaskList>(tasks::Parse(body)), note);
//   for (const vsync::NoteID& n : index.Notes()) Show(*index.Get(n));
//
// Thread safety: one reader-writer lock; any thread. Lists are shared, not copied: neither side
// changes a list once it is handed over.
#ifndef TAVRY_RECONCILE_ENGINE_TASK_INDEX_H_
#define TAVRY_RECONCILE_ENGINE_TASK_INDEX_H_

#include <absl/container/flat_hash_map.h>

#include <memory>
#include <vector>

#include "base/mutex.h"
#include "tasks/task.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

using TaskList = std::vector<tasks::Task>;

class TaskIndex {
 public:
  TaskIndex() = default;
  TaskIndex(const TaskIndex&) = delete;
  TaskIndex& operator=(const TaskIndex&) = delete;

  // An empty or null list removes the note.
  void Set(std::shared_ptr<const TaskList> list, const vsync::NoteID& note);
  // The note's tasks; an empty list when it has none.
  std::shared_ptr<const TaskList> Get(const vsync::NoteID& note) const;
  void Remove(const vsync::NoteID& note);
  // Every note with tasks, in no particular order.
  std::vector<vsync::NoteID> Notes() const;
  size_t Len() const;

 private:
  mutable base::SharedMutex mu_;
  absl::flat_hash_map<vsync::NoteID, std::shared_ptr<const TaskList>> m_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_TASK_INDEX_H_
