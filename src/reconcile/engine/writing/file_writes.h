// Writing note documents out to their files, always by an atomic swap, first taking in an edit of
// the file made since this device last looked; a save that races the swap is handed back and
// merged. Every file written is recorded in Expected before it is swapped in and again with its
// real modification time after, so the event it causes is never absorbed back. The files of many
// notes are written in parallel batches outside the engine lock, each path in flight until then.
//
//   engine.writing().Materialize(note);             // written at its indexed path
//   engine.writing().MaterializeMany({a, b, c});    // written in parallel batches
//
// Thread safety: any thread; the methods whose names end in Locked expect the engine lock held,
// Materialize and MaterializeMany take it themselves. `flight_mu` is a leaf.
#ifndef TAVRY_RECONCILE_ENGINE_WRITING_FILE_WRITES_H_
#define TAVRY_RECONCILE_ENGINE_WRITING_FILE_WRITES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/error_list.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "reconcile/engine/engine_state.h"
#include "reconcile/expected/expected.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Engine;

class FileWrites {
 public:
  // TODO(split): `engine` loads and projects the notes until those are parts of their own; its
  // hooks hear of every write.
  FileWrites(EngineState& st, Engine& engine) : st_(st), engine_(engine) {}
  FileWrites(const FileWrites&) = delete;
  FileWrites& operator=(const FileWrites&) = delete;

  // Writes the note out at its indexed path, first taking in an outside edit of the file. A
  // note without a path: nothing.
  base::Result<void> Materialize(const vsync::NoteID& note);
  // Materialize for many notes, their files written in parallel batches outside the engine lock
  // (an open note's file is written as Materialize writes it). Every failure, one per path.
  base::Result<void> MaterializeMany(const std::vector<vsync::NoteID>& notes);

  // ---- For the engine and its parts ----
  // A note file's write prepared under the engine lock, to be done outside it.
  struct PendingWrite {
    vsync::NoteID note{};
    std::string text;
    vsync::Heads heads;
    std::optional<FileState> before;    // this device's last write of the path when it joined
    std::optional<vsync::Hash32> seen;  // the bytes last seen there
    bool existed = false;               // a file stood at the path
    // A save another program made meanwhile goes back and is left to its own event, not merged.
    bool keep_edits = false;
    std::string on_clean;  // a line logged once the file is in place as written
  };
  using WriteBatch = std::map<std::string, PendingWrite>;
  // Writes the note out as MaterializeDocLocked does, its file left to the batch: the path is in
  // flight from here until the batch has written it. A path already in the batch gets the newer
  // text.
  base::Result<void> PrepareWriteLocked(const std::string& rel, const vsync::NoteID& note,
                                        WriteBatch& batch) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Writes every file of the batch, in parallel, without the engine lock; then takes it to settle
  // what raced. Every failure, one per path.
  base::Result<void> WriteBatchOut(const WriteBatch& batch);
  // Waits, with the engine lock let go meanwhile, until the path's batched write is done. A path
  // in the calling thread's own stamp batch is written at once instead.
  void WaitUntilWrittenLocked(const std::string& rel) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // From here until it is called with null, the stamps this thread writes (StampLocked) join
  // `batch` instead of being swapped in one by one, each path in flight until the caller writes
  // the batch out with WriteBatchOut; other threads' stamps are written at once. The caller
  // writes the batch out before it lets `batch` go.
  void BatchStampsLocked(WriteBatch* batch) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Swaps a stamped copy of a note's file in (SwapInLocked keeping edits), or adds it to this
  // thread's stamp batch; `on_clean` is logged once it is in place. The swap's errors.
  base::Result<void> StampLocked(const std::string& rel, std::string text,
                                 const vsync::Heads& heads, std::string on_clean)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  struct DiskAhead {
    bool put_off = false;
    bool rebuilt = false;
  };
  base::Result<DiskAhead> AbsorbDiskAheadLocked(const std::string& rel, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // `like`, when given, is the file whose layout (block spacing, line ends) the written file
  // takes, in place of the one at `rel`: a note brought back from the trash is laid out as the
  // file trashed.
  base::Result<void> MaterializeDocLocked(const std::string& rel, const vsync::NoteID& note,
                                          const std::optional<std::string>& like = std::nullopt)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<void> WriteDocToFileLocked(const std::string& rel, const vsync::NoteID& note,
                                          const std::optional<std::string>& like = std::nullopt)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<void> WriteDocLocked(const std::string& rel, crdt::Doc& doc,
                                    const vsync::NoteID& note,
                                    const std::optional<std::string>& like = std::nullopt)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // What stood at a path when a file was swapped in.
  enum class Swap {
    kClean,     // what the caller expected (or nothing, when it expected nothing)
    kRestored,  // something else, which was put back; the caller's text is not on disk
    kEdit,      // another program's save, now replaced; its bytes are handed back
  };
  struct Swapped {
    Swap swap = Swap::kClean;
    std::string edit;
  };
  // Swaps `text` in at `rel` as this device's write with `heads`. When what stood there is neither
  // this device's last write nor the bytes last seen, it is put back (with `keep_edits`, or when
  // it is no note's text) or handed back as an edit.
  base::Result<Swapped> SwapInLocked(const std::string& rel, std::string_view text,
                                     const vsync::Heads& heads, bool keep_edits)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void RecordWrittenLocked(const std::string& rel, std::string_view bytes, int64_t mtime,
                           vsync::Heads heads) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // RecordWrittenLocked for bytes of that hash and size.
  void RecordHashedLocked(const std::string& rel, const vsync::Hash32& hash, size_t size,
                          int64_t mtime, vsync::Heads heads) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void ForgetPathLocked(const std::string& rel) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

 private:
  struct BatchOutcome {
    base::Result<void> error;
    std::optional<atomicfile::Exchanged> raced;  // another program's save, displaced
  };
  BatchOutcome WriteOne(const std::string& rel, const PendingWrite& write);
  void ResolveWrittenLocked(const std::string& rel, const PendingWrite& write,
                            const BatchOutcome& outcome, base::ErrorList& failures)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void EndFlight(const std::string& rel);
  // Adds a stamp to the batch, the path in flight from here.
  void JoinStampBatchLocked(const std::string& rel, std::string text, const vsync::Heads& heads,
                            std::string on_clean) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
  // The stamp batch of the thread named, set by BatchStampsLocked.
  WriteBatch* stamps_ ABSL_GUARDED_BY(kEngineLock) = nullptr;
  std::thread::id stamps_by_ ABSL_GUARDED_BY(kEngineLock);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_WRITING_FILE_WRITES_H_
