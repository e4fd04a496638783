// Which agent, run, accepted suggestion or taken-back run the changes committed for a note carry
// at this moment, and each note's editor lock, so that an editor's typed edit and an agent's edit
// of the same note never interleave and a typed edit never takes on the agent's record.
//
//   Provenances provs;
//   provs.With(note, {"claude", "run-7", "", ""}, [&] { return WriteTheNote(); });
//   vsync::Provenance p = provs.Of(note);   // asked by the signer of every committed change
//
// A note-creating edit (Creating) has no note to hold a lock by: its record goes to exactly the
// notes created on its own thread while it runs (NoteCreating, told by the engine), never to a
// note someone else changes meanwhile.
//
// Thread safety: every method may be called from any thread. Lock order: a note's editor lock,
// or the creating lock, before `mu_`; `mu_` is never held while an edit runs. The editor lock is
// not re-entrant, but With and Turn on a thread that already holds the note's lock inside With
// run the edit at once instead of waiting on themselves.
#ifndef TAVRY_RECONCILE_COORDINATOR_PROVENANCES_H_
#define TAVRY_RECONCILE_COORDINATOR_PROVENANCES_H_

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/changes/envelope.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Provenances {
 public:
  using Edit = std::function<base::Result<void>()>;

  // Runs `edit` so that the note's changes committed meanwhile carry `prov`, holding the note's
  // editor lock throughout; an empty `prov` runs it at once, without the lock. The edit's result.
  base::Result<void> With(const vsync::NoteID& note, const vsync::Provenance& prov,
                          const Edit& edit);
  // Runs an edit that creates notes, so that the notes it creates carry `prov`; one such edit at
  // a time. An empty `prov` runs it at once. The edit's result.
  base::Result<void> Creating(const vsync::Provenance& prov, const Edit& edit);
  // The engine is about to commit a new note: when this thread runs a creating edit, the note
  // takes its record.
  void NoteCreating(const vsync::NoteID& note);
  // The record for a change of the note now: its own, else the creating edit's for a note that
  // edit created, else empty.
  vsync::Provenance Of(const vsync::NoteID& note) const;

  // The note's editor lock, made on first use and kept while the registry lives.
  std::shared_ptr<std::mutex> LockFor(const vsync::NoteID& note);
  // Holds the note's editor lock while `fn` runs (at once when this thread holds it in With).
  template <typename F>
  auto InTurn(const vsync::NoteID& note, F&& fn) {
    std::shared_ptr<std::mutex> lock = LockFor(note);
    if (HeldHere(lock.get())) return fn();
    std::lock_guard guard(*lock);
    return fn();
  }

 private:
  static bool HeldHere(const std::mutex* lock);

  mutable base::Mutex mu_;
  absl::flat_hash_map<vsync::NoteID, vsync::Provenance> by_ ABSL_GUARDED_BY(mu_);
  std::optional<vsync::Provenance> creating_ ABSL_GUARDED_BY(mu_);
  std::thread::id creating_thread_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_set<vsync::NoteID> created_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<vsync::NoteID, std::shared_ptr<std::mutex>> locks_ ABSL_GUARDED_BY(mu_);
  std::mutex create_;  // held by a creating edit with a provenance, before any editor lock
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_PROVENANCES_H_
